/*
 * Runs the profile and accounts code against real files in temporary folders. The write tests
 * compare whole texts, modes and backups, because the official launcher's own data must survive
 * beside our entry. Failures are provoked by putting a folder or a file where the code wants to
 * write, which works whatever user runs the tests. A fake clock fixes the times wherever they are
 * compared. The last tests feed the accounts reader odd documents and expect either a normalized
 * id or nothing.
 */
#include "launcher/src/official/official_profiles.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/crypto/crypto.h"
#include "launcher/src/launch/command_line.h"
#include "testing/eventually.h"
#include "testing/fake_clock.h"
#include "testing/mode_watch.h"
#include "testing/temp_env.h"

namespace official {
namespace {

namespace fs = std::filesystem;
using base::json::Value;
using testkit::FakeClock;
using testkit::read_text;
using testkit::TempEnv;
using testkit::write_text;

constexpr std::int64_t kMarch7 = 1'772'874'302'000;  // 2026-03-07T09:05:02Z

// Has no window, so a write with it must leave no "resolution" behind.
OfficialProfile sample_profile(const fs::path& game) {
  return {.game_dir = game, .version_id = "fabric-loader-0.16.9-1.21.4", .ram_mb = 4096};
}

// Parses with Value::parse instead of base::json::parse, the reader that the tested code uses.
Value read_json(const fs::path& p) { return Value::parse(read_text(p)); }

// A missing file gives 0, which matches none of the modes expected below.
unsigned mode_of(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The store files lie under the Flatpak app's own home, with other names than the classic ones.
TEST(OfficialFiles, PlacesUnderHome) {
  TempEnv env;
  EXPECT_EQ(*profiles_file(), env.home() / ".minecraft/launcher_profiles.json");
  EXPECT_EQ(*accounts_file(), env.home() / ".minecraft/launcher_accounts.json");
  EXPECT_EQ(*store_profiles_file(),
            env.home() /
                ".var/app/com.mojang.Minecraft/.minecraft/launcher_profiles_microsoft_store.json");
  EXPECT_EQ(*store_accounts_file(),
            env.home() /
                ".var/app/com.mojang.Minecraft/.minecraft/launcher_accounts_microsoft_store.json");
  // A relative HOME would make the files depend on the working folder, so both launchers must
  // answer with no path.
  env.set("HOME", "relative");
  EXPECT_FALSE(profiles_file());
  EXPECT_FALSE(store_accounts_file());
}

TEST(ProfileIcon, OurOwn128PixelPng) {
  const std::string url = profile_icon_data_url();
  ASSERT_TRUE(url.starts_with("data:image/png;base64,"));
  // 22 is the length of "data:image/png;base64,", so decoding starts at the first base64
  // character.
  auto png = crypto::base64_decode(url.substr(22), crypto::Base64::Standard);
  ASSERT_TRUE(png);
  // A PNG has 8 signature bytes, then the first chunk's length and type of 4 bytes each. Width and
  // height follow at offsets 16 and 20 and end at 24.
  ASSERT_GT(png->size(), 24u);
  EXPECT_EQ(png->substr(0, 8), "\x89PNG\r\n\x1a\n");
  // Both numbers are big-endian, so 00 00 00 80 is 128. The length 8 is given because the literal
  // starts with a NUL.
  EXPECT_EQ(png->substr(16, 8), std::string("\0\0\0\x80\0\0\0\x80", 8));  // IHDR 128 x 128
}

TEST(ProfileTime, Format) {
  // The extra 999 ms must vanish, neither rounding the second up nor showing in the text.
  EXPECT_EQ(profile_time_text(FakeClock(kMarch7 + 999)), "2026-03-07T09:05:02.000Z");
  // One millisecond before 1970 is held at the epoch.
  EXPECT_EQ(profile_time_text(FakeClock(-1)), "1970-01-01T00:00:00.000Z");
}

// Pins the full text of a file made from nothing, including the "settings" and "version" it starts
// with. The .minecraft folder is left for the write to create, and the space in the game folder's
// name must come through unchanged.
TEST(WriteOfficialProfile, NewFileInANewFolder) {
  TempEnv env;
  const fs::path file = *profiles_file();
  FakeClock clock(kMarch7);
  OfficialProfile profile = sample_profile(env.root() / "spel map");
  profile.window = WindowSize{1280, 720};
  ASSERT_TRUE(write_official_profile(file, profile, clock));

  // Joined here by hand, so the expected text does not lean on the join of the tested code.
  const std::string java_args = [] {
    std::string out;
    for (const std::string& f : launch::jvm_flags(4096)) out += (out.empty() ? "" : " ") + f;
    return out;
  }();
  // Keys stand in byte order inside our entry too, so "height" comes before "width", and the text
  // ends without a line break.
  EXPECT_EQ(read_text(file),
            "{\n"
            "  \"profiles\": {\n"
            "    \"tavenmoor\": {\n"
            "      \"created\": \"2026-03-07T09:05:02.000Z\",\n"
            "      \"gameDir\": \"" +
                (env.root() / "spel map").string() +
                "\",\n"
                "      \"icon\": \"" +
                profile_icon_data_url() +
                "\",\n"
                "      \"javaArgs\": \"" +
                java_args +
                "\",\n"
                "      \"lastUsed\": \"2026-03-07T09:05:02.000Z\",\n"
                "      \"lastVersionId\": \"fabric-loader-0.16.9-1.21.4\",\n"
                "      \"name\": \"ZELK\",\n"
                "      \"resolution\": {\n"
                "        \"height\": 720,\n"
                "        \"width\": 1280\n"
                "      },\n"
                "      \"type\": \"custom\"\n"
                "    }\n"
                "  },\n"
                "  \"settings\": {},\n"
                "  \"version\": 3\n"
                "}");
  // There was no old file to copy, and the rename has used up the temporary one.
  EXPECT_FALSE(fs::exists(fs::path(file.string() + ".tavenmoor-backup")));
  EXPECT_FALSE(fs::exists(fs::path(file.string() + ".tavenmoor-tmp")));
}

// Starts from a file with everything that could get lost: foreign profiles and settings, a null,
// an unknown member in our own entry, and an "_x" and a double key at the top level.
TEST(WriteOfficialProfile, KeepsWhatIsNotOurs) {
  TempEnv env;
  const fs::path file = env.root() / "launcher_profiles.json";
  const std::string original = R"({"version": 3, "settings": {"zeta": 1, "Alpha": true},
    "profiles": {"b": {"name": "B"}, "tavenmoor": {"created": "2019-01-01T00:00:00.000Z",
      "extra": [1, 2], "resolution": {"width": 1, "height": 1}, "name": "old"},
      "a": {"name": "A"}}, "_x": null, "dup": 1, "dup": 2})";
  write_text(file, original);
  ::chmod(file.c_str(), 0640);
  FakeClock clock(kMarch7);
  ASSERT_TRUE(write_official_profile(file, sample_profile("/spel"), clock));

