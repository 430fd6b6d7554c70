#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "launcher/src/lib/handler.h"

namespace {

// The page keeps a copy of the command surface; its own tests check the
// page's command and event maps and its fake bridge against that copy. This
// test keeps the copy true: after changing a command, run it with
// TM_WRITE_COMMAND_SURFACE=1 to rewrite the copy, and commit it.
TEST(CommandSurface, PageCopyMatchesTheProgram) {
  // The build gives the source folder relative to this test's executable.
  namespace fs = std::filesystem;
  const std::string path = (fs::read_symlink("/proc/self/exe").parent_path() / TM_SOURCE_DIR /
                            "launcher/ui/src/lib/command-surface.json")
                               .lexically_normal()
                               .string();
  const std::string now = lib::command_surface().dump(2) + "\n";
  if (std::getenv("TM_WRITE_COMMAND_SURFACE")) {
    std::ofstream(path, std::ios::binary) << now;
  }
  std::ifstream in(path, std::ios::binary);
  std::stringstream copy;
  copy << in.rdbuf();
  EXPECT_EQ(copy.str(), now) << "the page's copy " << path
                             << " is out of date: rerun this test with TM_WRITE_COMMAND_SURFACE=1";
}

}  // namespace
