#pragma once

// The launcher's installer package and its uninstaller, as plain functions
// the two small programs call (and tests call directly).
//
// The package writes the files it carries into the install folder (each to a
// temporary name, then renamed into place), the list of what it installed,
// the uninstall entry and the desktop entries. The uninstaller removes what
// that list names, the desktop entries and the entry, in place.

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace setup::package {

// Exit codes of both programs.
inline constexpr int kInstalled = 0;
inline constexpr int kCancelled = 1;
inline constexpr int kLauncherBusy = 2;  // a running launcher could not be stopped
inline constexpr int kFailed = 3;

struct PayloadFile {
  std::string_view name;  // a plain file name in the install folder
  std::span<const std::uint8_t> bytes;
  mode_t mode = 0644;
};

struct InstallOptions {
  std::vector<PayloadFile> files;
  // Passive mode: start the launcher again when done.
  bool restart_launcher = false;
  // Set from a signal handler: the install stops before the next file.
  const std::atomic<bool>* cancel = nullptr;
};

// What the package's command line asks for. Only "/S" (silent: what the
// setup passes) and "/P /R" in that order (passive, then start the launcher:
// what the self-updater passes) install; neither asks anything. "--help" asks
// for the usage; anything else, no switch at all included and the pair
// reversed, is refused.
enum class PackageRun { install, help, refused };
struct PackageArgs {
  PackageRun run = PackageRun::refused;
  bool restart = false;
};
// `args` starts with the program's own name.
PackageArgs parse_package_args(const std::vector<std::string>& args);

// The package's usage, in Dutch.
std::string package_usage();

// The package program: installs for "/S" and "/P /R" (install's exit code),
// prints the usage to `out` for "--help" (0) and refuses anything else with
// the usage on `err` (kFailed), installing nothing.
int run_package(const std::vector<std::string>& args, InstallOptions options, std::ostream& out,
                std::ostream& err);

// Installs into choose_install_dir(). Messages go to `err`. Returns one of
// the exit codes above.
int install(const InstallOptions& options, std::ostream& err);

// The uninstaller's folder: the value of "_?=<dir>", else `own_dir`.
std::filesystem::path uninstall_dir_from_args(const std::vector<std::string>& args,
                                              const std::filesystem::path& own_dir);

// Removes the installation in `dir`. kInstalled (0) on success.
int uninstall(const std::filesystem::path& dir, std::ostream& err);

}  // namespace setup::package
