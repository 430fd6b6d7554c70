#pragma once

// The gallery: screenshots and clips in the game folder, their previews in
// the clips folder's ".thumbs", opening, showing and deleting them. Other
// programs write every one of these files; we only list, read, open and
// delete them. Nothing is cached: each call finds the folders afresh from the
// game folder it is given and the general properties file in it.
//
// Every path from the page goes through check_gallery_path first: it must
// name a regular file with a gallery extension (.png, .jpg, .mp4, .avi in any
// letter case) lying directly in the screenshots or the clips folder. Nothing
// else can be read, opened, shared or deleted.
//
// Other programs (and other people's links) may change these folders while
// we work, so nothing is looked up by name twice: the folders are opened as
// descriptors (from the checked game folder's descriptor, every component
// below it without following a link), a file is found and read through its
// folder's descriptor without following a link, and a read or delete acts
// only on the file the check saw. A link, FIFO or device in a gallery folder
// is never read, and previews are read only from regular files of a bounded
// size.

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/files/unique_fd.h"
#include "base/json/json.h"
#include "base/result/result.h"
#include "launcher/src/events/events.h"
#include "launcher/src/paths/game_dir.h"

namespace gallery {

using Json = base::json::Value;
// The answer of a command that only says it is done: null.
using Done = events::Nothing;

inline constexpr std::string_view kGoneText = "Bestand bestaat niet (meer).";
inline constexpr std::string_view kNotInGalleryText = "Dit bestand hoort niet bij de galerij.";
inline constexpr std::string_view kNoPreviewText = "Geen voorbeeld.";

// The gallery's folders for one game folder (nothing is created).
struct Folders {
  paths::GameDir game;
  std::filesystem::path game_dir;     // its name
  std::filesystem::path screenshots;  // game folder + "screenshots"
  std::filesystem::path clips;        // see clips_dir
  std::filesystem::path previews;     // clips + ".thumbs"
};

// The value of `key` in the game folder's general properties file, read now;
// none when absent (a missing or unreadable file reads as empty).
std::optional<std::string> read_general_property(const paths::GameDir& game, std::string_view key);

// The clips folder: "clips.folder" of the general properties joined to the
// game folder (an absolute value replaces it, an empty one is the game
// folder itself), else the game folder's "clips".
std::filesystem::path clips_dir(const paths::GameDir& game);

Folders gallery_folders(const paths::GameDir& game);

// In the preview folder: a file's thumbnail is its name + ".png", and its
// frames are its stem + ".p0.png" to ".p7.png".

// The text before the last "." of a name ("name" for ".name" and "..").
std::string file_stem(std::string_view name);

// Whether a name ends in .mp4/.avi (video) or .png/.jpg (image), any case.
enum class Kind { None, Image, Video };
Kind kind_of_name(std::string_view name);

// A thumbnail or a preview frame larger than this is not served; neither is
// an image, shown as its own preview, larger than kImagePreviewMaxBytes.
inline constexpr std::uint64_t kPreviewMaxBytes = 4 * 1048576;
inline constexpr std::uint64_t kImagePreviewMaxBytes = 32 * 1048576;

// A gallery file as the check found it: the gallery folder it lies in (open),
// its name there, and which file it was (device, inode, size).
struct GalleryFile {
  base::UniqueFd folder;
  std::string name;
  dev_t device = 0;
  ino_t inode = 0;
  std::uint64_t size = 0;
};

// Finds the file a path from the page names: its parent must be the
// screenshots or the clips folder (the same folder on the file system,
// however spelled) and its name a gallery file's, and the entry must be a
// regular file, not a link. Errors: kGoneText, kNotInGalleryText.
base::Result<GalleryFile> check_gallery_path(const Folders& folders, std::string_view path);

// The checked file, opened for reading: kGoneText when its name no longer
// names the file the check saw.
base::Result<base::UniqueFd> open_for_reading(const GalleryFile& file);

// Reads at most `limit` + 1 bytes from the descriptor, so a file that grew
// past a limit after its size was taken is still caught.
base::Result<std::string> read_at_most(int fd, std::uint64_t limit);

// One file of the gallery as the page lists it.
struct GalleryItem {
  std::string path;
  std::string name;
  bool video = false;
  std::uint64_t size = 0;
  std::uint64_t modified = 0;  // milliseconds since 1970
  bool thumb = false;          // a preview can be shown
  static const base::json::Table<GalleryItem>& table();
};

// Commands. gallery_list never fails; it answers the items newest first.
std::vector<GalleryItem> gallery_list(const Folders& folders);
// A data: address of the file's preview.
base::Result<std::string> gallery_thumb(const Folders& folders, std::string_view path);
base::Result<std::vector<std::string>> gallery_frames(const Folders& folders,
                                                      std::string_view path);
base::Result<Done> gallery_open(const Folders& folders, std::string_view path);
base::Result<Done> gallery_reveal(const Folders& folders, std::string_view which);
base::Result<Done> gallery_delete(const Folders& folders, std::string_view path);

}  // namespace gallery
