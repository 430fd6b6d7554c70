/*
 * Reads and writes the extra-mods file, and holds the checks on jar names and digests that go with
 * it. Loading turns every failure into an empty list and reports nothing, so the protection of a
 * damaged file sits in saving: save_extra_mods opens the folder, moves a file that does not read
 * aside, and only then writes the new text. Those steps all work through the one open folder
 * descriptor, so they concern the same folder even if its path changes meanwhile. The same record
 * codec serves the file and the list the page gets.
 */
#include "launcher/src/extramods/extra_mods.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>

#include "base/crypto/crypto.h"
#include "base/files/files.h"
#include "base/result/result.h"
#include "launcher/src/logs/logs.h"
#include "launcher/src/paths/paths.h"

namespace extramods {

namespace fs = std::filesystem;
namespace json = base::json;

// The order of the fields counts twice: it is the key order when writing, and the position of each
// value when a record is read from an array, where ["id1", "s", "T"] fills projectId, slug and
// title.
const json::Table<InstalledMod>& InstalledMod::table() {
  static const json::Table<InstalledMod> table{
      .name = "InstalledMod",
      .fields = {json::field("projectId", &InstalledMod::project_id),
                 json::field("slug", &InstalledMod::slug),
                 json::field("title", &InstalledMod::title),
                 json::field("versionId", &InstalledMod::version_id),
                 json::field("versionNumber", &InstalledMod::version_number),
                 json::field("fileName", &InstalledMod::file_name),
                 json::field("sha512", &InstalledMod::sha512),
                 json::field("sha1", &InstalledMod::sha1),
                 json::field("enabled", &InstalledMod::enabled),
                 json::field("iconUrl", &InstalledMod::icon_url),
                 json::field("requiredBy", &InstalledMod::required_by),
                 json::field("source", &InstalledMod::source)},
  };
  return table;
}

base::PathBelow extras_dir(const paths::GameDir& game_dir) {
  return game_dir.below(kExtrasFolderName);
}

base::PathBelow extra_mods_path(const paths::GameDir& game_dir) {
  return extras_dir(game_dir) / kExtraModsFileName;
}

base::Result<void> check_extras_folder(const paths::GameDir& game_dir) {
  const auto status = base::entry_status(game_dir.fd(), std::string(kExtrasFolderName));
  // An entry without a status passes as missing; save_extra_mods creates the folder when it is
  // needed.
  if (!status || S_ISDIR(status->st_mode)) return {};
  return base::fail(base::not_a_folder_error(extras_dir(game_dir).path()));
}

const json::Codec<InstalledMod>& installed_mod_codec() {
  static const json::Codec<InstalledMod> codec = json::record(InstalledMod::table());
  return codec;
}

const json::Codec<ExtraMods>& extra_mods_codec() {
  static const json::Codec<ExtraMods> codec = json::record(json::Table<ExtraMods>{
      .name = "ExtraMods",
      .fields = {json::field("mods", &ExtraMods::mods, json::list(installed_mod_codec())),
                 json::field("shaderPack", &ExtraMods::shader_pack),
                 json::field("shaderFile", &ExtraMods::shader_file)},
  });
  return codec;
}

json::Result<ExtraMods> read_extra_mods(std::string_view text) {
  return json::decode(text, extra_mods_codec());
}

// The caller cannot tell a missing file from a damaged one. Saving a changed copy of the empty
// result is still possible, because save_extra_mods keeps the damaged file first.
ExtraMods load_extra_mods(const paths::GameDir& game_dir) {
  auto text = base::read_file(extra_mods_path(game_dir), base::kRecordFileLimit);
  if (!text) return {};
  auto extra_mods = read_extra_mods(*text);
  return extra_mods ? std::move(*extra_mods) : ExtraMods{};
}

std::string extra_mods_file_text(const ExtraMods& extra_mods) {
  return json::write(json::encode(extra_mods, extra_mods_codec()), json::Layout::pretty);
}

namespace {

// The name of the n-th kept damaged extra-mods file: extra-mods.json.bad, then
// extra-mods.json.bad.2, .3 and so on.
std::string damaged_name(int n) {
  std::string name(kDamagedExtraModsFileName);
  if (n > 1) name += "." + std::to_string(n);
  return name;
}

// Moves `from` of the open folder `folder` to the first free damaged name
// there; an earlier kept copy is never replaced, not even one that appears
// while we look.
base::Result<std::string> move_to_free_name(int folder, const std::string& from) {
  for (int n = 1; n <= kMaxDamagedFiles; ++n) {
    const std::string to = damaged_name(n);
    // RENAME_NOREPLACE makes the test for a free name and the move a single step.
    int moved = ::renameat2(folder, from.c_str(), folder, to.c_str(), RENAME_NOREPLACE);
    if (moved != 0 && errno == EINVAL) {
      // A file system without the no-replace form: look first, then move.
      if (base::entry_status(folder, to)) continue;
      moved = ::renameat(folder, from.c_str(), folder, to.c_str());
    }
    if (moved == 0) return to;
    // EEXIST means this name is taken, so the next number is tried; another error would not go
    // away with a new name and ends the search.
    if (errno != EEXIST) return std::unexpected(base::os_error(errno));
  }
  // Reached when all kMaxDamagedFiles names are taken. The error stops the save, so the damaged
  // file stays where it is.
  return base::fail(base::ErrorKind::other, std::string(kNoFreeDamagedNameText));
}

// An existing extra-mods file in the open folder `extras` that does not read (or
// cannot be read) moves aside before it would be replaced: its records are
// the player's only list of the jars in mods-extra.
base::Result<void> keep_damaged_file(int extras) {
  const std::string name(kExtraModsFileName);
  if (!base::entry_status(extras, name)) return {};
  // The same size limit as in load_extra_mods, so a file that loading gives up on as too large
  // counts as damaged here too.
  auto text = base::read_file_at(extras, name, base::kRecordFileLimit);
  if (text && read_extra_mods(*text)) return {};
  // A rename does not need the content, so this also works for a file that could not be read.
  TM_ASSIGN_OR_RETURN(auto kept, move_to_free_name(extras, name));
  logs::log_line(name + " was beschadigd en is bewaard als " + kept);
  return {};
}

}  // namespace

base::Result<void> save_extra_mods(const paths::GameDir& game_dir, const ExtraMods& extra_mods) {
  TM_ASSIGN_OR_RETURN(auto extras, base::open_folder(extras_dir(game_dir), base::MakeFolders::yes));
  // Must come before the write, which replaces the file; if the old one cannot be kept, nothing is
  // written.
  if (auto kept = keep_damaged_file(extras.get()); !kept) return kept;
  return base::write_file_atomic_at(extras.get(), std::string(kExtraModsFileName),
                                    extra_mods_file_text(extra_mods));
}

json::Value installed_mods_json(const std::vector<InstalledMod>& mods) {
  return json::encode(mods, json::list(installed_mod_codec()));
}

std::string write_installed_mods(const std::vector<InstalledMod>& mods) {
  return json::write(installed_mods_json(mods));
}

bool is_valid_mod_file_name(std::string_view name) {
  if (name.size() < 4 || !name.ends_with(".jar")) return false;
  // Unsigned, so that the bytes of a UTF-8 letter are 0x80 and up instead of negative, which would
  // count as control characters: "é.jar" passes.
  for (unsigned char c : name) {
    if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F) return false;
  }
  return true;
}

std::optional<std::string> file_sha512_hex(const base::PathBelow& file, std::uint64_t max_bytes) {
  auto fd = base::open_regular_file(file);
  if (!fd) return std::nullopt;
  // Hashes through the descriptor opened above, so the file that was found to be regular is the
  // one read. The limit is inclusive: three bytes pass with max_bytes 3 and give none with 2.
  auto digest = crypto::hash_open_file_hex(crypto::HashAlgorithm::Sha512, fd->get(), max_bytes);
  if (!digest) return std::nullopt;
  return std::move(*digest);
}

// The pointer goes into `mods`, so a caller can change the record in place; it is no longer valid
// once the vector reallocates or the record is moved by an erase.
InstalledMod* find_mod_by_project(std::vector<InstalledMod>& mods, std::string_view project_id) {
  for (auto& m : mods) {
    if (m.project_id == project_id) return &m;
  }
  return nullptr;
}

}  // namespace extramods
