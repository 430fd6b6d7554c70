/*
 * Decodes a PNG through gdk-pixbuf and repacks it as RGBA without padding, four bytes a pixel, row
 * after row from the top. Empty input, a decode error and samples of other than 8 bits all end in
 * a failed Result; only a full decode fills the Icon.
 */
#include "webshell/core/icon.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <memory>

#include "base/result/result.h"

namespace webshell {

base::Result<Icon> decode_png(std::span<const std::uint8_t> png) {
  if (png.empty()) return base::fail(base::ErrorKind::invalid, "geen pictogram");
  std::unique_ptr<GdkPixbufLoader, decltype(&g_object_unref)> loader(
      gdk_pixbuf_loader_new_with_type("png", nullptr), &g_object_unref);
  if (!loader) return base::fail(base::ErrorKind::other, "geen PNG-lezer beschikbaar");
  GError* error = nullptr;
  bool ok = gdk_pixbuf_loader_write(loader.get(), png.data(), png.size(), &error) &&
            gdk_pixbuf_loader_close(loader.get(), &error);
  if (!ok) {
    std::string text = error ? error->message : "onleesbaar pictogram";
    if (error) g_error_free(error);
    gdk_pixbuf_loader_close(loader.get(), nullptr);
    return base::fail(base::ErrorKind::invalid, text);
  }
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());  // owned by the loader
  if (!pixbuf || gdk_pixbuf_get_bits_per_sample(pixbuf) != 8)
    return base::fail(base::ErrorKind::invalid, "onleesbaar pictogram");
  Icon icon;
  icon.width = gdk_pixbuf_get_width(pixbuf);
  icon.height = gdk_pixbuf_get_height(pixbuf);
  int channels = gdk_pixbuf_get_n_channels(pixbuf);
  int stride = gdk_pixbuf_get_rowstride(pixbuf);
  bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
  const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
  // Widened before multiplying: 30000 by 30000 pixels need 3,600,000,000 bytes, more than a 32-bit
  // int holds.
  icon.rgba.reserve(static_cast<std::size_t>(icon.width) * icon.height * 4);
  for (int y = 0; y < icon.height; ++y) {
    // Rows may be padded, so a row starts at y * stride and not at y * width * channels: 3 RGB
    // pixels are 9 bytes but may take 12.
    const guchar* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
    for (int x = 0; x < icon.width; ++x) {
      const guchar* p = row + x * channels;
      icon.rgba.insert(icon.rgba.end(),
                       {p[0], p[1], p[2], static_cast<std::uint8_t>(alpha ? p[3] : 255)});
    }
  }
  icon.png.assign(png.begin(), png.end());
  return icon;
}

}  // namespace webshell
