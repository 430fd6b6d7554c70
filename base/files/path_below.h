// A file or folder below a root folder that holds more than our own files
// (the game folder: the player, the game and its mods put things there too).
// The root is a folder opened once (FolderRoot), by whoever judged it fit to
// work in; every operation starts from that descriptor, whatever the root's
// name leads to by then, and takes each step below it through the
// descriptor of the step before, never following a link: a link, file, FIFO
// or device in place of a folder on the way is refused, so nothing is read,
// written, made or deleted through it, not even when it is swapped in while
// we work. Only the links the root names at its first step (a folder the
// player moved to another disk and left a link to, whose target the root's
// maker judged and opened) lead elsewhere, to that opened target.
//
// A PathBelow is rooted only by the root types named as its friends below
// (the checked game folder, paths::GameDir, and the tests' own root), so a
// function that takes one can only be handed a name below a folder that was
// opened and judged; copies and the names further down are free. Deriving
// from it roots nothing: a class of its own cannot reach the constructor.
//
// What to do at the end of the way (read, write, delete) is the caller's, on
// the descriptor of the last folder: files.h has the whole-file reads and
// writes for a PathBelow.
//
// Related: base/files/dir_fd.h (the single steps) and base/files/files.h.
#pragma once

#include <compare>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/files/unique_fd.h"
#include "base/result/result.h"

namespace paths {
class GameDir;
}

namespace base {

class SafeRelativePath;
namespace test_support {
class TestRoot;
}

// The folder a PathBelow starts from, opened once.
class FolderRoot {
 public:
  // `folder` the opened folder (invalid: every use fails with EBADF), `path`
  // its name for messages and for other programs.
  FolderRoot(UniqueFd folder, std::filesystem::path path);

  // The entry `name` of the root is a link to a folder, opened (and judged)
  // as `target`, or refused with the error a use below it then fails with.
  // Only such names are followed, and only to that target.
  void follow(std::string name, Result<UniqueFd> target);

  int fd() const { return folder_.get(); }
  const std::filesystem::path& path() const { return path_; }
  // The followed link at `name`: its target or refusal; null when `name`
  // is no link the root follows.
  const Result<UniqueFd>* link_at(std::string_view name) const;

 private:
  UniqueFd folder_;
  std::filesystem::path path_;
  std::map<std::string, Result<UniqueFd>, std::less<>> links_;
};

class PathBelow {
 public:
  // Names nothing: every operation fails (EBADF).
  PathBelow() = default;

  // `relative` further down, split at "/" (empty and "." parts dropped). A
  // ".." part is kept, and refused by every operation.
  PathBelow operator/(std::string_view relative) const;
  PathBelow operator/(const SafeRelativePath& relative) const;

  // The root's name; empty for a PathBelow that names nothing.
  const std::filesystem::path& root() const;
  const FolderRoot* folder_root() const { return root_.get(); }
  const std::vector<std::string>& parts() const { return parts_; }
  // The spelled path (root and parts), for messages and for other programs.
  std::filesystem::path path() const;
  // The last part; "" for the root itself.
  std::string name() const;
  // One step up; the root stays the root.
  PathBelow parent() const;
  // Whether the first step `name` is a link the root follows.
  bool follows(std::string_view name) const;

  auto operator<=>(const PathBelow&) const = default;
  bool operator==(const PathBelow&) const = default;

 private:
  // The root itself: made by the checked game folder and the tests' root only.
  friend class ::paths::GameDir;
  friend class test_support::TestRoot;
  explicit PathBelow(std::shared_ptr<const FolderRoot> root) : root_(std::move(root)) {}

  std::shared_ptr<const FolderRoot> root_;
  std::vector<std::string> parts_;
};

// A refusal to use the root or something below it, told in `text` to the
// player: which folder or file, why, and what to do about it (reason
// game_folder, so the page shows the text itself).
Error folder_refusal(ErrorKind kind, std::string text);

// The refusal of a step that is no real folder (kind no_access): "De launcher
// gebruikt {path} niet: dat is geen gewone map maar een link, een bestand of
// iets anders. Zet er een gewone map neer."
Error not_a_folder_error(const std::filesystem::path& step);

enum class MakeFolders { no, yes };

// Opens the folder `folder` step by step as the header says. With
// MakeFolders::yes a missing folder below the root is made (mode 0755, so
// no umask lets others write in it). Errors: the refusal of the first step that is no real folder,
// or of a followed link; unsafe_path_text for a ".." part; otherwise the os
// error of the step (not_found when a step is missing).
Result<UniqueFd> open_folder(const PathBelow& folder, MakeFolders make = MakeFolders::no);

// The folder `entry` lies in, opened as open_folder does; the root itself
// has none (EINVAL).
Result<UniqueFd> open_parent(const PathBelow& entry, MakeFolders make = MakeFolders::no);

}  // namespace base
