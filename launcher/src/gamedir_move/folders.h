#pragma once

// How the game-folder code tells whether two folders are the same or one
// lies in the other. Spelling is compared by components; where the folders
// exist, the file system decides (device and inode), so links and "..", that
// make one folder look like another, cannot fool the checks.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace gamedir_move {

// The components of a path: a leading "/" is the first component; empty and
// "." components are dropped; ".." counts as a component.
std::vector<std::string> path_components(const std::filesystem::path& p);

// Equal component by component, letter case significant.
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

// `inner` equals `outer` or lies below it, by the spelling alone.
bool lexically_within(const std::filesystem::path& inner, const std::filesystem::path& outer);

// `inner` is the existing folder `outer` or lies below it on the file system:
// `inner` with its links and ".." resolved as far as it exists, then it or
// one of its ancestors has `outer`'s device and inode. False when `outer`
// does not exist.
bool lies_within(const std::filesystem::path& inner, const std::filesystem::path& outer);

// The last component, in any mix of ASCII letter case, is ".minecraft": the
// official launcher's folder, or any folder of that name.
bool is_minecraft_folder(const std::filesystem::path& p);

// Whether other users of this machine could put or swap what `folder` leads
// to: the existing part of the path is followed step by step (links
// included), and it is open to others when the folder itself is writable for
// everyone, or a folder on the way is, unless that folder has the sticky bit
// and the next step in it exists and belongs to us or to root (the rule
// that keeps /tmp/<ours> ours). Missing steps below a folder that is not
// writable for everyone are ours to make.
bool open_to_others(const std::filesystem::path& folder);

// The path as UTF-8 text for messages and the settings (invalid bytes
// become U+FFFD).
std::string path_text(const std::filesystem::path& p);

}  // namespace gamedir_move
