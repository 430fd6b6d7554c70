#pragma once

// The setup program's start: the mode, the hand-over of an uninstall to a
// temporary copy of the program, then the window and its event loop.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "setup/src/common/blob.h"
#include "webshell/core/assets.h"

namespace setup {

inline constexpr int kFatalExitCode = 101;
inline constexpr std::string_view kTempCopyPrefix = "tavenmoor-uninstall-";

// Whether this start should hand the uninstall over to a temporary copy:
// uninstall mode, no "--from-temp", no preview value, and the executable
// lies inside `install_dir`.
bool wants_relaunch(const std::vector<std::string>& args,
                    const std::optional<std::filesystem::path>& exe,
                    const std::filesystem::path& install_dir);

// Copies `exe` into a fresh private folder and starts the copy with
// "--uninstall" "--from-temp". False when any of it fails.
bool relaunch_from_temp_copy(const std::filesystem::path& exe);

// Removes this program's file and its private folder when it is such a
// temporary copy; anything else is left alone.
void remove_temp_copy(const std::filesystem::path& exe);

struct SetupResources {
  const webshell::AssetTable* assets = nullptr;
  Blob package;
  Blob icon_png;
};

// The whole start; ends the process with its exit code.
[[noreturn]] void run_setup(std::vector<std::string> args, const SetupResources& resources);

}  // namespace setup
