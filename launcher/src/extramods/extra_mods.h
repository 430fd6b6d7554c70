#pragma once

// The player's extra mods: mods-extra/extra-mods.json in the game folder.
//
// Every user reads the file afresh and changes write it back whole; nothing
// is kept in memory between commands. The commands that change the extra-mods file
// hold the mods lock, readers do not.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/files/path_below.h"
#include "base/json/json.h"
#include "base/result/result.h"
#include "launcher/src/paths/game_dir.h"

namespace extramods {

inline constexpr std::string_view kExtrasFolderName = "mods-extra";
inline constexpr std::string_view kExtraModsFileName = "extra-mods.json";
// An extra-mods file that did not read is kept under this name before the next
// change writes a new one; a later damaged file gets ".2", ".3", ... after it,
// so no kept copy is ever replaced.
inline constexpr std::string_view kDamagedExtraModsFileName = "extra-mods.json.bad";
inline constexpr int kMaxDamagedFiles = 1000;
inline constexpr std::string_view kNoFreeDamagedNameText =
    "beschadigde extra-mods.json niet bewaard: er liggen al 1000 beschadigde kopieën";

// Where a record came from.
inline constexpr std::string_view kSourceUser = "gebruiker";
inline constexpr std::string_view kSourceExtra = "extra";
inline constexpr std::string_view kSourceDependency = "afhankelijkheid";

// One installed extra mod. Field order is the file's key order.
struct InstalledMod {
  std::string project_id;
  std::string slug;
  std::string title;
  std::string version_id;
  std::string version_number;
  std::string file_name;  // the jar in mods-extra (and its copy in mods)
  std::string sha512;     // as the mod site gave it
  std::string sha1;       // empty when the mod site gave none
  bool enabled = false;
  std::optional<std::string> icon_url;
  std::vector<std::string> required_by;  // titles of the mods that need this one
  std::string source;                    // kSourceUser, kSourceExtra or kSourceDependency
  bool operator==(const InstalledMod&) const = default;
  // The file's keys, which are also the page's.
  static const base::json::Table<InstalledMod>& table();
};

struct ExtraMods {
  std::vector<InstalledMod> mods;
  std::optional<std::string> shader_pack;  // project id of the selected shader pack
  std::optional<std::string> shader_file;  // its file name in shaderpacks; never cleared
  bool operator==(const ExtraMods&) const = default;
};

// <game>/mods-extra and <game>/mods-extra/extra-mods.json: never reached
// through a link in place of mods-extra.
base::PathBelow extras_dir(const paths::GameDir& game_dir);
base::PathBelow extra_mods_path(const paths::GameDir& game_dir);

// The refusal of a mods-extra that is there but is no real folder (a link, a
// file, ...): nothing is read, written or deleted through it, and whatever
// would change the extra mods says so rather than find none. Nothing when it
// is a real folder or missing.
base::Result<void> check_extras_folder(const paths::GameDir& game_dir);

// The codecs of the file's records: object form (every key optional, unknown
// keys skipped, a repeated key refused) or array form; null only for
// shaderPack, shaderFile and iconUrl.
const base::json::Codec<InstalledMod>& installed_mod_codec();
const base::json::Codec<ExtraMods>& extra_mods_codec();

// Reads a whole extra-mods file text.
base::json::Result<ExtraMods> read_extra_mods(std::string_view text);

// The extra-mods file of this game folder; the empty one when the file is missing,
// unreadable or does not read. Touches nothing.
ExtraMods load_extra_mods(const paths::GameDir& game_dir);

// Writes the extra-mods file whole (pretty JSON, atomically), creating mods-extra.
// An existing file that does not read is first kept as extra-mods.json.bad
// (or the first free extra-mods.json.bad.N; the log says which), so a damaged
// file is never silently replaced.
// Error: the I/O error text, or the refusal of a mods-extra that is no real
// folder (nothing is written then).
base::Result<void> save_extra_mods(const paths::GameDir& game_dir, const ExtraMods& extra_mods);

// The pretty file text of an extra-mods file.
std::string extra_mods_file_text(const ExtraMods& extra_mods);

// The list the mods commands answer with: an array of records with their
// twelve keys in field order; write_installed_mods gives its compact text.
base::json::Value installed_mods_json(const std::vector<InstalledMod>& mods);
std::string write_installed_mods(const std::vector<InstalledMod>& mods);

// Whether a jar name from the extra-mods file or the mod site may be used as a file
// name in mods-extra and mods: one path component (no "/" or "\"), no NUL or
// other control character, at least four bytes ending in ".jar" (exact case).
bool is_valid_mod_file_name(std::string_view name);

// SHA-512 of a file's content as 128 lower-case hex digits; none when the file
// cannot be read: a link or anything but a regular file at its name or on its
// way, or more than `max_bytes` (so a file of the player's, or one swapped in,
// costs at most that much reading).
std::optional<std::string> file_sha512_hex(const base::PathBelow& file, std::uint64_t max_bytes);

// The first record whose projectId equals `project_id` exactly.
InstalledMod* find_mod_by_project(std::vector<InstalledMod>& mods, std::string_view project_id);

}  // namespace extramods