  // The backup is compared with the original text, so the spacing and the double key must still be
  // in it.
  EXPECT_EQ(read_text(fs::path(file.string() + ".tavenmoor-backup")), original);
  // The backup is private although the original could be read by its group; the rewritten file
  // keeps 0640.
  EXPECT_EQ(mode_of(fs::path(file.string() + ".tavenmoor-backup")), 0600u);
  EXPECT_EQ(mode_of(file), 0640u);
  const std::string text = read_text(file);
  // Every object in byte order: upper case before "_" before lower case.
  EXPECT_LT(text.find("\"Alpha\""), text.find("\"zeta\""));
  // In byte order "_" is 0x5F and "d" is 0x64.
  EXPECT_LT(text.find("\"_x\""), text.find("\"dup\""));
  EXPECT_LT(text.find("\"a\":"), text.find("\"b\":"));
  const Value doc = Value::parse(text);
  // Of a double key the last value is kept, here 2 over 1.
  EXPECT_EQ(doc["dup"], 2);
  EXPECT_EQ(doc["profiles"]["a"]["name"], "A");
  const Value& entry = doc["profiles"]["tavenmoor"];
  EXPECT_EQ(entry["created"], "2019-01-01T00:00:00.000Z");
  // A member of our entry that the code does not know must survive the update.
  EXPECT_EQ(entry["extra"], Value::parse("[1,2]"));
  EXPECT_EQ(entry["name"], "ZELK");
  EXPECT_EQ(entry["lastUsed"], "2026-03-07T09:05:02.000Z");
  EXPECT_EQ(entry["gameDir"], "/spel");
  // The sample has no window, so the old 1 x 1 size has to go.
  EXPECT_FALSE(entry.contains("resolution"));

