/*
 * Pins down the extra-mods file from three sides: the exact text written and the forms accepted
 * when reading, what loading and saving do to files on disk, and the rules for jar names and
 * digests. The text tests work on strings alone, while the others build real files and links in a
 * temporary environment. The load and save test is one long sequence in which each step relies on
 * the files the previous one left behind, so its blocks cannot be reordered.
 */
#include "launcher/src/extramods/extra_mods.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/crypto/crypto.h"
#include "launcher/src/gamedir/game_dir_test_support.h"
#include "launcher/src/paths/paths.h"
#include "testing/temp_env.h"

namespace fs = std::filesystem;
using extramods::ExtraMods;
using extramods::InstalledMod;
using testkit::read_text;
using testkit::write_text;

namespace {

// Has a value for each case the writer must get right: a non-ASCII letter that stays unescaped, an
// empty sha1 that stays "" beside an iconUrl that becomes null, and a filled requiredBy list.
InstalledMod sample_mod() {
  return InstalledMod{
      .project_id = "AANobbMI",
      .slug = "sodium",
      .title = "Sodium é",
      .version_id = "v1",
      .version_number = "0.5.8",
      .file_name = "sodium.jar",
      .sha512 = "ab",
      .sha1 = "",
      .enabled = true,
      .icon_url = std::nullopt,
      .required_by = {"Iris"},
      .source = "afhankelijkheid",
  };
}

}  // namespace

// Compares whole texts, so a change in key order, indentation or the writing of null shows up
// here.
TEST(ExtraModsFile, ExactPrettyAndCompactForms) {
  ExtraMods empty;
  EXPECT_EQ(extramods::extra_mods_file_text(empty),
            "{\n  \"mods\": [],\n  \"shaderPack\": null,\n  \"shaderFile\": null\n}");

  ExtraMods r{.mods = {sample_mod()}, .shader_pack = "P", .shader_file = std::nullopt};
  EXPECT_EQ(extramods::extra_mods_file_text(r),
            "{\n"
            "  \"mods\": [\n"
            "    {\n"
            "      \"projectId\": \"AANobbMI\",\n"
            "      \"slug\": \"sodium\",\n"
            "      \"title\": \"Sodium é\",\n"
            "      \"versionId\": \"v1\",\n"
            "      \"versionNumber\": \"0.5.8\",\n"
            "      \"fileName\": \"sodium.jar\",\n"
            "      \"sha512\": \"ab\",\n"
            "      \"sha1\": \"\",\n"
            "      \"enabled\": true,\n"
            "      \"iconUrl\": null,\n"
            "      \"requiredBy\": [\n"
            "        \"Iris\"\n"
            "      ],\n"
            "      \"source\": \"afhankelijkheid\"\n"
            "    }\n"
            "  ],\n"
            "  \"shaderPack\": \"P\",\n"
            "  \"shaderFile\": null\n"
            "}");
  EXPECT_EQ(extramods::write_installed_mods(r.mods),
            R"([{"projectId":"AANobbMI","slug":"sodium","title":"Sodium é","versionId":"v1",)"
            R"("versionNumber":"0.5.8","fileName":"sodium.jar","sha512":"ab","sha1":"",)"
            R"("enabled":true,"iconUrl":null,"requiredBy":["Iris"],"source":"afhankelijkheid"}])");
  EXPECT_EQ(extramods::write_installed_mods({}), "[]");

  // The round trip compares every field through the defaulted operator==, so a field missing from
  // the table would come back as its default and fail if the sample gives it another value.
  auto back = extramods::read_extra_mods(extramods::extra_mods_file_text(r));
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(*back, r);
}

