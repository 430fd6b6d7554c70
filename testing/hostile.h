#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

// Hostile entries for tests of code that works in the player's folders: a
// folder outside holding canary files, and the entries that must never be
// followed, read or written through.
namespace testkit {

// A folder of canary files outside the folders under test; `untouched()`
// says whether every canary is still there with its own bytes and nothing was
// added.
class Canaries {
 public:
  // Three files (one in a sub-folder), old enough to be the first a
  // clean-up by age would take, `size` bytes each.
  explicit Canaries(std::filesystem::path folder, std::size_t size = 1'100'000);
  const std::filesystem::path& folder() const { return folder_; }
  bool untouched() const;

 private:
  std::filesystem::path folder_;
  std::size_t size_;
  // Each canary's path and the name its bytes start with.
  std::map<std::filesystem::path, std::string> files_;
};

enum class Hostile {
  link_to_outside,  // a link to the canary folder
  dangling_link,
  fifo,
  link_to_dev_zero,
  folder,     // a folder (not empty) where a file is read
  oversized,  // a regular file of 1 GiB (sparse): past the cap of every file we read
};

inline const std::vector<Hostile> kEveryHostile = {Hostile::link_to_outside, Hostile::dangling_link,
                                                   Hostile::fifo, Hostile::link_to_dev_zero};

// What can sit where a file is read and must never be waited on, read
// endlessly or read whole.
inline const std::vector<Hostile> kEveryUnreadable = {Hostile::fifo, Hostile::link_to_dev_zero,
                                                      Hostile::folder, Hostile::oversized};
inline constexpr std::uintmax_t kOversizedBytes = std::uintmax_t{1} << 30;

std::string name_of(Hostile kind);

// Creates the hostile entry at `at` (its parent folders are made).
void make_hostile(const std::filesystem::path& at, Hostile kind, const Canaries& canaries);

// Whether the hostile entry at `at` is still what make_hostile put there.
bool hostile_intact(const std::filesystem::path& at, Hostile kind, const Canaries& canaries);

// Everything below `root` as it is now, links not followed: for each entry
// (by its path below `root`) its kind, mode and owner; for a file also its
// size, last change and a digest of its bytes; for a link its text. A folder
// counts by what it holds, not by its own times.
using TreeSnapshot = std::map<std::string, std::string>;
TreeSnapshot snapshot_tree(const std::filesystem::path& root);

// What differs between two snapshots, as " gone:<path>", " changed:<path>"
// and " new:<path>", the paths in `ignored` left out; empty when nothing did.
std::string tree_changes(const TreeSnapshot& before, const TreeSnapshot& after,
                         const std::vector<std::string>& ignored = {});

// Runs `work`, which must return within `limit`: a call that hangs (a FIFO
// opened for reading blocks for ever) ends the test program with a message
// and a failing status, since the stuck thread cannot be stopped and still
// uses the test's objects.
void run_bounded(const std::function<void()>& work,
                 std::chrono::milliseconds limit = std::chrono::seconds(60));

}  // namespace testkit