  // A second write later keeps "created" and moves "lastUsed".
  clock.advance_ms(86'400'000);
  // 86'400'000 ms is one day, so "lastUsed" must move from 7 to 8 March.
  ASSERT_TRUE(write_official_profile(file, sample_profile("/spel"), clock));
  const Value again = read_json(file)["profiles"]["tavenmoor"];
  EXPECT_EQ(again["created"], "2019-01-01T00:00:00.000Z");
  EXPECT_EQ(again["lastUsed"], "2026-03-08T09:05:02.000Z");
}

// Wrong types inside a valid document are repaired, not refused. Only what has to become an object
// is replaced; the rest stays.
TEST(WriteOfficialProfile, OddShapesInside) {
  struct Case {
    const char* name;
    const char* before;
    const char* profiles_keys;  // the keys of "profiles" afterwards
    bool created_now;
  };
  const Case cases[] = {
      {"profiles a number", R"({"profiles": 5})", "tavenmoor", true},
      {"profiles missing", R"({"other": 1})", "tavenmoor", true},
      {"entry a string", R"({"profiles": {"tavenmoor": "x", "z": {}}})", "tavenmoor,z", true},
      {"created of another type kept", R"({"profiles": {"tavenmoor": {"created": 7}}})",
       "tavenmoor", false},
  };
  for (const Case& c : cases) {
    TempEnv env;
    const fs::path file = env.root() / "p.json";
    write_text(file, c.before);
    ASSERT_TRUE(write_official_profile(file, sample_profile("/spel"), FakeClock(kMarch7)))
        << c.name;
    const Value doc = read_json(file);
    std::string keys;
    // Collects the keys in file order, so the list also shows that foreign profiles remain and
    // that "tavenmoor" is written before "z".
    for (const auto& [key, value] : doc["profiles"].items())
      keys += (keys.empty() ? "" : ",") + key;
    EXPECT_EQ(keys, c.profiles_keys) << c.name;
    const Value& created = doc["profiles"]["tavenmoor"]["created"];
    // Compares two bools, so the last case also proves the opposite: its "created" of 7 must not
    // become the current time.
    EXPECT_EQ(created == Value("2026-03-07T09:05:02.000Z"), c.created_now) << c.name;
  }
}

// A document that is not an object, or not JSON, must stop the write before anything is replaced.
TEST(WriteOfficialProfile, RefusalsLeaveTheFileAlone) {
  struct Case {
    const char* before;
    std::string error;  // after the path
  };
  // The cut-off text {"profiles": with its trailing space has 13 characters, which is the column
  // in its error; the empty file stops at column 0.
  const Case cases[] = {
      {"[]", " heeft een onverwacht formaat"},
      {"\"tekst\"", " heeft een onverwacht formaat"},
      {"{\"profiles\": ",
       " is geen geldige JSON (EOF while parsing a value at line 1 column 13); niets aangepast"},
      {"", " is geen geldige JSON (EOF while parsing a value at line 1 column 0); niets aangepast"},
  };
  for (const Case& c : cases) {
    TempEnv env;
    const fs::path file = env.root() / "launcher_profiles.json";
    write_text(file, c.before);
    auto r = write_official_profile(file, sample_profile("/spel"), base::system_clock());
    ASSERT_FALSE(r) << c.before;
    EXPECT_EQ(r.error().text(), file.string() + c.error);
    EXPECT_EQ(read_text(file), c.before);
    // The backup exists even for a refused file, because the copy is made before the bytes are
    // parsed.
    EXPECT_EQ(read_text(fs::path(file.string() + ".tavenmoor-backup")), c.before);
  }
}

// Each block lets one step fail: reading, backing up, writing the temporary file, and making the
// folder. The first three need an existing file, the last a path that cannot exist.
TEST(WriteOfficialProfile, FileSystemFailures) {
  TempEnv env;
  // Something that exists but cannot be read as a file is never taken as empty.
  const fs::path folder_file = env.root() / "as-folder.json";
  fs::create_directories(folder_file);
  // stat succeeds on a folder, so the write takes the branch for existing files and fails when
  // reading it, with the Linux error EISDIR, 21.
  auto unreadable =
      write_official_profile(folder_file, sample_profile("/spel"), base::system_clock());
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().text(),
            folder_file.string() + " is niet te lezen (is een map (os error 21)); niets aangepast");