TEST(ExtraModsFile, LenientForms) {
  // Array forms at both levels; missing values take defaults.
  auto arr = extramods::read_extra_mods(R"([[["id1", "s", "T"]]])");
  ASSERT_TRUE(arr) << arr.error().text();
  // The outermost array is the ExtraMods record, its first value is the list of mods, and the
  // innermost array is one mod with three of its twelve values.
  ASSERT_EQ(arr->mods.size(), 1u);
  EXPECT_EQ(arr->mods[0].project_id, "id1");
  EXPECT_EQ(arr->mods[0].title, "T");
  EXPECT_FALSE(arr->mods[0].enabled);
  EXPECT_FALSE(arr->shader_pack);

  // Unknown keys skipped, missing "enabled" and "requiredBy" default.
  auto obj = extramods::read_extra_mods(
      R"({"extra": {"x": 1}, "mods": [{"projectId": "a", "other": null}], "shaderFile": "f.zip"})");
  ASSERT_TRUE(obj) << obj.error().text();
  EXPECT_FALSE(obj->mods[0].enabled);
  EXPECT_TRUE(obj->mods[0].required_by.empty());
  EXPECT_EQ(obj->shader_file, "f.zip");

  // In order: null for fields that are not optional, text for a bool, null for the list, a
  // repeated key, a fourth value for a record of three fields, a byte order mark, a byte that is
  // not UTF-8, empty text, a bare number, and text after the end.
  const char* refused[] = {
      R"({"mods": [{"sha1": null}]})",
      R"({"mods": [{"requiredBy": null}]})",
      R"({"mods": [{"enabled": "true"}]})",
      R"({"mods": null})",
      R"({"mods": [], "mods": []})",
      R"([[], null, null, "vierde"])",
      "\xEF\xBB\xBF{\"mods\": []}",
      "{\"mods\": [{\"title\": \"\xFF\"}]}",
      "",
      "3",
      R"({"mods": []} x)",
  };
  for (const char* text : refused) EXPECT_FALSE(extramods::read_extra_mods(text)) << text;
}

TEST(ExtraModsFile, LoadNeverFailsAndSaveKeepsADamagedFile) {
  testkit::TempEnv env;
  const paths::GameDir game = gamedir::test_support::checked_game_dir(env.root() / "game");
  EXPECT_EQ(extramods::load_extra_mods(game), ExtraMods{});

  // Well-formed JSON that still does not fit the record, since sha1 may not be null; damage is
  // judged by the codec, not by syntax alone.
  const std::string damaged = R"({"mods": [{"projectId": "a", "sha1": null}]})";
  write_text(extramods::extra_mods_path(game).path(), damaged);
  EXPECT_EQ(extramods::load_extra_mods(game), ExtraMods{});
  EXPECT_EQ(read_text(extramods::extra_mods_path(game).path()),
            damaged);  // reading touches nothing

  ExtraMods r{.mods = {sample_mod()}};
  // The save finds the damaged file, moves it to the first free name and then writes `r` in its
  // place.
  ASSERT_TRUE(extramods::save_extra_mods(game, r));
  EXPECT_EQ(read_text(env.root() / "game/mods-extra" / "extra-mods.json.bad"), damaged);
  EXPECT_EQ(extramods::load_extra_mods(game), r);

  // A good file is simply replaced; the kept copy stays as it was.
  r.mods[0].enabled = false;
  // The file now reads, so it is not kept and no second .bad copy is made.
  ASSERT_TRUE(extramods::save_extra_mods(game, r));
  EXPECT_EQ(extramods::load_extra_mods(game), r);
  EXPECT_EQ(read_text(env.root() / "game/mods-extra" / "extra-mods.json.bad"), damaged);

  // Later damaged files are each kept beside the first, never over it.
  for (const char* name : {"extra-mods.json.bad.2", "extra-mods.json.bad.3"}) {
    // Each text contains the name it should end up under, so the reads below prove which copy went
    // where. With .bad taken, the first round lands on .bad.2 and the second on .bad.3.
    write_text(extramods::extra_mods_path(game).path(), std::string("kapot: ") + name);
    ASSERT_TRUE(extramods::save_extra_mods(game, r));
    EXPECT_EQ(read_text(env.root() / "game/mods-extra" / name), std::string("kapot: ") + name);
    EXPECT_NE(read_text(paths::logs_dir() / "launcher.log")
                  .find(std::string("extra-mods.json was beschadigd en is bewaard als ") + name),
              std::string::npos);
  }
  // The oldest copy is checked again after the later rounds, which had to pass over its name.
  EXPECT_EQ(read_text(env.root() / "game/mods-extra" / "extra-mods.json.bad"), damaged);
  EXPECT_EQ(extramods::load_extra_mods(game), r);

  // A fresh folder: mods-extra and the file are created.
  const paths::GameDir fresh = gamedir::test_support::checked_game_dir(env.root() / "fresh");
  // Neither the folder nor the file exists yet, so this covers the path on which there is nothing
  // to keep.
  ASSERT_TRUE(extramods::save_extra_mods(fresh, ExtraMods{}));
  EXPECT_EQ(read_text(extramods::extra_mods_path(fresh).path()),
            "{\n  \"mods\": [],\n  \"shaderPack\": null,\n  \"shaderFile\": null\n}");

  // mods-extra cannot be made: a file in its place is refused.
  write_text(env.root() / "blocked/mods-extra", "a file");
  auto failed = extramods::save_extra_mods(
      gamedir::test_support::checked_game_dir(env.root() / "blocked"), ExtraMods{});
  ASSERT_FALSE(failed);
  // Compares the whole error, so the refusal must name mods-extra itself and not the file that
  // would have been written inside it.
  EXPECT_EQ(failed.error(), base::not_a_folder_error(env.root() / "blocked/mods-extra"));
}

