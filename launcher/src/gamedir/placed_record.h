#pragma once

// What the launcher placed in a game folder, kept in the launcher's data
// folder: the proof that a file there is the launcher's to replace or
// delete where the folder alone does not say so (below the player's link at
// `mods` or `resourcepacks`, or anywhere in a game folder the launcher did
// not make), and that an older version played in a folder (adoption).
//
// One file per game folder, `placed-content/<SHA-256 of the game folder's
// real path>.json` in the data folder: a compact JSON object of paths below
// the game folder ("/" between the parts) to the SHA-1 of the bytes the
// launcher wrote there, keys in byte order. Only the launcher writes there;
// nothing in the game folder itself (a `managed-files.json`, a
// `placed-content.json` an older version left there) proves anything, as
// anyone who can write in the game folder could have put it there.

#include <cstddef>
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

using PlacedContent = std::map<std::string, std::string>;

// The record's file for the game folder that lies at `game_real`, below the
// data folder `data_dir`.
std::filesystem::path placed_content_file(const std::filesystem::path& data_dir,
                                          const std::filesystem::path& game_real);

// Whether the data folder holds a record for this game folder (a regular
// file, whatever it lists).
bool has_placed_record(const paths::GameDir& game);

// The record of this game folder; empty when the file is missing,
// unreadable, not a regular file, too large, or not a JSON object of texts.
PlacedContent read_placed_content(const paths::GameDir& game);

// Changes the record of this game folder and writes it (atomically, never
// through a link) when it changed. The whole read, change and write holds
// the process's one lock on the records: the install pass and the mods
// commands change them side by side.
base::Result<void> update_placed_content(const paths::GameDir& game,
                                         const std::function<void(PlacedContent&)>& change);

// Moves the record of the game folder at `from_real` to the one at
// `to_real` (the folder moved there whole); a failure is ignored.
void move_placed_content(const std::filesystem::path& from_real,
                         const std::filesystem::path& to_real);

// The SHA-1 (lower-case hex) of the regular file `name` of the open folder
// `dir`, opened without following a link or waiting on a FIFO; none when it
// cannot be read.
std::optional<std::string> file_sha1_at(int dir, const std::string& name);

// Whether the regular file `name` of the open folder `dir`, which lies at
// `relative` below the game folder, holds the bytes `record` says the
// launcher placed there.
bool holds_placed_bytes(const PlacedContent& record, const std::string& relative, int dir,
                        const std::string& name);

// Whether every file below the first step of `relative` (a path below the
// game folder) is the launcher's: the game folder is one it made
// (made_by_launcher) and that step is no link of the player's.
bool owns_all_below(const paths::GameDir& game, std::string_view relative);

// Whether the regular file `name` of the open folder `dir`, at `relative`
// below the game folder, is the launcher's to replace or delete:
// owns_all_below, or `record` lists the bytes it holds.
bool is_ours(const paths::GameDir& game, const PlacedContent& record, const std::string& relative,
             int dir, const std::string& name);

// The refusal to replace `relative`, a file the launcher did not place
// there (kind no_access, reason game_folder): it stays, and the sentence
// says what to do.
base::Error not_placed_refusal(const paths::GameDir& game, const std::string& relative);

}  // namespace gamedir
