/*
 * Copies a centred part of the default root window through GDK and writes it as a PNG.
 */
#include "testing/screenshot.h"

#include <gdk/gdk.h>

#include <algorithm>

namespace testkit {

bool save_screenshot(const std::filesystem::path& file, int width, int height) {
  // Tried once; later calls reuse the result, even a failure.
  static const bool ready = gdk_init_check(nullptr, nullptr);
  if (!ready) return false;
  GdkWindow* root = gdk_get_default_root_window();
  const int screen_w = gdk_window_get_width(root), screen_h = gdk_window_get_height(root);
  if (width <= 0 || height <= 0) width = screen_w, height = screen_h;
  width = std::min(width, screen_w);
  height = std::min(height, screen_h);
  // On a 1920 by 1080 screen, 1000 by 600 starts at (460, 240).
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(root, (screen_w - width) / 2,
                                               (screen_h - height) / 2, width, height);
  if (!shot) return false;
  std::error_code ec;
  // An error here is ignored: without the folder, the save below fails.
  std::filesystem::create_directories(file.parent_path(), ec);
  const bool saved = gdk_pixbuf_save(shot, file.c_str(), "png", nullptr, nullptr);
  g_object_unref(shot);
  return saved;
}

}  // namespace testkit
