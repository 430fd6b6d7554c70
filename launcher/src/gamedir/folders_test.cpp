#include "launcher/src/gamedir/folders.h"

#include <gtest/gtest.h>

#include "testing/temp_env.h"

namespace gamedir {
namespace {

namespace fs = std::filesystem;

TEST(GameFolderPaths, SpellingByComponents) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
    bool a_within_b;
  };
  const Case cases[] = {
      {"/spel/.zelk", "/spel/.zelk", true, true},
      {"/spel//./.zelk/", "/spel/.zelk", true, true},
      {"/spel/.ZELK", "/spel/.zelk", false, false},       // letter case counts
      {"/spel/x/../.zelk", "/spel/.zelk", false, false},  // ".." is a component
      {"/spel/.zelk/mods", "/spel/.zelk", false, true},
      {"/spel/.zelk2", "/spel/.zelk", false, false},  // a sibling, not inside
      {"spel/.zelk", "/spel/.zelk", false, false},    // relative differs from absolute
      {"/", "/", true, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(same_path(c.a, c.b), c.same) << c.a << " " << c.b;
    EXPECT_EQ(lexically_within(c.a, c.b), c.a_within_b) << c.a << " " << c.b;
  }
}

TEST(GameFolderPaths, InsideOnTheFileSystem) {
  testkit::TempEnv env;
  const fs::path current = env.root() / "spel/.zelk";
  fs::create_directories(current / "mods");
  fs::create_directories(env.root() / "elders");
  fs::create_directory_symlink(current, env.root() / "alias");

  EXPECT_TRUE(lies_within(current, current));
  EXPECT_TRUE(lies_within(current / "mods", current));
  EXPECT_TRUE(lies_within(current / "nog/niet/gemaakt", current));
  EXPECT_TRUE(lies_within(env.root() / "alias", current));
  EXPECT_TRUE(lies_within(env.root() / "alias/nieuw", current));
  EXPECT_TRUE(lies_within(env.root() / "elders/../spel/.zelk/x", current));
  // ".." leaves the folder even when its spelling starts inside it.
  EXPECT_FALSE(lies_within(current / "../elders/x", current));
  EXPECT_FALSE(lies_within(env.root() / "spel", current));
  EXPECT_FALSE(lies_within(env.root() / "elders", current));
  EXPECT_FALSE(lies_within(current, env.root() / "bestaat-niet"));
}

TEST(GameFolderPaths, MinecraftFolders) {
  EXPECT_TRUE(is_minecraft_folder("/home/speler/.minecraft"));
  EXPECT_TRUE(is_minecraft_folder("/home/speler/.minecraft/"));
  EXPECT_TRUE(is_minecraft_folder("/elders/.MineCraft/."));
  EXPECT_FALSE(is_minecraft_folder("/home/speler/.minecraft/zelk"));
  EXPECT_FALSE(is_minecraft_folder("/home/speler/minecraft"));
  EXPECT_FALSE(is_minecraft_folder("/"));
}

}  // namespace
}  // namespace gamedir
