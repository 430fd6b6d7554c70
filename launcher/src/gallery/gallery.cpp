#include "launcher/src/gallery/gallery.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <limits>
#include <system_error>
#include <vector>

#include "base/crypto/crypto.h"
#include "base/files/files.h"
#include "base/files/safe_path.h"
#include "base/result/result.h"
#include "base/text/text.h"
#include "launcher/src/gallery/webhook.h"
#include "launcher/src/paths/paths.h"
#include "launcher/src/properties/properties.h"
#include "platform/opener/opener.h"

namespace gallery {

namespace fs = std::filesystem;
using base::UniqueFd;

namespace {

constexpr int kFrameCount = 8;

// Opening an entry for reading: never through a link, never waiting on a
// FIFO, never taking a terminal.
constexpr int kReadFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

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

auto gone() { return base::fail(base::ErrorKind::not_found, std::string(kGoneText)); }
auto not_in_gallery() {
  return base::fail(base::ErrorKind::invalid, std::string(kNotInGalleryText));
}
// A file the gallery shows no preview of: an image too large, or another kind.
auto no_preview() { return base::fail(base::ErrorKind::not_found, std::string(kNoPreviewText)); }

bool same_file(const struct stat& st, dev_t device, ino_t inode) {
  return st.st_dev == device && st.st_ino == inode;
}

// Whole milliseconds since 1970 of a modification time; 0 at or before it.
std::uint64_t millis_since_epoch(const struct timespec& t) {
  if (t.tv_sec < 0 || (t.tv_sec == 0 && t.tv_nsec == 0)) return 0;
  return static_cast<std::uint64_t>(t.tv_sec) * 1000u +
         static_cast<std::uint64_t>(t.tv_nsec) / 1'000'000u;
}

// The rest of `folder` below `base`, when `folder` starts with `base`'s
// components.
std::optional<fs::path> part_below(const fs::path& folder, const fs::path& base) {
  auto f = folder.begin();
  for (const fs::path& part : base) {
    if (part.empty()) continue;  // a trailing separator
    if (f == folder.end() || *f != part) return std::nullopt;
    ++f;
  }
  fs::path rest;
  for (; f != folder.end(); ++f) rest /= *f;
  return rest;
}

// A gallery folder below the game folder, as a path below it; none for a
// folder elsewhere (the player's own choice, taken as named).
std::optional<base::PathBelow> gallery_folder_below(const Folders& folders,
                                                    const fs::path& folder) {
  auto below = part_below(folder, folders.game_dir);
  if (!below || base::has_parent_step(below->string())) return std::nullopt;
  return folders.game.below(below->string());
}

// A gallery folder, opened. The game folder is the checked one, opened once;
// below it nothing leads elsewhere. A clips folder that the general properties put outside the game
// folder is the player's own choice too, and opened as named.
UniqueFd open_folder(const Folders& folders, const fs::path& folder) {
  if (auto below = gallery_folder_below(folders, folder)) {
    auto dir = base::open_folder(*below);
    return dir ? std::move(*dir) : UniqueFd();
  }
  return UniqueFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

UniqueFd open_previews(const Folders& folders) {
  UniqueFd clips = open_folder(folders, folders.clips);
  if (!clips.valid()) return {};
  return base::open_folder_at(clips.get(), ".thumbs");
}

// The names in an open folder, in the order the folder gives them.
std::vector<std::string> entry_names(int folder) {
  std::vector<std::string> out;
  if (folder < 0) return out;
  const int copy = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (copy < 0) return out;
  DIR* dir = ::fdopendir(copy);
  if (!dir) {
    ::close(copy);
    return out;
  }
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") out.emplace_back(name);
  }
  ::closedir(dir);
  return out;
}

bool is_regular_entry(int folder, const std::string& name) {
  struct stat st {};
  return folder >= 0 && ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISREG(st.st_mode);
}

// A preview: a regular file of at most `limit` bytes in the preview folder.
// None when there is no such file (absent, a link, a FIFO, too large); an
// error when there is one that cannot be read.
base::Result<std::optional<std::string>> read_preview(int folder, const std::string& name,
                                                      std::uint64_t limit) {
  if (folder < 0) return std::nullopt;
  UniqueFd fd(::openat(folder, name.c_str(), kReadFlags));
  if (!fd.valid()) {
    if (errno == ENOENT || errno == ELOOP || errno == ENXIO) return std::nullopt;
    return std::unexpected(base::os_error(errno));
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(base::os_error(errno));
  if (!S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > limit) {
    return std::nullopt;
  }
  TM_ASSIGN_OR_RETURN(auto bytes, read_at_most(fd.get(), limit));
  if (bytes.size() > limit) return std::nullopt;
  return bytes;
}

// Removes a preview when it is a regular file; anything else under its name
// is not ours to remove.
void remove_preview(int folder, const std::string& name) {
  if (is_regular_entry(folder, name)) (void)::unlinkat(folder, name.c_str(), 0);
}

std::string frame_name(std::string_view file_name, int i) {
  return file_stem(file_name) + ".p" + std::to_string(i) + ".png";
}

void list_folder(const Folders& folders, const fs::path& folder, int previews,
                 std::vector<GalleryItem>& out) {
  const UniqueFd dir = open_folder(folders, folder);
  for (std::string& name : entry_names(dir.get())) {
    // A name that is not UTF-8 could not be passed back to us intact.
    if (!base::is_valid_utf8(name)) continue;
    Kind kind = kind_of_name(name);
    if (kind == Kind::None) continue;
    struct stat st {};
    if (::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    GalleryItem item;
    item.path = (folder / name).string();
    item.video = kind == Kind::Video;
    item.size = S_ISDIR(st.st_mode) ? 0 : static_cast<std::uint64_t>(st.st_size);
    item.modified = millis_since_epoch(st.st_mtim);
    item.thumb = !item.video || is_regular_entry(previews, name + ".png");
    item.name = std::move(name);
    out.push_back(std::move(item));
  }
}

// Whether a clip named with `stem` lies in a gallery folder.
bool clip_with_stem(const Folders& folders, std::string_view stem) {
  for (const fs::path& folder : {folders.screenshots, folders.clips}) {
    const UniqueFd dir = open_folder(folders, folder);
    for (const std::string& name : entry_names(dir.get())) {
      if (kind_of_name(name) == Kind::Video && file_stem(name) == stem) return true;
    }
  }
  return false;
}

}  // namespace

std::optional<std::string> read_general_property(const paths::GameDir& game, std::string_view key) {
  auto values = properties::read_properties(general_properties_path(game));
  auto it = values.find(std::string(key));
  if (it == values.end()) return std::nullopt;
  return it->second;
}

fs::path clips_dir(const paths::GameDir& game) {
  const fs::path& game_dir = game.root();
  auto value = read_general_property(game, "clips.folder");
  if (!value) return game_dir / "clips";
  if (value->empty()) return game_dir;
  return game_dir / *value;  // an absolute value replaces the game folder
}

Folders gallery_folders(const paths::GameDir& game) {
  fs::path clips = clips_dir(game);
  fs::path previews = clips / ".thumbs";
  return Folders{game, game.root(), game.root() / "screenshots", std::move(clips),
                 std::move(previews)};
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

base::Result<GalleryFile> check_gallery_path(const Folders& folders, std::string_view path) {
  if (path.empty() || path.find('\0') != std::string_view::npos) return gone();
  const fs::path given{std::string(path)};
  const fs::path parent = given.parent_path();
  const std::string name = given.filename().string();
  struct stat parent_st {};
  if (::stat(parent.empty() ? "." : parent.c_str(), &parent_st) != 0) {
    return gone();
  }
  for (const fs::path& folder : {folders.screenshots, folders.clips}) {
    UniqueFd dir = open_folder(folders, folder);
    struct stat dir_st {};
    if (!dir.valid() || ::fstat(dir.get(), &dir_st) != 0 ||
        !same_file(parent_st, dir_st.st_dev, dir_st.st_ino)) {
      continue;
    }
    if (name.empty() || name == "." || name == "..") return not_in_gallery();
    struct stat st {};
    if (::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      return gone();
    }
    // Only gallery files, and only the entry itself: a link may lead anywhere.
    if (!S_ISREG(st.st_mode) || kind_of_name(name) == Kind::None) {
      return not_in_gallery();
    }
    return GalleryFile{std::move(dir), name, st.st_dev, st.st_ino,
                       static_cast<std::uint64_t>(st.st_size)};
  }
  struct stat st {};
  if (::lstat(given.c_str(), &st) != 0) return gone();
  return not_in_gallery();
}

base::Result<UniqueFd> open_for_reading(const GalleryFile& file) {
  UniqueFd fd(::openat(file.folder.get(), file.name.c_str(), kReadFlags));
  if (!fd.valid()) {
    if (errno == ENOENT || errno == ELOOP || errno == ENXIO) return gone();
    return std::unexpected(base::os_error(errno));
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(base::os_error(errno));
  if (!S_ISREG(st.st_mode) || !same_file(st, file.device, file.inode)) {
    return gone();
  }
  return fd;
}

base::Result<std::string> read_at_most(int fd, std::uint64_t limit) {
  std::string out;
  const std::uint64_t cap = limit == std::numeric_limits<std::uint64_t>::max() ? limit : limit + 1;
  char buf[65536];
  while (out.size() < cap) {
    std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(sizeof buf, cap - out.size()));
    ssize_t n = ::read(fd, buf, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(base::os_error(errno));
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

const base::json::Table<GalleryItem>& GalleryItem::table() {
  namespace json = base::json;
  static const json::Table<GalleryItem> table{
      "GalleryItem",
      {json::field("path", &GalleryItem::path), json::field("name", &GalleryItem::name),
       json::field("video", &GalleryItem::video), json::field("size", &GalleryItem::size),
       json::field("modified", &GalleryItem::modified), json::field("thumb", &GalleryItem::thumb)}};
  return table;
}

std::vector<GalleryItem> gallery_list(const Folders& folders) {
  const UniqueFd previews = open_previews(folders);
  std::vector<GalleryItem> items;
  list_folder(folders, folders.screenshots, previews.get(), items);
  list_folder(folders, folders.clips, previews.get(), items);
  std::stable_sort(items.begin(), items.end(), [](const GalleryItem& a, const GalleryItem& b) {
    return a.modified > b.modified;
  });
  return items;
}

base::Result<std::string> gallery_thumb(const Folders& folders, std::string_view path) {
  TM_ASSIGN_OR_RETURN(auto file, check_gallery_path(folders, path));
  const UniqueFd previews = open_previews(folders);
  TM_ASSIGN_OR_RETURN(auto thumb,
                      read_preview(previews.get(), file.name + ".png", kPreviewMaxBytes));
  if (thumb) return data_url("image/png", *thumb);

  // No thumbnail: an image is its own preview.
  auto ext = extension_of(file.name);
  const std::string lower = ext ? base::to_lower(*ext) : std::string();
  if (lower != "png" && lower != "jpg") return no_preview();
  if (file.size > kImagePreviewMaxBytes) return no_preview();
  TM_ASSIGN_OR_RETURN(auto fd, open_for_reading(file));
  TM_ASSIGN_OR_RETURN(auto bytes, read_at_most(fd.get(), kImagePreviewMaxBytes));
  if (bytes.size() > kImagePreviewMaxBytes) return no_preview();
  return data_url(lower == "jpg" ? "image/jpeg" : "image/png", bytes);
}

base::Result<std::vector<std::string>> gallery_frames(const Folders& folders,
                                                      std::string_view path) {
  TM_ASSIGN_OR_RETURN(auto file, check_gallery_path(folders, path));
  const UniqueFd previews = open_previews(folders);
  std::vector<std::string> out;
  for (int i = 0; i < kFrameCount; ++i) {
    auto bytes = read_preview(previews.get(), frame_name(file.name, i), kPreviewMaxBytes);
    if (!bytes || !*bytes) break;
    out.push_back(data_url("image/png", **bytes));
  }
  return out;
}

base::Result<Done> gallery_open(const Folders& folders, std::string_view path) {
  TM_ASSIGN_OR_RETURN(auto file, check_gallery_path(folders, path));
  // The default program opens the file by its path: the folder the check
  // opened, as it lies now, and the name that still names the checked file.
  std::error_code ec;
  const fs::path folder =
      fs::read_symlink("/proc/self/fd/" + std::to_string(file.folder.get()), ec);
  if (ec) return std::unexpected(base::io_error(ec));
  struct stat st {};
  if (::fstatat(file.folder.get(), file.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISREG(st.st_mode) || !same_file(st, file.device, file.inode)) {
    return gone();
  }
  TM_ASSIGN_OR_RETURN(auto uri, platform::file_uri(folder / file.name));
  if (auto opened = platform::open_uri(uri); !opened) return base::fail(opened);
  return Done{};
}

base::Result<Done> gallery_reveal(const Folders& folders, std::string_view which) {
  const fs::path& target = which == "clips" ? folders.clips : folders.screenshots;
  if (auto below = gallery_folder_below(folders, target)) {
    TM_RETURN_IF_ERROR(base::open_folder(*below, base::MakeFolders::yes));
  } else {
    TM_RETURN_IF_ERROR(base::make_folders(target, 0755));
  }
  if (auto opened = platform::open_folder(target); !opened) return base::fail(opened);
  return Done{};
}

base::Result<Done> gallery_delete(const Folders& folders, std::string_view path) {
  TM_ASSIGN_OR_RETURN(auto file, check_gallery_path(folders, path));
  // Only the file the check saw goes, and only from the folder it checked;
  // whatever takes its name after this is at most a name in that folder,
  // never a file elsewhere (the removal follows no link).
  struct stat st {};
  if (::fstatat(file.folder.get(), file.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
      !same_file(st, file.device, file.inode)) {
    return gone();
  }
  if (::unlinkat(file.folder.get(), file.name.c_str(), 0) != 0) {
    return std::unexpected(base::os_error(errno));
  }
  const UniqueFd previews = open_previews(folders);
  remove_preview(previews.get(), file.name + ".png");
  // The stem frames belong to a clip; an image of the same stem, or another
  // clip that shares it (the deleted one is gone by now), keeps them.
  if (kind_of_name(file.name) == Kind::Video && !clip_with_stem(folders, file_stem(file.name))) {
    for (int i = 0; i < kFrameCount; ++i) remove_preview(previews.get(), frame_name(file.name, i));
  }
  return Done{};
}

}  // namespace gallery
