#pragma once

// The gallery: screenshots and clips in the game folder, their previews in
// the clips folder's ".thumbs", opening, showing and deleting them. Other
// programs write every one of these files; we only list, read, open and
// delete them. Nothing is cached: each call finds the folders afresh from the
// game folder it is given and the general properties file in it.
//
// Every path from the page goes through check_gallery_path first: it must
// name a regular file with a gallery extension (.png, .jpg, .mp4, .avi in any
// letter case) lying directly in the screenshots or the clips folder, after
// every link is resolved. Nothing else can be read, opened, shared or deleted.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "webshell/app_handle.h"

namespace gallery {

using Json = webshell::Json;
using Reply = std::expected<Json, std::string>;

inline constexpr std::string_view kGoneText = "Bestand bestaat niet (meer).";
inline constexpr std::string_view kNotInGalleryText = "Dit bestand hoort niet bij de galerij.";
inline constexpr std::string_view kNoPreviewText = "Geen voorbeeld.";

// The gallery's folders for one game folder (nothing is created).
struct Folders {
  std::filesystem::path game_dir;
  std::filesystem::path screenshots;  // game folder + "screenshots"
  std::filesystem::path clips;        // see clips_dir
  std::filesystem::path previews;     // clips + ".thumbs"
};

// The value of `key` in the game folder's general properties file, read now;
// none when absent (a missing or unreadable file reads as empty).
std::optional<std::string> read_general_property(const std::filesystem::path& game_dir,
                                                 std::string_view key);

// The clips folder: "clips.folder" of the general properties joined to the
// game folder (an absolute value replaces it, an empty one is the game
// folder itself), else the game folder's "clips".
std::filesystem::path clips_dir(const std::filesystem::path& game_dir);

Folders gallery_folders(const std::filesystem::path& game_dir);

// previews + file name + ".png".
std::filesystem::path thumbnail_path(const Folders& folders, const std::filesystem::path& file);
// previews + stem + ".p<i>.png".
std::filesystem::path frame_path(const Folders& folders, const std::filesystem::path& file, int i);

// The text before the last "." of a name ("name" for ".name" and "..").
std::string file_stem(std::string_view name);

// Whether a name ends in .mp4/.avi (video) or .png/.jpg (image), any case.
enum class Kind { None, Image, Video };
Kind kind_of_name(std::string_view name);

// The canonical path of a gallery file, or kGoneText / kNotInGalleryText.
std::expected<std::filesystem::path, std::string> check_gallery_path(const Folders& folders,
                                                                     std::string_view path);

// Commands. gallery_list never fails; it answers the items newest first.
Json gallery_list(const Folders& folders);
Reply gallery_thumb(const Folders& folders, std::string_view path);
Reply gallery_frames(const Folders& folders, std::string_view path);
Reply gallery_open(const Folders& folders, std::string_view path);
Reply gallery_reveal(const Folders& folders, std::string_view which);
Reply gallery_delete(const Folders& folders, std::string_view path);

}  // namespace gallery
