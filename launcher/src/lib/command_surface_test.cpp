#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "launcher/src/lib/handler.h"

namespace {

// The page keeps a copy of the command surface; its command map, records and
// failure types (src/lib/surface.ts, commands.ts) are generated from that
// copy and its own tests fail when they are stale. This test keeps the copy
// true: after changing a command, an event or the failure vocabulary, run
// `scripts/refresh-surface` and commit what it wrote.
TEST(CommandSurface, PageCopyMatchesTheProgram) {
  // The build gives the source folder relative to this test's executable.
  namespace fs = std::filesystem;
  const std::string path = (fs::read_symlink("/proc/self/exe").parent_path() / TM_SOURCE_DIR /
                            "launcher/ui/src/lib/command-surface.json")
                               .lexically_normal()
                               .string();
  const std::string now = lib::command_surface().dump(2) + "\n";
  std::ifstream in(path, std::ios::binary);
  std::stringstream copy;
  copy << in.rdbuf();
  EXPECT_EQ(copy.str(), now) << "the page's copy " << path
                             << " is out of date: run scripts/refresh-surface";
}

}  // namespace
