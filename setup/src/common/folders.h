#pragma once

// What the setup does with the install folder and the user's folders: its
// size, stopping the launcher that runs from it, the check that a folder is
// one we may empty, and the desktop entries.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace setup {

// Bytes of everything below `folder`: real sub-folders are walked, links are
// counted as links and never followed, entries that cannot be read are
// skipped. 0 when the folder cannot be listed.
std::uint64_t folder_size(const std::filesystem::path& folder);

// Stops (SIGKILL) our own user's processes that run `<install_dir>/tavenmoor-
// launcher` (also one whose program file was replaced since it started), not
// the programs they started, and waits up to `wait` until they are gone.
// True when none is left.
bool stop_launcher(const std::filesystem::path& install_dir,
                   std::chrono::milliseconds wait = std::chrono::seconds(5));

// Stops the launcher of the current install folder; the outcome is ignored.
void kill_launcher();

// Why `folder` must not be emptied, or nothing when it may: it is not a plain
// absolute path, it is (also through a link) "/", the home folder, one of the
// XDG base folders or the desktop folder, it is a symbolic link, or it holds
// neither our launcher nor the package's file list.
std::optional<std::string> unsafe_install_dir_reason(const std::filesystem::path& folder);

// Why nothing may be installed into `folder`, or nothing when it may: the
// same test, except that a folder that does not exist yet or is empty
// passes too.
std::optional<std::string> unusable_install_dir_reason(const std::filesystem::path& folder);

struct InstallTarget {
  std::filesystem::path dir;
  // The folder the uninstall entry names and why it is not used, when it is not.
  std::optional<std::pair<std::filesystem::path, std::string>> passed_over;
};

// Where the package installs: the install folder the entry names when it
// is the default folder or passes unusable_install_dir_reason, else the
// default folder.
InstallTarget choose_install_dir();

// The file names the package's list in `folder` names: one plain name a line
// (no "/", not "." or ".."); other lines are skipped. Empty when there is no
// list.
std::vector<std::string> read_file_list(const std::filesystem::path& folder);

// The desktop-entry folders: the desktop (when it exists) and the
// applications folder, in that order.
std::vector<std::filesystem::path> shortcut_folders();

// A value of a desktop entry key, with the format's escapes.
std::string desktop_value(std::string_view text);
// One argument of an Exec line: in double quotes with the format's escapes.
std::string desktop_exec_arg(std::string_view arg);

// The text of a desktop entry that starts `exec` (program first) with `icon`.
std::string desktop_entry(std::string_view name, const std::vector<std::string>& exec,
                          const std::optional<std::filesystem::path>& icon,
                          std::string_view comment);

}  // namespace setup
