#pragma once

// What the launcher placed in a game folder, kept in the launcher's data
// folder: the proof that a file there is the launcher's to replace or
// delete where the folder alone does not say so (below the player's link at
// `mods` or `resourcepacks`, or anywhere in a game folder the launcher did
// not make), and that an older version played in a folder (adoption).
//
// A file is proven by the file itself, never by its name and bytes alone:
// the record names the folder it was kept for (its device and inode, and
// those of the folder each followed link led to) and, per file, the device,
// inode, size and modification time of the file the launcher wrote, with the
// SHA-1 of its bytes. So a new folder made at the same path, a link that now
// leads elsewhere, or a file the player put in place of ours (even with the
// same bytes) is not the launcher's.
//
// One file per game folder, `placed-content/<SHA-256 of the game folder's
// real path>.json` in the data folder, written compact with keys in byte
// order:
//   {"files":{"mods/a.jar":{"device":…,"inode":…,"modified":…,"sha1":"…","size":…},…},
//    "folder":{"device":…,"inode":…},"format":2,
//    "links":{"mods":{"device":…,"inode":…}},"synced":true}
// An older version kept a plain object of paths to SHA-1 texts: such a
// record still counts as a record (has_placed_record) but proves no file.
// Only the launcher writes there; nothing in the game folder itself (a
// `managed-files.json`, a `placed-content.json` an older version left there)
// proves anything, as anyone who can write in the game folder could have put
// it there.

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/result/result.h"
#include "launcher/src/paths/game_dir.h"

namespace gamedir {

inline constexpr std::string_view kPlacedContentFolder = "placed-content";
// A record larger than this is not read (a few thousand paths take some
// hundred KiB).
inline constexpr std::size_t kPlacedContentMaxBytes = 16u << 20;

// One file the launcher wrote: the SHA-1 of its bytes (lower-case hex) and
// the file itself.
struct PlacedFile {
  std::string sha1;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;

  // The file of this status, with the bytes `sha1`.
  static PlacedFile of(const struct stat& status, std::string sha1);
  // The same file, unchanged since: device, inode, size and time agree.
  bool same_file(const struct stat& status) const;
  bool operator==(const PlacedFile&) const = default;
};

// Paths below the game folder ("/" between the parts) to what was placed
// there.
using PlacedContent = std::map<std::string, PlacedFile>;

// The record's file for the game folder that lies at `game_real`, below the
// data folder `data_dir`.
std::filesystem::path placed_content_file(const std::filesystem::path& data_dir,
                                          const std::filesystem::path& game_real);

// Whether the data folder holds a record for this game folder: one kept for
// this very folder, or one an older version kept for its path.
bool has_placed_record(const paths::GameDir& game);

// The entries of the record that hold for this game folder as it is now:
// none when the record was kept for another folder at this path; none below
// `mods` or `resourcepacks` when that name now leads to another folder than
// it did. Empty when the file is missing, unreadable, not a regular file,
// too large, or of an older version.
PlacedContent read_placed_content(const paths::GameDir& game);

// Whether a content pass that kept this record completed in this folder:
// the game folder's list of managed files is then one this launcher wrote,
// not an older version's.
bool content_synced(const paths::GameDir& game);

enum class ContentSync { unchanged, completed };

// Changes the record of this game folder and writes it (atomically, never
// through a link) when it changed, kept for the folder as it is now.
// ContentSync::completed notes that a content pass completed. The whole
// read, change and write holds the process's one lock on the records: the
// install pass and the mods commands change them side by side.
base::Result<void> update_placed_content(const paths::GameDir& game,
                                         const std::function<void(PlacedContent&)>& change,
                                         ContentSync sync = ContentSync::unchanged);

// Carries the record of the game folder at `from_real` over to the one at
// `to_real`, after the folder moved there whole; a failure is ignored. A
// folder renamed in place keeps its files and its record as they are. When
// the folder was copied, the old folder must still be there: each file its
// record proves is taken as placed in the copy where the copy holds the
// same bytes (the launcher made the copy).
void move_placed_content(const std::filesystem::path& from_real,
                         const std::filesystem::path& to_real);

// The SHA-1 (lower-case hex) of the regular file `name` of the open folder
// `dir`, opened without following a link or waiting on a FIFO; none when it
// cannot be read.
std::optional<std::string> file_sha1_at(int dir, const std::string& name);

// The regular file `name` of the open folder `dir` as placed, when it holds
// the bytes `sha1` (hex, any letter case); none otherwise (a link, FIFO or
// anything else at the name included). A `known` entry for the same file,
// unchanged since, spares reading it again.
std::optional<PlacedFile> placed_file_at(int dir, const std::string& name, std::string_view sha1,
                                         const PlacedFile* known = nullptr);

// Whether the regular file `name` of the open folder `dir`, which lies at
// `relative` below the game folder, is the very file `record` says the
// launcher placed there, with the bytes it placed.
bool was_placed(const PlacedContent& record, const std::string& relative, int dir,
                const std::string& name);

// Whether every file below the first step of `relative` (a path below the
// game folder) is the launcher's: the game folder is one it made
// (made_by_launcher) and that step is no link of the player's.
bool owns_all_below(const paths::GameDir& game, std::string_view relative);

// Whether the regular file `name` of the open folder `dir`, at `relative`
// below the game folder, is the launcher's to replace or delete:
// owns_all_below, or `record` proves it (was_placed).
bool is_ours(const paths::GameDir& game, const PlacedContent& record, const std::string& relative,
             int dir, const std::string& name);

// The refusal to replace `relative`, a file the launcher did not place
// there (kind no_access, reason game_folder): it stays, and the sentence
// says what to do.
base::Error not_placed_refusal(const paths::GameDir& game, const std::string& relative);

}  // namespace gamedir