  // The backup cannot be written: its name is taken by a folder.
  const fs::path file = env.root() / "p.json";
  write_text(file, "{}");
  // The write must stop here: without a backup the old bytes could not be brought back.
  fs::create_directories(env.root() / "p.json.tavenmoor-backup");
  auto backup = write_official_profile(file, sample_profile("/spel"), base::system_clock());
  ASSERT_FALSE(backup);
  EXPECT_THAT(backup.error().text(), ::testing::StartsWith("Back-up maken mislukt: "));
  EXPECT_EQ(read_text(file), "{}");

  // The temporary file cannot be written: its name is taken by a folder,
  // which is not ours to remove.
  const fs::path other = env.root() / "q.json";
  write_text(other, "{}");
  fs::create_directories(env.root() / "q.json.tavenmoor-tmp");
  // Reading and the backup succeed, so the error comes from the last step, and 17 is EEXIST. It
  // carries no lead text of its own.
  auto temp = write_official_profile(other, sample_profile("/spel"), base::system_clock());
  ASSERT_FALSE(temp);
  EXPECT_EQ(temp.error().text(), "bestaat al (os error 17)");
  EXPECT_TRUE(fs::is_directory(env.root() / "q.json.tavenmoor-tmp"));
  EXPECT_EQ(read_text(other), "{}");

  // The folder cannot be made: a file stands in its way.
  write_text(env.root() / "blocker", "x");
  // stat answers ENOTDIR because "blocker" is a file, so the profiles file counts as new. The
  // failure then comes from make_folders, with the same error, 20.
  auto no_folder = write_official_profile(env.root() / "blocker/sub/p.json",
                                          sample_profile("/spel"), base::system_clock());
  ASSERT_FALSE(no_folder);
  EXPECT_EQ(no_folder.error().text(), "is geen map (os error 20)");
}

