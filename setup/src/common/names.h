#pragma once

// Names the setup program, its installer package and the package's
// uninstaller agree on: files in the install folder, the uninstall entry and
// the desktop entries.

#include <string_view>

namespace setup {

inline constexpr std::string_view kVersion = "0.3.39";

// Files in the install folder.
inline constexpr std::string_view kLauncherExe = "tavenmoor-launcher";
inline constexpr std::string_view kExampleConfig = "launcher.example.json";
inline constexpr std::string_view kIconFile = "icon.png";
// The package's uninstaller and the list of the files the package installed.
inline constexpr std::string_view kPackageUninstaller = "uninstall";
inline constexpr std::string_view kFileList = "uninstall.list";
// The setup program's own copy, registered as the launcher's uninstaller.
inline constexpr std::string_view kSetupCopy = "TavenMoor-Uninstall";

// The setup program as it is published.
inline constexpr std::string_view kSetupProgram = "TavenMoor-Launcher-setup";

// The default install folder's name under the application-data folder.
inline constexpr std::string_view kInstallFolderName = "TavenMoor Launcher";

// The current user's uninstall entries and ours among them.
inline constexpr std::string_view kUninstallRoot =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
inline constexpr std::string_view kEntryKeyName = "TavenMoor Launcher";
inline constexpr std::string_view kDisplayName = "ZELK RP Launcher";
inline constexpr std::string_view kPublisher = "ZELK RP";

// Desktop entries. The launcher's own under its current and older names, in
// the order they are removed; the package writes the current one.
inline constexpr std::string_view kShortcutNames[] = {"TavenMoor Launcher", "ZELK RP Launcher",
                                                      "ZELK Launcher"};
inline constexpr std::string_view kShortcutName = "ZELK RP Launcher";
// The entry that starts the uninstall (in the applications folder only).
inline constexpr std::string_view kUninstallShortcutName = "ZELK RP Launcher verwijderen";

}  // namespace setup
