#pragma once

// What a folder path names on this machine. A game folder is judged by the
// folder it leads to, never by how it is spelled: the spelling is made plain
// first ("." and "..", repeated and trailing "/"), then the links on the part
// that exists are followed, and only then is it compared with other folders.
// Where the folders exist, the file system decides too (device and inode), so
// a bind mount that shows one folder at two places cannot fool the checks.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/files/unique_fd.h"

namespace gamedir {

// The components of a path: a leading "/" is the first component; empty and
// "." components are dropped; ".." counts as a component.
std::vector<std::string> path_components(const std::filesystem::path& p);

// Equal component by component, letter case significant.
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

// `inner` equals `outer` or lies below it, by the spelling alone.
bool lexically_within(const std::filesystem::path& inner, const std::filesystem::path& outer);

// The spelling made plain without asking the disk: "." and empty components
// dropped, each ".." takes away the component before it (at the root it
// stays the root), no trailing "/". A relative path stays relative and keeps
// the ".." it starts with; "" stays "".
std::filesystem::path normalise_spelling(const std::filesystem::path& p);

// Which file a path names on the file system.
struct FileId {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileId&) const = default;
};

// Whether users other than the player can write in a folder of this status:
// everyone may, or a group that is not the player's own private group (the
// group of the player's name that is the player's own group and names no
// other member). Root's group counts as root only on a folder root owns.
bool others_may_write(const struct stat& status);

// Who else could change what a path leads to, and where.
struct OpenTo {
  enum class Who {
    // Every user may write in `folder` (no sticky bit keeps the next step).
    everyone,
    // The group `group`, with other users in it, may write in `folder`.
    group,
    // `folder`, a folder on the way, is another user's (not root's): its
    // owner may put anything in place of the next step.
    other_owner,
    // A step was swapped while it was looked at, or a link could not be
    // read or led through too many links.
    unsure,
  };
  Who who = Who::unsure;
  std::filesystem::path folder;
  gid_t group = 0;
};

// Where a path leads now.
struct ResolvedPath {
  // Absolute (a relative path counts from the working folder). Along the
  // part that exists every link is followed, also one whose target is
  // missing (its text says where a folder made through it would go), and
  // ".." goes where the file system takes it; the missing rest is taken as
  // spelled.
  std::filesystem::path real;
  // The deepest existing folder on the way: where the missing rest would be
  // made.
  std::filesystem::path deepest;
  // The folder `real` names, when it exists.
  std::optional<FileId> identity;
  // Whether other users of this machine could put or swap what the path
  // leads to, and the first place they could (none: nobody else can). Every
  // folder on the way, from "/" (and on the way of each link), must be the
  // player's or root's, and writable for no one else (others_may_write),
  // unless it has the sticky bit and the next step in it exists and belongs
  // to us or to root (the rule that keeps /tmp/<ours> ours); and the folder
  // it leads to must be writable for no one else. Missing steps below a
  // folder that is not are ours to make. A path with more than 40 links on
  // its way, or one whose link cannot be read, counts as open too.
  std::optional<OpenTo> open_to_others;
};
ResolvedPath resolve_path(const std::filesystem::path& p);

// resolve_path, taken one step at a time through the descriptor of the step
// before (never a name looked up twice), with the deepest existing folder
// kept open as the walk found it: what is judged by the result is what the
// descriptor names.
struct WalkedPath {
  ResolvedPath where;
  base::UniqueFd deepest;  // opened as a path only (O_PATH)
};
WalkedPath walk_path(const std::filesystem::path& p);
// The same for `relative` (or an absolute path) from the open folder `dir`,
// which lies at `dir_real` and is itself judged already.
WalkedPath walk_path_from(int dir, const std::filesystem::path& dir_real,
                          const std::filesystem::path& relative);

// `inner` leads to `outer` or below it: by the resolved spelling, or (where
// both exist) because `inner` or a folder above it is `outer` on the file
// system (outer.identity).
bool leads_within(const ResolvedPath& inner, const ResolvedPath& outer);

// leads_within for two paths, false when `outer` does not exist.
bool lies_within(const std::filesystem::path& inner, const std::filesystem::path& outer);

// The last component, in any mix of ASCII letter case, is ".minecraft": the
// official launcher's folder, or any folder of that name.
bool is_minecraft_folder(const std::filesystem::path& p);

// The path as UTF-8 text for messages and the settings (invalid bytes
// become U+FFFD).
std::string path_text(const std::filesystem::path& p);

}  // namespace gamedir