// The document may hold that launcher's access tokens: its temporary file is
// never open to others, not for an instant, and a leftover one (or a link
// in its place) is replaced rather than written through.
TEST(WriteOfficialProfile, TemporaryFileIsNeverOpenToOthers) {
  TempEnv env;
  const fs::path dir = env.home() / ".minecraft";
  fs::create_directories(dir);
  const fs::path file = dir / "launcher_profiles.json";
  Value document = Value::object();
  // 1 << 20 is 1'048'576 characters. The larger the file, the longer its writing takes and the
  // better the watch's chance of seeing it half done.
  document["authenticationDatabase"] = std::string(1 << 20, 't');
  write_text(file, document.dump());
  ::chmod(file.c_str(), 0600);
  const fs::path outside = env.root() / "outside.txt";
  write_text(outside, "the player's");
  const fs::path temp = dir / "launcher_profiles.json.tavenmoor-tmp";
  // A write that simply opened the temporary name would follow this link and overwrite
  // outside.txt.
  fs::create_symlink(outside, temp);

  // With this mask a file created with the usual 0666 would be 0644, open to others. Setting it
  // here keeps a stricter mask on the machine from hiding such a mistake. The mask belongs to the
  // whole process, so it is put back after the loop.
  const mode_t old_mask = ::umask(022);
  testkit::ModeWatch watch(dir);
  // The watch has to be running before the first write, or its empty result would prove nothing.
  ASSERT_TRUE(watch.watching());
  // Many rounds give the watch many temporary files to catch. The planted link can be met only in
  // the first, since the rename takes that name away.
  for (int round = 0; round < 40; ++round)
    ASSERT_TRUE(write_official_profile(file, sample_profile("/spel"), base::system_clock()));
  ::umask(old_mask);
  // At least one look must have happened, otherwise the empty list below would only mean that
  // nothing was seen.
  EXPECT_TRUE(testkit::eventually([&] { return watch.looks() > 0; }));
  EXPECT_EQ(watch.stop(), std::vector<std::string>{});
  // The link was replaced and not followed, so the file it pointed to keeps its text.
  EXPECT_EQ(read_text(outside), "the player's");
  EXPECT_EQ(mode_of(file), 0600u);

  // A file that was not there becomes private too.
  const fs::path fresh = env.root() / "fresh" / "launcher_profiles.json";
  // The folder is made beforehand, and the file alone is missing. Without an old mode to keep,
  // 0600 applies, whatever the parent folder allows.
  fs::create_directories(fresh.parent_path());
  ASSERT_TRUE(write_official_profile(fresh, sample_profile("/spel"), base::system_clock()));
  EXPECT_EQ(mode_of(fresh), 0600u);
}

// Removal takes out our entry alone and writes the rest in the same layout as a profile write.
TEST(RemoveOfficialProfile, OnlyOursGoesWithABackup) {
  TempEnv env;
  const fs::path file = env.root() / "launcher_profiles.json";
  const std::string before =
      R"({"version": 3, "profiles": {"tavenmoor": {"name": "ZELK"}, "b": {"name": "B"}}, "a": 1})";
  write_text(file, before);
  fs::permissions(file, fs::perms(0640), fs::perm_options::replace);
  ASSERT_TRUE(remove_official_profile(file));
  // "version" stood first and now stands last, because the keys are put in byte order here too.
  EXPECT_EQ(read_text(file),
            "{\n  \"a\": 1,\n  \"profiles\": {\n    \"b\": {\n      \"name\": \"B\"\n    }\n  },\n"
            "  \"version\": 3\n}");
  EXPECT_EQ(mode_of(file), 0640u);
  const fs::path backup = env.root() / "launcher_profiles.json.tavenmoor-backup";
  EXPECT_EQ(read_text(backup), before);
  // The backup is private while the file itself keeps its 0640.
  EXPECT_EQ(mode_of(backup), 0600u);
  EXPECT_FALSE(fs::exists(env.root() / "launcher_profiles.json.tavenmoor-tmp"));
}

// Goes through the reasons to answer false: nothing of ours, the wrong shape, no JSON, no file,
// and a write that fails.
TEST(RemoveOfficialProfile, LeavesOtherFilesAlone) {
  const char* untouched[] = {
      R"({"profiles": {"b": {}}})",  // nothing of ours
      R"({"profiles": []})",         // not an object
      R"({"other": {}})",            // no profiles
      "[]",
      "{\"profiles\": ",  // not JSON
  };
  for (const char* text : untouched) {
    TempEnv env;
    const fs::path file = env.root() / "launcher_profiles.json";
    write_text(file, text);
    EXPECT_FALSE(remove_official_profile(file)) << text;
    EXPECT_EQ(read_text(file), text);
    // These cases return before the backup step, so no copy may appear beside the file.
    EXPECT_FALSE(fs::exists(env.root() / "launcher_profiles.json.tavenmoor-backup")) << text;
  }
  TempEnv env;
  // Removing from a missing file must not create one, unlike a profile write.
  EXPECT_FALSE(remove_official_profile(env.root() / "missing.json"));
  EXPECT_FALSE(fs::exists(env.root() / "missing.json"));

  // The temporary file cannot be written: the file stays as it was.
  const fs::path file = env.root() / "q.json";
  write_text(file, R"({"profiles": {"tavenmoor": {}}})");
  fs::create_directories(env.root() / "q.json.tavenmoor-tmp");
  // By then our entry is erased from the parsed copy only, so the file must still hold it.
  EXPECT_FALSE(remove_official_profile(file));
  EXPECT_EQ(read_text(file), R"({"profiles": {"tavenmoor": {}}})");
}

