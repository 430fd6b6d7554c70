#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

// Where the user's folders are on this system (XDG base directories).
// Nothing here creates a folder; every call reads the environment afresh.
namespace platform {

// The per-user application-data folder: $XDG_DATA_HOME, else
// $HOME/.local/share. nullopt when neither gives an absolute path.
std::optional<std::filesystem::path> find_roaming_app_data_dir();

// As above, but "." (the working folder) when it cannot be found.
std::filesystem::path roaming_app_data_dir();

// The folder per-user programs are installed under; the same folder as the
// application data on this system.
std::optional<std::filesystem::path> find_local_app_data_dir();

// $TMPDIR when set (and not empty), else "/tmp".
std::filesystem::path temp_dir();

// The running executable's path (/proc/self/exe), nullopt when unreadable.
// After the program file was deleted or replaced, still its path (without
// the kernel's " (deleted)").
std::optional<std::filesystem::path> executable_path();

// The folder of the running executable; "." when its path cannot be read
// or has no parent.
std::filesystem::path executable_dir();

// The home folder: $HOME when it is an absolute path.
std::optional<std::filesystem::path> home_dir();

// The user's desktop folder: XDG_DESKTOP_DIR of user-dirs.dirs under
// $XDG_CONFIG_HOME (default $HOME/.config), else $HOME/Desktop. Only when
// that folder exists.
std::optional<std::filesystem::path> desktop_dir();

// Where desktop entries of installed programs go: the application-data
// folder + "applications". nullopt when the data folder cannot be found.
std::optional<std::filesystem::path> applications_dir();

// The user's folders that hold far more than one program's files: the home
// folder, the XDG base folders for data, configuration, cache and state (as
// set, and their defaults below the home folder), ~/.local/bin, the desktop
// and the applications folder; those that can be found. No program takes
// one of them, or a folder holding one, as a folder of its own to fill, move
// or empty.
std::vector<std::filesystem::path> personal_folders();

// The folders the system keeps for passing files and empties on its own:
// the session's runtime folder ($XDG_RUNTIME_DIR), the temporary folder
// ($TMPDIR) and /tmp; those that are set to absolute paths. The same rule
// holds for them.
std::vector<std::filesystem::path> temporary_folders();

// The system's own folders and the folders every local user shares: /etc,
// /usr, /proc, /sys, /dev, /run, /dev/shm and /var/tmp. The same rule holds
// for them.
std::vector<std::filesystem::path> system_folders();

// The Flatpak app of the official Minecraft Launcher (its store edition here).
inline constexpr std::string_view kMinecraftFlatpakApp = "com.mojang.Minecraft";

// The folders the official Minecraft Launcher keeps its own files in, where
// the Windows program has %APPDATA%\.minecraft: $HOME/.minecraft, and its
// Flatpak app's own $HOME/.var/app/<kMinecraftFlatpakApp>/.minecraft; none
// when HOME is not an absolute path. No other program fills, moves or
// empties them.
std::optional<std::filesystem::path> minecraft_launcher_folder();
std::optional<std::filesystem::path> minecraft_flatpak_folder();

}  // namespace platform
