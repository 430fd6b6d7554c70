#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "launcher/src/lib/handler.h"

namespace {

// The page keeps a copy of the command surface; its command map
// (src/lib/commands.ts) is generated from that copy and its own tests fail
// when the map is stale. This test keeps the copy true: after changing a
// command or an event, run it with TM_WRITE_COMMAND_SURFACE=1 to rewrite the
// copy, then `node scripts/gen-commands.mjs`, and commit both.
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
