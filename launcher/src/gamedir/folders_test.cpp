/*
 * Checks the path helpers on two levels: tables of spellings that need no disk, and real links,
 * folders and files in a temporary root that the walk has to follow. Nearly all table rows print
 * their own path when they fail, so a new rule can be added as a new row. The disk tests also lean
 * on who may write in the temporary root and above it, because resolving a path judges that as
 * well.
 */
#include "launcher/src/gamedir/folders.h"

#include <gtest/gtest.h>

#include "testing/temp_env.h"

using testkit::write_text;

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

TEST(GameFolderPaths, PlainSpelling) {
  // For "/home/speler/x/../y/./../" the kept parts grow to home, speler, x; the first ".." drops
  // x, y comes in, "." is skipped and the last ".." drops y.
  const std::pair<const char*, const char*> cases[] = {
      {"/home/speler", "/home/speler"},
      {"/home/speler/", "/home/speler"},
      {"/home//speler///", "/home/speler"},
      {"/home/./speler/.", "/home/speler"},
      {"/home/speler/x/..", "/home/speler"},
      {"/home/speler/x/y/../..", "/home/speler"},
      {"/home/speler/x/../y/./../", "/home/speler"},
      {"/home/speler/../../../..", "/"},
      {"/..", "/"},
      {"//", "/"},
      {"/", "/"},
      {"/home/speler/...", "/home/speler/..."},  // a name, not a step up
      {"spel/../..", ".."},                      // relative stays relative
      {"../spel/./x/..", "../spel"},
      {".", ""},
      {"", ""},
  };
  for (const auto& [spelled, plain] : cases) {
    // Compared as text: path equality goes by components and would let a doubled slash pass.
    EXPECT_EQ(normalise_spelling(spelled).native(), plain) << spelled;
  }
}

// Where a path leads: links on the existing part followed (also a link whose
// target is missing), ".." where the file system takes it, the missing rest
// as spelled.
TEST(GameFolderPaths, ResolvedWhereItLeads) {
  testkit::TempEnv env;
  const fs::path r = env.root();
  fs::create_directories(r / "echt/map");
  fs::create_directory_symlink(r / "echt", r / "link");
  // A relative target counts from the folder that holds the link, here the root.
  fs::create_symlink("link", r / "link-naar-link");
  fs::create_directory_symlink(r / "echt/map", r / "diep");
  fs::create_symlink(r / "nog-niet/daar", r / "wees");  // dangling
  // Leads back to its own folder: from echt/map, ".." goes to echt and "map" down again.
  fs::create_symlink("../map", r / "echt/map/relatief");
  // Two links that name each other keep the walk going until its count of links passes 40.
  fs::create_symlink(r / "lus-b", r / "lus-a");
  fs::create_symlink(r / "lus-a", r / "lus-b");
  write_text(r / "bestand", "x");
  struct Case {
    fs::path spelled;
    fs::path real;
    fs::path deepest;
  };
  // In "link/ontbreekt/x/../y" the link leads to echt, ontbreekt is missing, and from there only
  // the spelling counts: x is added, ".." takes it away, y is added.
  const Case cases[] = {
      {r / "echt/map", r / "echt/map", r / "echt/map"},
      {r / "link/map", r / "echt/map", r / "echt/map"},
      {r / "link-naar-link/map/", r / "echt/map", r / "echt/map"},
      // ".." after a link leaves the link's target, not the link's folder.
      {r / "diep/..", r / "echt", r / "echt"},
      {r / "echt/map/relatief/nieuw", r / "echt/map/nieuw", r / "echt/map"},
      {r / "link/ontbreekt/x/../y", r / "echt/ontbreekt/y", r / "echt"},
      {r / "link/ontbreekt/../map", r / "echt/map", r / "echt/map"},
      {r / "wees/spel", r / "nog-niet/daar/spel", r},
      {r / "bestand/x", r / "bestand/x", r},
  };
  for (const Case& c : cases) {
    const ResolvedPath got = resolve_path(c.spelled);
    EXPECT_EQ(got.real, c.real) << c.spelled;
    EXPECT_EQ(got.deepest, c.deepest) << c.spelled;
    // Holds only when the temporary root and each folder above it pass the ownership rules too, by
    // owner, mode or sticky bit.
    EXPECT_FALSE(got.open_to_others) << c.spelled;
  }
  // Links that never end cannot be judged: taken as open to others.
  EXPECT_TRUE(resolve_path(r / "lus-a/spel").open_to_others);
}

TEST(GameFolderPaths, InsideOnTheFileSystem) {
  testkit::TempEnv env;
  const fs::path current = env.root() / "spel/.zelk";
  fs::create_directories(current / "mods");
  fs::create_directories(env.root() / "elders");
  fs::create_directory_symlink(current, env.root() / "alias");

  EXPECT_TRUE(lies_within(current, current));
  EXPECT_TRUE(lies_within(current / "mods", current));
  // The missing steps are put behind the resolved folder, so the spelling alone settles this one.
  EXPECT_TRUE(lies_within(current / "nog/niet/gemaakt", current));
  EXPECT_TRUE(lies_within(env.root() / "alias", current));
  EXPECT_TRUE(lies_within(env.root() / "alias/nieuw", current));
  EXPECT_TRUE(lies_within(env.root() / "elders/../spel/.zelk/x", current));
  // ".." leaves the folder even when its spelling starts inside it.
  EXPECT_FALSE(lies_within(current / "../elders/x", current));
  EXPECT_FALSE(lies_within(env.root() / "spel", current));
  EXPECT_FALSE(lies_within(env.root() / "elders", current));
  // An outer folder that does not exist has no identity, and lies_within then says no before it
  // compares anything.
  EXPECT_FALSE(lies_within(current, env.root() / "bestaat-niet"));
}

TEST(GameFolderPaths, MinecraftFolders) {
  EXPECT_TRUE(is_minecraft_folder("/home/speler/.minecraft"));
  EXPECT_TRUE(is_minecraft_folder("/home/speler/.minecraft/"));
  // The trailing "." is dropped as a component, which leaves .MineCraft as the last one.
  EXPECT_TRUE(is_minecraft_folder("/elders/.MineCraft/."));
  EXPECT_FALSE(is_minecraft_folder("/home/speler/.minecraft/zelk"));
  EXPECT_FALSE(is_minecraft_folder("/home/speler/minecraft"));
  EXPECT_FALSE(is_minecraft_folder("/"));
}

}  // namespace
}  // namespace gamedir
