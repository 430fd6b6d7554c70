#pragma once

// The two jobs behind the commands "install" and "uninstall". Each runs on a
// blocking thread, reports "step" events and ends with success or one Dutch
// error text for the page.

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "setup/src/common/blob.h"
#include "webshell/app_handle.h"

namespace setup {

inline constexpr std::size_t kChunkSize = 262'144;

struct InstallJobOptions {
  // The installer package, written out and started with "/S".
  Blob package;
  // The program copied into the install folder as its uninstaller; the
  // running executable when unset.
  std::optional<std::filesystem::path> self_exe;
  std::chrono::milliseconds poll = std::chrono::milliseconds(150);
};

// Where private work folders and the relaunch copy go: $XDG_RUNTIME_DIR
// when set, else the temporary folder.
std::filesystem::path private_parent_dir();

std::expected<void, std::string> run_install(const webshell::AppHandlePtr& app,
                                             const InstallJobOptions& options);

struct UninstallJobOptions {
  // Removes the launcher's entries from the Secret Service (with removeData).
  std::function<void()> clear_secrets;
};

std::expected<void, std::string> run_uninstall(const webshell::AppHandlePtr& app, bool remove_data,
                                               const UninstallJobOptions& options);

// Deletes every Secret Service item of the launcher (its "service"
// attribute); failures are ignored.
void clear_launcher_secrets(const std::string& service = "TavenMoorLauncher");

}  // namespace setup