// Covers the choice of the account and the form of its id. The all-f ids mark accounts that must
// not be chosen, so a wrong choice shows up as a wrong id and not as nullopt.
TEST(OfficialActiveUuid, Table) {
  struct Case {
    const char* json;
    std::optional<std::string> uuid;
  };
  // The one good answer: lower case with dashes, whether the input had capitals, no dashes or
  // dashes in odd places.
  const std::string id = "01234567-89ab-cdef-0123-456789abcdef";
  const Case cases[] = {
      {"[]", std::nullopt},
      {"{}", std::nullopt},
      {R"({"accounts": []})", std::nullopt},
      {R"({"accounts": {}})", std::nullopt},
      {R"({"activeAccountLocalId": "x", "accounts": {"x": {"minecraftProfile": {"id": "0123456789ABCDEF0123456789ABCDEF"}}}})",
       id},
      // The active id names no account: the smallest key, whatever the file's order.
      {R"({"activeAccountLocalId": "zz", "accounts": {"b1": {"minecraftProfile": {"id": "ffffffffffffffffffffffffffffffff"}},
           "a9": {"minecraftProfile": {"id": "0123456789abcdef0123456789abcdef"}}}})",
       id},
      {R"({"activeAccountLocalId": 5, "accounts": {"B": {"minecraftProfile": {"id": "0123456789abcdef0123456789abcdef"}},
           "a": {"minecraftProfile": {"id": "ffffffffffffffffffffffffffffffff"}}}})",
       id},
      {R"({"accounts": {"a": "text"}})", std::nullopt},
      {R"({"accounts": {"a": {"minecraftProfile": []}}})", std::nullopt},
      {R"({"accounts": {"a": {"minecraftProfile": {"id": 5}}}})", std::nullopt},
      {R"({"accounts": {"a": {"minecraftProfile": {"id": "nope"}}}})", std::nullopt},
      {R"({"accounts": {"a": {"minecraftProfile": {"id": "0-1234567-89AB-cdef-0123-456789abcdef--"}}}})",
       id},
      {R"({"accounts": {"a": {"minecraftProfile": {"id": "0123456789abcdef0123456789abcde"}}}})",
       std::nullopt},
      {R"({"accounts": {"a": {"minecraftProfile": {"id": "0123456789abcdef0123456789abcdeg"}}}})",
       std::nullopt},
  };
  // In the case with keys "B" and "a" the capital wins, as 0x42 is below 0x61. The last two ids
  // fail for different reasons: one has 31 digits, the other has 32 characters but ends in "g".
  for (const Case& c : cases)
    EXPECT_EQ(official_active_uuid(Value::parse(c.json)), c.uuid) << c.json;
}

TEST(ReadOfficialActiveUuid, FromTheFile) {
  TempEnv env;
  const fs::path file = env.root() / "launcher_accounts.json";
  // The file does not exist yet, and that counts as no player and not as an error.
  EXPECT_EQ(read_official_active_uuid(file), std::nullopt);
  write_text(file, "{broken");
  // Broken JSON gives the same answer as the missing file.
  EXPECT_EQ(read_official_active_uuid(file), std::nullopt);
  write_text(
      file,
      R"({"accounts": {"a": {"accessToken": "geheim", "minecraftProfile": {"id": "0123456789abcdef0123456789abcdef"}}}})");
  // No active account is named, so the only one is taken. The token beside the profile does not
  // appear in the answer, which is the id alone.
  EXPECT_EQ(read_official_active_uuid(file), "01234567-89ab-cdef-0123-456789abcdef");
}

}  // namespace
}  // namespace official