TEST(ExtraModsFile, FileNamesAndDigests) {
  struct Case {
    std::string name;
    bool ok;
  };
  // ".jar" is the shortest name allowed, exactly four bytes. The name with a NUL is given its
  // length of 7, as a plain literal would end at the NUL and leave just "a".
  const Case cases[] = {
      {"sodium-0.5.jar", true}, {".jar", true},
      {"a.JAR", false},         {"a.jar.zip", false},
      {"sub/a.jar", false},     {"sub\\a.jar", false},
      {"jar", false},           {"", false},
      {"a\nb.jar", false},      {std::string("a\0b.jar", 7), false},
      {"a\x7f.jar", false},     {"é.jar", true},
  };
  for (const auto& c : cases) EXPECT_EQ(extramods::is_valid_mod_file_name(c.name), c.ok) << c.name;

  testkit::TempEnv env;
  const fs::path game = env.root() / "game";
  write_text(game / "empty", "");
  write_text(game / "elders/a.jar", "jar");
  // Both links lead to places inside the game folder, so their refusal below comes from being
  // links and not from where they point.
  fs::create_symlink(game / "elders/a.jar", game / "link.jar");
  fs::create_directory_symlink(game / "elders", game / "linked");
  const paths::GameDir root = gamedir::test_support::checked_game_dir(game);
  // A limit of 0 still admits an empty file, since the limit is the largest size allowed.
  EXPECT_EQ(extramods::file_sha512_hex(root / "empty", 0), crypto::sha512_hex(""));
  EXPECT_EQ(extramods::file_sha512_hex(root / "elders/a.jar", 3), crypto::sha512_hex("jar"));
  // Missing, a folder, past the cap, a link at the name or on the way: none.
  for (const char* name : {"missing", "elders", "link.jar", "linked/a.jar"})
    EXPECT_EQ(extramods::file_sha512_hex(root / name, 100), std::nullopt) << name;
  // The same three-byte file that gave a digest with a limit of 3 gives none with 2; no digest of
  // a shortened read comes back.
  EXPECT_EQ(extramods::file_sha512_hex(root / "elders/a.jar", 2), std::nullopt);
}
