#include "launcher/src/gallery/gallery.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <system_error>
#include <vector>

#include "base/crypto/crypto.h"
#include "base/files/files.h"
#include "base/text/text.h"
#include "launcher/src/gallery/webhook.h"
#include "launcher/src/properties/properties.h"
#include "platform/opener/opener.h"

namespace gallery {

namespace fs = std::filesystem;

namespace {

constexpr int kFrameCount = 8;

bool ends_with(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// The text after the last "." of a name; none for a name without one or
// whose only "." comes first.
std::optional<std::string> extension_of(std::string_view name) {
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return std::string(name.substr(dot + 1));
}

std::string data_url(std::string_view mime, std::string_view bytes) {
  return "data:" + std::string(mime) + ";base64," + crypto::base64_encode(bytes);
}

// The folder's canonical form, or none when it cannot be made.
std::optional<fs::path> canonical_folder(const fs::path& folder) {
  std::error_code ec;
  fs::path out = fs::canonical(folder, ec);
  if (ec) return std::nullopt;
  return out;
}

// Whole milliseconds since 1970 of a modification time; 0 at or before it.
std::uint64_t millis_since_epoch(const struct timespec& t) {
  if (t.tv_sec < 0 || (t.tv_sec == 0 && t.tv_nsec == 0)) return 0;
  return static_cast<std::uint64_t>(t.tv_sec) * 1000u +
         static_cast<std::uint64_t>(t.tv_nsec) / 1'000'000u;
}

struct Item {
  std::string path;
  std::string name;
  bool video = false;
  std::uint64_t size = 0;
  std::uint64_t modified = 0;
  bool thumb = false;
};

void list_folder(const Folders& folders, const fs::path& folder, std::vector<Item>& out) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::string name = it->path().filename().string();
    // A name that is not UTF-8 could not be passed back to us intact.
    if (!base::is_valid_utf8(name)) continue;
    Kind kind = kind_of_name(name);
    if (kind == Kind::None) continue;
    struct stat st {};
    fs::path path = folder / name;
    if (::lstat(path.c_str(), &st) != 0) continue;
    Item item;
    item.path = path.string();
    item.name = name;
    item.video = kind == Kind::Video;
    item.size = S_ISDIR(st.st_mode) ? 0 : static_cast<std::uint64_t>(st.st_size);
    item.modified = millis_since_epoch(st.st_mtim);
    std::error_code exists_ec;
    item.thumb = !item.video || fs::exists(thumbnail_path(folders, path), exists_ec);
    out.push_back(std::move(item));
  }
}

// Whether a clip named with `stem` lies in a gallery folder.
bool clip_with_stem(const Folders& folders, std::string_view stem) {
  for (const fs::path& folder : {folders.screenshots, folders.clips}) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) continue;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      std::string name = it->path().filename().string();
      if (kind_of_name(name) == Kind::Video && file_stem(name) == stem) return true;
    }
  }
  return false;
}

}  // namespace

std::optional<std::string> read_general_property(const fs::path& game_dir, std::string_view key) {
  auto values = services::read_properties(general_properties_path(game_dir));
  auto it = values.find(std::string(key));
  if (it == values.end()) return std::nullopt;
  return it->second;
}

fs::path clips_dir(const fs::path& game_dir) {
  auto value = read_general_property(game_dir, "clips.folder");
  if (!value) return game_dir / "clips";
  if (value->empty()) return game_dir;
  return game_dir / *value;  // an absolute value replaces the game folder
}

Folders gallery_folders(const fs::path& game_dir) {
  Folders f;
  f.game_dir = game_dir;
  f.screenshots = game_dir / "screenshots";
  f.clips = clips_dir(game_dir);
  f.previews = f.clips / ".thumbs";
  return f;
}

fs::path thumbnail_path(const Folders& folders, const fs::path& file) {
  return folders.previews / (file.filename().string() + ".png");
}

fs::path frame_path(const Folders& folders, const fs::path& file, int i) {
  return folders.previews /
         (file_stem(file.filename().string()) + ".p" + std::to_string(i) + ".png");
}

std::string file_stem(std::string_view name) {
  if (name == "..") return std::string(name);
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::string(name);
  return std::string(name.substr(0, dot));
}

Kind kind_of_name(std::string_view name) {
  std::string lower = base::to_lower(name);
  if (ends_with(lower, ".mp4") || ends_with(lower, ".avi")) return Kind::Video;
  if (ends_with(lower, ".png") || ends_with(lower, ".jpg")) return Kind::Image;
  return Kind::None;
}

