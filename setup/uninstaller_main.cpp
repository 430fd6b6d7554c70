// Entry point of the package's uninstaller ("uninstall /S _?=<install folder>"):
// removes the installation in place and ends when done.
#include <iostream>
#include <string>
#include <vector>

#include "platform/folders/folders.h"
#include "setup/src/package/package.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  const auto dir = setup::package::uninstall_dir_from_args(args, platform::executable_dir());
  return setup::package::uninstall(dir, std::cerr);
}
