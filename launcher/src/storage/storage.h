#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "base/json/json.h"
#include "base/result/result.h"
#include "launcher/src/paths/game_dir.h"
#include "launcher/src/settings_file/settings.h"

// How much disk space the launcher's data takes, clearing and trimming what
// it can regenerate, and a recursive folder copy.
namespace storage {

// Field order is the key order of the JSON object.
struct StorageInfo {
  std::string root;      // the data folder
  std::string game_dir;  // the game folder
  double game_mb = 0;
  double mods_mb = 0;
  double packs_mb = 0;
  double cache_mb = 0;
  double logs_mb = 0;
  double skins_mb = 0;
  double minecraft_mb = 0;
  double java_mb = 0;
  double total_mb = 0;
  std::uint32_t max_cache_mb = 0;
  // clear_cache: what it left alone and why, in sentences for the player;
  // none otherwise.
  std::optional<std::string> left_alone;
  // Where the launcher keeps mods it took out of the game but did not
  // delete, in a sentence for the player; none while it keeps none.
  std::optional<std::string> set_aside;
  // What clear_cache would free now: the cache folders and the logs but
  // launcher.log and latest.log (of the game folder only where the launcher
  // made it), and the skin cache.
  double clearable_mb = 0;
  static const base::json::Table<StorageInfo>& table();
};

// One file found under a cache or log folder.
struct CacheFile {
  std::int64_t modified = 0;  // last write, 100 ns ticks since 1601-01-01
  std::uint64_t size = 0;
  std::filesystem::path path;
};

// Bytes under a path; links are not followed and count 0. Never fails.
std::uint64_t dir_size(const std::filesystem::path& path);

// Bytes as mebibytes with one decimal, rounded half away from zero.
double mb_one_decimal(std::uint64_t bytes);

// <game>/natives, <game>/crash-reports.
std::vector<std::filesystem::path> game_cache_dirs(const std::filesystem::path& game_dir);
// <data>/logs, <game>/logs.
std::vector<std::filesystem::path> log_dirs(const std::filesystem::path& data_dir,
                                            const std::filesystem::path& game_dir);

// Appends every file under `folder` (depth first, links not followed, the
// protected launcher.log and latest.log left out). A `folder` that is a link
// or no folder at all is passed over with a log line.
void collect_cache_files(const std::filesystem::path& folder, std::vector<CacheFile>& out);

// The figures of this moment for the data folder and this game folder, with
// the maxCacheMb setting as the caller's settings give it. In a game folder
// the launcher did not make, its logs, crash reports and natives are the
// player's: they count as the rest of the game folder, not as cache or logs.
// Never fails.
StorageInfo measure_storage(const std::filesystem::path& game_dir, std::uint32_t max_cache_mb);

// Deletes the oldest cache and log files of the data folder and the game
// folder the settings name until they fit in their maxCacheMb (0: off) and
// logs what remains. A cache or log folder that is a link is passed over (one
// log line): what it points to is not ours. The game folder's files count
// only in a folder that may be the game folder now and that the launcher
// made, as for clear_cache (one log line otherwise). Run once at start-up on
// a thread of its own; never fails.
void trim_cache(const settings_file::Settings& settings);

// Copies a folder tree into `target` (created, merged into, files and links
// of the same name replaced). Links are made again as links with the same
// text, never followed; FIFOs and sockets are left out with a log line. The
// first error ends the copy and is returned, naming the entry when it lies
// below `source` (a device file is one); what was copied stays.
base::Result<void> copy_dir_recursive(const std::filesystem::path& source,
                                      const std::filesystem::path& target);
// The same into the open folder `into`, which is not looked up by name.
base::Result<void> copy_dir_into(const std::filesystem::path& source, int into);

// What a copy made below the folder it copied into, in the order it made
// it: each entry's path below that folder and which file it is, so that
// taking the copy back removes exactly these and nothing that someone else
// put there meanwhile.
struct CopyMade {
  struct Entry {
    std::vector<std::string> parts;
    dev_t device = 0;
    ino_t inode = 0;
  };
  std::vector<Entry> entries;
};

// copy_dir_into that replaces and merges into nothing (a name that is
// taken ends the copy with its os error, EEXIST) and notes in `made` what it
// made, also when it fails.
base::Result<void> copy_dir_into_new(const std::filesystem::path& source, int into, CopyMade& made);

// Takes a copy back: removes from below the open folder `into` what `made`
// lists, the last made first, each only while it is still the one the copy
// made, a folder only once it is empty. What the copy did not make stays,
// with the folders that hold it.
void take_back(int into, const CopyMade& made);

// Copies one regular file or link `source` to `target`, whose folder exists.
// Both are looked at themselves, through their folders' descriptors: a link
// is made again as a link with the same text, a file's bytes and mode are
// copied from the file that was opened (never through a link, also when one
// is swapped in meanwhile). Anything else is an error.
base::Result<void> copy_file_or_link(const std::filesystem::path& source,
                                     const std::filesystem::path& target);
// The same as the entry `name` of the open folder `into`.
base::Result<void> copy_file_or_link_into(const std::filesystem::path& source, int into,
                                          const std::string& name);

// Command clear_cache: removes natives, crash-reports and skin-cache, and the
// unprotected files of the log folders; answers the figures afterwards. A
// folder of these that is a link is passed over (one log line). In a game
// folder the launcher did not make (no gamedir::kMadeMarker) nothing is
// deleted, but the data folder's cache and logs are cleared (one log line).
// What it passed over the answer says in left_alone.
base::Result<StorageInfo> clear_cache(const paths::GameDir& game, std::uint32_t max_cache_mb);

}  // namespace storage
