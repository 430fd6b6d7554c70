/*
 * Runs the options.txt edits on real files in temporary folders and compares the results byte for
 * byte. One table pairs a file's text before with its text after switching a pack on, and separate
 * tests cover bytes that are not UTF-8 and files that cannot be read. Taking packs out is tested
 * first on single lines and then on a whole file.
 */
#include "launcher/src/launch/server_pack.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "launcher/src/gamedir/game_dir_test_support.h"
#include "testing/temp_env.h"

namespace launch {
namespace {

namespace fs = std::filesystem;
using gamedir::test_support::checked_game_dir;
using testkit::read_text;
using testkit::TempEnv;
using testkit::write_text;

TEST(SetServerPack, BeforeAndAfter) {
  struct Case {
    const char* name;
    const char* before;  // nullptr: no options.txt
    const char* pack;
    const char* after;
  };
  // In the second case "fabric" and the old server pack leave, whatever its capitals,
  // "file/other.zip" stays, "vanilla" goes in front and the new pack last; CR LF turns into LF and
  // the last line gets its missing line end. "file/Eigen.zip" lacks the server prefix, so only the
  // comparison with the new entry keeps it from being listed twice. In the escapes case a quote, a
  // backslash and a control character must survive parsing and writing, and "/" must stay
  // unescaped.
  const Case cases[] = {
      {"no file", nullptr, "rattlemoor-pack-hoog.zip",
       "resourcePacks:[\"vanilla\",\"file/rattlemoor-pack-hoog.zip\"]\n"
       "incompatibleResourcePacks:[]\n"},
      {"old server pack, fabric, vanilla missing",
       "fov:0.5\r\nresourcePacks:[\"fabric\",\"file/Rattlemoor-Pack-laag.zip\",\"file/"
       "other.zip\"]\r\n"
       "incompatibleResourcePacks:[\"file/rattlemoor-pack-normaal.zip\"]\r\nlang:nl_nl",
       "rattlemoor-pack-hoog.zip",
       "fov:0.5\n"
       "resourcePacks:[\"vanilla\",\"file/other.zip\",\"file/rattlemoor-pack-hoog.zip\"]\n"
       "incompatibleResourcePacks:[]\n"
       "lang:nl_nl\n"},
      {"vanilla in the middle, Fabric with a capital",
       "resourcePacks: [ \"Fabric\" , \"vanilla\", \"file/x.zip\" "
       "]\nincompatibleResourcePacks:[]\n",
       "rattlemoor-pack-laag.zip",
       "resourcePacks:[\"Fabric\",\"vanilla\",\"file/x.zip\",\"file/rattlemoor-pack-laag.zip\"]\n"
       "incompatibleResourcePacks:[]\n"},
      {"pack outside the prefix is not listed twice",
       "resourcePacks:[\"vanilla\",\"file/Eigen.zip\"]\nincompatibleResourcePacks:[]\n",
       "Eigen.zip",
       "resourcePacks:[\"vanilla\",\"file/Eigen.zip\"]\nincompatibleResourcePacks:[]\n"},
      {"bad lists are replaced", "resourcePacks:vanilla\nincompatibleResourcePacks:[1]\n",
       "rattlemoor-pack-laag.zip",
       "resourcePacks:[\"vanilla\",\"file/"
       "rattlemoor-pack-laag.zip\"]\nincompatibleResourcePacks:[]\n"},
      {"two lines, look-alike option, no incompatible line",
       "resourcePacksExtra:[\"file/"
       "rattlemoor-pack-a.zip\"]\nresourcePacks:[]\nresourcePacks:[\"vanilla\"]\n",
       "rattlemoor-pack-laag.zip",
       "resourcePacksExtra:[\"file/rattlemoor-pack-a.zip\"]\n"
       "resourcePacks:[\"vanilla\",\"file/rattlemoor-pack-laag.zip\"]\n"
       "resourcePacks:[\"vanilla\",\"file/rattlemoor-pack-laag.zip\"]\n"
       "incompatibleResourcePacks:[]\n"},
      {"escapes, slash kept", "resourcePacks:[\"file/a\\\"b\\\\c\\u0001/d\"]\n", "p/q.zip",
       "resourcePacks:[\"vanilla\",\"file/a\\\"b\\\\c\\u0001/d\",\"file/p/q.zip\"]\n"
       "incompatibleResourcePacks:[]\n"},
  };
  for (const Case& c : cases) {
    // A new environment for each case, so no options.txt is left over from the one before.
    TempEnv env;
    const fs::path game = env.root() / "game";
    fs::create_directories(game);
    if (c.before) write_text(game / "options.txt", c.before);
    auto r = set_server_pack(checked_game_dir(game), c.pack);
    ASSERT_TRUE(r) << c.name << ": " << r.error();
    EXPECT_EQ(read_text(game / "options.txt"), c.after) << c.name;
  }
}

TEST(SetServerPack, KeepsBytesThatAreNotUtf8) {
  TempEnv env;
  const fs::path game = env.root() / "game";
  // These two bytes cannot follow "caf" in valid UTF-8. A JSON writer or a text conversion applied
  // to the whole file would fail on them or replace them; only the list lines may go that way.
  const std::string other = "lastServer:caf\xe9\xff\n";
  write_text(game / "options.txt", other + "resourcePacks:[]\n");
  ASSERT_TRUE(set_server_pack(checked_game_dir(game), "rattlemoor-pack-laag.zip"));
  EXPECT_EQ(read_text(game / "options.txt"),
            other +
                "resourcePacks:[\"vanilla\",\"file/rattlemoor-pack-laag.zip\"]\n"
                "incompatibleResourcePacks:[]\n");
}

TEST(SetServerPack, Failures) {
  TempEnv env;
  const fs::path game = env.root() / "game";
  // An options.txt that exists but cannot be read is never treated as empty.
  if (::geteuid() != 0) {
    // Root reads a file whatever its mode is, so the refusal can be provoked only as another user.
    write_text(game / "options.txt", "fov:0.5\n");
    fs::permissions(game / "options.txt", fs::perms::none);
    auto unreadable = set_server_pack(checked_game_dir(game), "p.zip");
    ASSERT_FALSE(unreadable);
    EXPECT_EQ(unreadable.error().text(),
              "options.txt: geen toegang (rechten ontbreken) (os error 13)");
    // Reading is allowed again so that the test can look inside: the old text must still be there,
    // as the failed read has to end the call before anything is written.
    fs::permissions(game / "options.txt", fs::perms::owner_read);
    EXPECT_EQ(read_text(game / "options.txt"), "fov:0.5\n");
  }
  // A folder where the file should be cannot be read either.
  fs::create_directories(env.root() / "dir/options.txt");
  auto folder = set_server_pack(checked_game_dir(env.root() / "dir"), "p.zip");
  ASSERT_FALSE(folder);
  // On Linux 21 is EISDIR, as 13 above is EACCES. The lead "options.txt: " tells the player which
  // file the message is about.
  EXPECT_EQ(folder.error().text(), "options.txt: is een map (os error 21)");
}

TEST(StripServerPack, Lines) {
  struct Case {
    const char* in;
    const char* out;
  };
  // A list that can be read is written anew in compact form even if no pack leaves it, as
  // "resourcePacks: [ "vanilla" ]" shows, while a malformed one keeps its exact text. "fabric"
  // stays here, unlike in set_server_pack. In the last case the server prefix stands in the
  // option's name and not in a list, so the line is not touched.
  const Case cases[] = {
      {"fov:0.5", "fov:0.5"},
      {"no colon", "no colon"},
      {"resourcePacks:[\"fabric\",\"file/RATTLEMOOR-pack-x.zip\",\"vanilla\"]",
       "resourcePacks:[\"fabric\",\"vanilla\"]"},
      {"resourcePacks: [ \"vanilla\" ]", "resourcePacks:[\"vanilla\"]"},
      {"incompatibleResourcePacks:[\"file/rattlemoor-pack-normaal.zip\"]",
       "incompatibleResourcePacks:[]"},
      {"resourcePacks:[\"a\",1]", "resourcePacks:[\"a\",1]"},
      {"resourcePacks:broken", "resourcePacks:broken"},
      {"resourcePacksExtra:[\"file/rattlemoor-pack-x.zip\"]",
       "resourcePacksExtra:[\"file/rattlemoor-pack-x.zip\"]"},
      {"file/rattlemoor-pack:[]", "file/rattlemoor-pack:[]"},
  };
  for (const Case& c : cases) EXPECT_EQ(strip_server_pack(c.in), c.out) << c.in;
}

TEST(StripServerPacks, WholeFile) {
  TempEnv env;
  const paths::GameDir game = checked_game_dir(env.root() / "game");
  EXPECT_TRUE(strip_server_packs(game));  // no file: nothing happens
  EXPECT_FALSE(fs::exists(env.root() / "game/options.txt"));
  // One file for three rules: the byte 0xff is kept, CR LF becomes LF, and the last line, which
  // has no line end, gets one.
  write_text(env.root() / "game/options.txt",
             "a:\xff\r\nresourcePacks:[\"vanilla\",\"file/rattlemoor-pack-hoog.zip\"]\r\nb:1");
  ASSERT_TRUE(strip_server_packs(game));
  EXPECT_EQ(read_text(env.root() / "game/options.txt"),
            "a:\xff\nresourcePacks:[\"vanilla\"]\nb:1\n");
}

}  // namespace
}  // namespace launch
