// A file or folder below a root folder that holds more than our own files
// (the game folder: the player, the game and its mods put things there too).
// Every operation on it enters the root as it is named, links and all (the
// player chose it), and each step below it through the descriptor of the
// step before, never following a link: a link, file, FIFO or device in place
// of a folder on the way is refused, so nothing is read, written, made or
// deleted through it, not even when it is swapped in while we work. Only the
// names the root lets through at its first step (a folder the player moved to
// another disk and left a link to) may be links to a folder.
//
// What to do at the end of the way (read, write, delete) is the caller's, on
// the descriptor of the last folder: files.h has the whole-file reads and
// writes for a PathBelow.
//
// Related: base/files/dir_fd.h (the single steps) and base/files/files.h.
#pragma once

#include <compare>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/files/unique_fd.h"
#include "base/result/result.h"

namespace base {

class SafeRelativePath;

class PathBelow {
 public:
  PathBelow() = default;
  // The root itself. `followed` names the entries of the root that may be
  // links to a folder (and are followed as such).
  explicit PathBelow(std::filesystem::path root, std::vector<std::string> followed = {});

  // `relative` further down, split at "/" (empty and "." parts dropped). A
  // ".." part is kept, and refused by every operation.
  PathBelow operator/(std::string_view relative) const;
  PathBelow operator/(const SafeRelativePath& relative) const;

  const std::filesystem::path& root() const { return root_; }
  const std::vector<std::string>& parts() const { return parts_; }
  // The spelled path (root and parts), for messages and for other programs.
  std::filesystem::path path() const;
  // The last part; "" for the root itself.
  std::string name() const;
  // One step up; the root stays the root.
  PathBelow parent() const;
  // Whether the first step `name` may be a link to a folder.
  bool follows(std::string_view name) const;

  auto operator<=>(const PathBelow&) const = default;
  bool operator==(const PathBelow&) const = default;

 private:
  std::filesystem::path root_;
  std::vector<std::string> followed_;
  std::vector<std::string> parts_;
};

// The refusal of a step that is no real folder (kind no_access): "De launcher
// gebruikt {path} niet: dat is geen gewone map maar een link, een bestand of
// iets anders. Zet er een gewone map neer."
Error not_a_folder_error(const std::filesystem::path& step);

enum class MakeFolders { no, yes };

// Opens the folder `folder` step by step as the header says. With
// MakeFolders::yes a missing folder on the way is made (mode 0777 less the
// umask), the root too. Errors: the refusal of the first step that is no
// real folder; unsafe_path_text for a ".." part; otherwise the os
// error of the step (not_found when a step is missing).
Result<UniqueFd> open_folder(const PathBelow& folder, MakeFolders make = MakeFolders::no);

// The folder `entry` lies in, opened as open_folder does; the root itself
// has none (EINVAL).
Result<UniqueFd> open_parent(const PathBelow& entry, MakeFolders make = MakeFolders::no);

}  // namespace base
