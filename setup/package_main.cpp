// Entry point of the launcher's installer package: installs the files it
// carries into the install folder for "/S" (silent) or "/P /R" (passive, then
// start the launcher); it never asks anything. "--help" prints the usage;
// any other command line installs nothing.
#include <atomic>
#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "setup/src/common/blob.h"
#include "setup/src/common/names.h"
#include "setup/src/package/package.h"

setup::Blob setup_blob_launcher();
setup::Blob setup_blob_example_config();
setup::Blob setup_blob_icon();
setup::Blob setup_blob_uninstaller();

namespace {
std::atomic<bool> g_cancel{false};
extern "C" void on_cancel(int) { g_cancel.store(true); }
}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  std::signal(SIGINT, on_cancel);
  std::signal(SIGTERM, on_cancel);
  std::signal(SIGHUP, on_cancel);

  setup::package::InstallOptions options;
  options.files = {
      {setup::kLauncherExe, setup_blob_launcher().bytes, 0755},
      {setup::kExampleConfig, setup_blob_example_config().bytes, 0644},
      {setup::kIconFile, setup_blob_icon().bytes, 0644},
      {setup::kPackageUninstaller, setup_blob_uninstaller().bytes, 0755},
  };
  options.cancel = &g_cancel;
  return setup::package::run_package(args, std::move(options), std::cout, std::cerr);
}