std::expected<fs::path, std::string> check_gallery_path(const Folders& folders,
                                                        std::string_view path) {
  std::error_code ec;
  if (path.empty() || path.find('\0') != std::string_view::npos) {
    return std::unexpected(std::string(kGoneText));
  }
  fs::path file = fs::canonical(fs::path(std::string(path)), ec);
  if (ec) return std::unexpected(std::string(kGoneText));
  // Only gallery files: a regular file of a listed kind, whatever a link
  // was called on the way there.
  if (!fs::is_regular_file(file, ec) || kind_of_name(file.filename().string()) == Kind::None) {
    return std::unexpected(std::string(kNotInGalleryText));
  }
  for (const fs::path& folder : {folders.screenshots, folders.clips}) {
    auto canon = canonical_folder(folder);
    if (canon && file.parent_path() == *canon) return file;
  }
  return std::unexpected(std::string(kNotInGalleryText));
}

Json gallery_list(const Folders& folders) {
  std::vector<Item> items;
  list_folder(folders, folders.screenshots, items);
  list_folder(folders, folders.clips, items);
  std::stable_sort(items.begin(), items.end(),
                   [](const Item& a, const Item& b) { return a.modified > b.modified; });
  Json out = Json::array();
  for (auto& i : items) {
    out.push_back(Json{{"path", std::move(i.path)},
                       {"name", std::move(i.name)},
                       {"video", i.video},
                       {"size", i.size},
                       {"modified", i.modified},
                       {"thumb", i.thumb}});
  }
  return out;
}

Reply gallery_thumb(const Folders& folders, std::string_view path) {
  auto file = check_gallery_path(folders, path);
  if (!file) return std::unexpected(file.error());
  fs::path source = thumbnail_path(folders, *file);
  std::error_code ec;
  if (!fs::exists(source, ec)) {
    auto ext = extension_of(file->filename().string());
    std::string lower = ext ? base::to_lower(*ext) : std::string();
    if (lower != "png" && lower != "jpg") return std::unexpected(std::string(kNoPreviewText));
    source = *file;
  }
  auto bytes = base::read_file(source);
  if (!bytes) return std::unexpected(bytes.error());
  auto ext = extension_of(source.filename().string());
  std::string_view mime = (ext && base::to_lower(*ext) == "jpg") ? "image/jpeg" : "image/png";
  return Json(data_url(mime, *bytes));
}

Reply gallery_frames(const Folders& folders, std::string_view path) {
  auto file = check_gallery_path(folders, path);
  if (!file) return std::unexpected(file.error());
  Json out = Json::array();
  for (int i = 0; i < kFrameCount; ++i) {
    auto bytes = base::read_file(frame_path(folders, *file, i));
    if (!bytes) break;
    out.push_back(data_url("image/png", *bytes));
  }
  return out;
}

Reply gallery_open(const Folders& folders, std::string_view path) {
  auto file = check_gallery_path(folders, path);
  if (!file) return std::unexpected(file.error());
  auto uri = platform::file_uri(*file);
  if (!uri) return std::unexpected(uri.error());
  if (auto opened = platform::open_uri(*uri); !opened) return std::unexpected(opened.error());
  return nullptr;
}

Reply gallery_reveal(const Folders& folders, std::string_view which) {
  const fs::path& target = which == "clips" ? folders.clips : folders.screenshots;
  std::error_code ec;
  fs::create_directories(target, ec);
  if (ec) return std::unexpected(base::io_error_text(ec));
  if (auto opened = platform::open_folder(target); !opened) return std::unexpected(opened.error());
  return nullptr;
}

Reply gallery_delete(const Folders& folders, std::string_view path) {
  auto file = check_gallery_path(folders, path);
  if (!file) return std::unexpected(file.error());
  if (::unlink(file->c_str()) != 0) return std::unexpected(base::os_error_text(errno));
  std::error_code ignored;
  fs::remove(thumbnail_path(folders, *file), ignored);
  // The stem frames belong to a clip; an image of the same stem, or another
  // clip that shares it (the deleted one is gone by now), keeps them.
  const std::string name = file->filename().string();
  if (kind_of_name(name) == Kind::Video && !clip_with_stem(folders, file_stem(name))) {
    for (int i = 0; i < kFrameCount; ++i) fs::remove(frame_path(folders, *file, i), ignored);
  }
  return nullptr;
}

}  // namespace gallery
