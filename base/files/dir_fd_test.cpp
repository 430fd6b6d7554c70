#include "base/files/dir_fd.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/hostile.h"
#include "testing/temp_env.h"

namespace {

namespace fs = std::filesystem;
using testkit::Canaries;
using testkit::Hostile;
using testkit::read_text;
using testkit::TempEnv;
using testkit::write_text;

std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& part : parts) out += (out.empty() ? "" : "/") + part;
  return out;
}

// The walk sees each hostile entry as an entry of its own and never enters
// it; a delete through it is refused, a delete of it removes only itself.
TEST(DirFd, WalkAndRemoveNeverGoThroughHostileEntries) {
  for (Hostile kind : testkit::kEveryHostile) {
    SCOPED_TRACE(testkit::name_of(kind));
    TempEnv env;
    const Canaries canaries(env.root() / "outside", 10);
    const fs::path root = env.root() / "tree";
    write_text(root / "a.txt", "a");
    write_text(root / "sub/b.txt", "b");
    testkit::make_hostile(root / "sub/hostile", kind, canaries);
    const base::UniqueFd fd = base::open_folder(root);
    ASSERT_TRUE(fd.valid());

    std::vector<std::string> seen;
    testkit::run_bounded([&] {
      base::for_each_file_below(fd.get(),
                                [&](const std::vector<std::string>& parts, const struct stat&) {
                                  seen.push_back(joined(parts));
                                });
    });
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{"a.txt", "sub/b.txt", "sub/hostile"}));

    const std::vector<std::string> through = {"sub", "hostile", "canary-1.jar"};
    EXPECT_FALSE(base::remove_file_below(fd.get(), through));
    EXPECT_TRUE(canaries.untouched());
    const std::vector<std::string> itself = {"sub", "hostile"};
    EXPECT_TRUE(base::remove_file_below(fd.get(), itself));
    EXPECT_FALSE(fs::exists(fs::symlink_status(root / "sub/hostile")));
    EXPECT_TRUE(canaries.untouched());
    const std::vector<std::string> folder = {"sub"};
    EXPECT_FALSE(base::remove_file_below(fd.get(), folder));
    EXPECT_EQ(read_text(root / "sub/b.txt"), "b");
  }
}

// A folder swapped for a link between the walk and the delete (the same
// names lie beyond the link) does not redirect the delete.
TEST(DirFd, FolderSwappedForALinkAfterTheWalk) {
  TempEnv env;
  const Canaries canaries(env.root() / "outside", 10);
  const fs::path root = env.root() / "tree";
  write_text(root / "deeper/canary-2.txt", "ours");
  const base::UniqueFd fd = base::open_folder(root);
  std::vector<std::vector<std::string>> found;
  base::for_each_file_below(fd.get(), [&](const std::vector<std::string>& parts,
                                          const struct stat&) { found.push_back(parts); });
  ASSERT_EQ(found.size(), 1u);
  fs::remove_all(root / "deeper");
  fs::create_directory_symlink(canaries.folder() / "deeper", root / "deeper");
  EXPECT_FALSE(base::remove_file_below(fd.get(), found.front()));
  EXPECT_TRUE(canaries.untouched());
}

TEST(DirFd, OpenFolderAtFollowsALinkOnlyWhenAsked) {
  TempEnv env;
  write_text(env.root() / "elsewhere/mods/a.jar", "a");
  fs::create_directories(env.root() / "game");
  fs::create_directory_symlink(env.root() / "elsewhere/mods", env.root() / "game/mods");
  const base::UniqueFd game = base::open_folder(env.root() / "game");
  EXPECT_FALSE(base::open_folder_at(game.get(), "mods").valid());
  const base::UniqueFd mods = base::open_folder_at(game.get(), "mods", base::LinkStep::follow);
  ASSERT_TRUE(mods.valid());
  EXPECT_EQ(base::folder_names(mods.get()), (std::vector<std::string>{"a.jar"}));
  EXPECT_FALSE(base::folder_names(-1).has_value());
}

TEST(DirFd, ReadRegularFileAtRefusesAllButAFileOfItsSize) {
  TempEnv env;
  const Canaries canaries(env.root() / "outside", 10);
  const fs::path dir = env.root() / "d";
  write_text(dir / "list.json", "[]");
  for (Hostile kind : testkit::kEveryHostile)
    testkit::make_hostile(dir / testkit::name_of(kind), kind, canaries);
  fs::create_directories(dir / "folder");
  const base::UniqueFd fd = base::open_folder(dir);
  EXPECT_EQ(base::read_regular_file_at(fd.get(), "list.json", 2), "[]");
  EXPECT_EQ(base::read_regular_file_at(fd.get(), "list.json", 1), std::unexpected(EFBIG));
  EXPECT_EQ(base::read_regular_file_at(fd.get(), "missing", 10), std::unexpected(ENOENT));
  const std::pair<std::string, int> refused[] = {{"link to a folder outside", ELOOP},
                                                 {"dangling link", ELOOP},
                                                 {"link to /dev/zero", ELOOP},
                                                 {"FIFO", EINVAL},
                                                 {"folder", EISDIR}};
  for (const auto& [name, err] : refused) {
    testkit::run_bounded([&] {
      EXPECT_EQ(base::read_regular_file_at(fd.get(), name, 1 << 20), std::unexpected(err)) << name;
    });
  }
}

}  // namespace
