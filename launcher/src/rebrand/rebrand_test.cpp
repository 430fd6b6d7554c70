/*
 * Runs the rebrand against temporary homes and checks what is left on disk, in the uninstall entry
 * and in the launcher log. Most of it is one table: a row arranges a Home, rebrand_install runs
 * once, and the row's check, the complete log and brand.json are compared. Separate tests cover
 * how a stored version is read, the Name lines inside a renamed entry, and repeated runs in the
 * same home.
 */
#include "launcher/src/rebrand/rebrand.h"

#include <gtest/gtest.h>

#include <functional>

#include "launcher/src/paths/paths.h"
#include "launcher/src/updater/test_log.h"
#include "platform/folders/folders.h"
#include "testing/temp_env.h"

namespace rebrand {
namespace {

namespace fs = std::filesystem;
using platform::registry::Hive;
using platform::registry::Key;

// The tests compare the complete list or its size, so they count on a log that starts empty with
// each new home.
std::vector<std::string> log_texts() { return updater::test_support::launcher_log_texts(); }

TEST(Rebrand, BrandVersion) {
  testkit::TempEnv env;
  auto file = env.root() / "brand.json";
  // No file has been written yet: a missing brand.json counts as version 1.
  EXPECT_EQ(read_brand_version(file), 1u);
  struct Case {
    const char* text;
    std::uint64_t version;
  };
  // Only an unsigned integer inside an object counts. The rows with a missing brace and with a
  // trailing x show that the whole text must be valid JSON, even when the number itself is
  // readable.
  const Case cases[] = {
      {"{\"brandVersion\":2,\"name\":\"ZELK RP Launcher\"}\n", 2},
      {"{\"brandVersion\":5}", 5},
      {"{\"brandVersion\":0}", 0},
      {"{\"brandVersion\":\"2\"}", 1},
      {"{\"brandVersion\":2.0}", 1},
      {"{\"brandVersion\":-2}", 1},
      {"{\"name\":\"x\"}", 1},
      {"[2]", 1},
      {"{\"brandVersion\":2", 1},
      {"{\"brandVersion\":2} x", 1},
      {"", 1},
  };
  for (const auto& c : cases) {
    testkit::write_text(file, c.text);
    EXPECT_EQ(read_brand_version(file), c.version) << c.text;
  }
}

// One start of the launcher in a temporary home.
struct Home {
  // Must stay the first member: the paths below are built from it, and members are initialised in
  // the order of declaration.
  testkit::TempEnv env;
  fs::path desktop = env.home() / "Desktop";
  fs::path programs = env.data_home() / "applications";
  fs::path sub = env.data_home() / "applications/TavenMoor";
  fs::path brand = env.data_home() / "ZELK RP/brand.json";
  // Built the same way as in fix_registry, quotes included, from the path of the running test
  // program.
  std::string icon = "\"" + platform::executable_path()->string() + "\"";

  // The shortcut folders exist from the start, but brand.json does not: a row that writes none
  // begins at version 1.
  Home() {
    fs::create_directories(desktop);
    fs::create_directories(sub);
  }
  // The default content has a header and no Name line, so renaming such an entry also adds one.
  void entry(const fs::path& folder, const std::string& name,
             const std::string& content = "[Desktop Entry]\n") {
    testkit::write_text(folder / (name + ".desktop"), content);
  }
  bool has(const fs::path& folder, const std::string& name) const {
    return fs::exists(folder / (name + ".desktop"));
  }
  // Hands back the key so that a row can go on to damage the stored values or add one that is no
  // text.
  Key uninstall_entry(std::initializer_list<std::pair<const char*, const char*>> values) {
    auto key = Key::create(Hive::current_user, kUninstallKey).value();
    for (const auto& [name, text] : values) EXPECT_TRUE(key.set_text(name, text));
    return key;
  }
  // Looks only in the current user's hive, where uninstall_entry writes. A missing key, a missing
  // value and a read error all come back as none, so a check for none does not tell them apart.
  std::optional<std::string> value(const char* name) const {
    auto key = Key::open(Hive::current_user, kUninstallKey, platform::registry::Access::read);
    if (!key) return std::nullopt;
    return key->get_text(name).value_or(std::nullopt);
  }
};

TEST(Rebrand, Cases) {
  const std::string summary = "naam bijgewerkt naar ZELK RP Launcher: ";
  // `log` is the complete expected log, in order. `brand_written` true asks for exactly kBrandFile
  // afterwards; false asks for the text that was there before the run.
  struct Case {
    const char* name;
    std::function<void(Home&)> arrange;
    std::function<void(Home&)> check;
    std::vector<std::string> log;
    bool brand_written;
  };
  const Case cases[] = {
      {"first start after an update",
       [](Home& h) {
         // These contents have no [Desktop Entry] header, so they survive the rename unchanged and
         // show which file ended up where.
         h.entry(h.desktop, "TavenMoor Launcher", "desktop");
         h.entry(h.programs, "ZELK Launcher", "programs");
         // Publisher is left out on purpose of the list: a missing value has to be added, not just
         // a wrong one replaced.
         h.uninstall_entry({{"DisplayName", "TavenMoor Launcher"}, {"DisplayIcon", "C:\\old.exe"}});
       },
       [](Home& h) {
         EXPECT_EQ(testkit::read_text(h.desktop / "ZELK RP Launcher.desktop"), "desktop");
         EXPECT_EQ(testkit::read_text(h.programs / "ZELK RP Launcher.desktop"), "programs");
         EXPECT_FALSE(h.has(h.desktop, "TavenMoor Launcher"));
         EXPECT_FALSE(h.has(h.programs, "ZELK Launcher"));
         EXPECT_EQ(h.value("DisplayName"), "ZELK RP Launcher");
         EXPECT_EQ(h.value("Publisher"), "ZELK RP");
         EXPECT_EQ(h.value("DisplayIcon"), h.icon);
       },
       {summary + "2 snelkoppeling(en), register aangepast"},
       true},
      {"both legacy entries in one folder",
       [](Home& h) {
         // The two names compete for one target. "first" is renamed, "second" finds the name taken
         // and is deleted: one moved plus one removed gives the 2 in the log.
         h.entry(h.sub, "TavenMoor Launcher", "first");
         h.entry(h.sub, "ZELK Launcher", "second");
       },
       [](Home& h) {
         EXPECT_EQ(testkit::read_text(h.sub / "ZELK RP Launcher.desktop"), "first");
         EXPECT_FALSE(h.has(h.sub, "TavenMoor Launcher"));
         EXPECT_FALSE(h.has(h.sub, "ZELK Launcher"));
       },
       {summary + "2 snelkoppeling(en), register ongewijzigd"},
       true},
      {"current entry already there",
       [](Home& h) {
         // The entry under the current title wins and its text is not edited. Version 2 is already
         // stored, so the log line here comes from the removal alone.
         h.entry(h.desktop, "ZELK RP Launcher", "current");
         h.entry(h.desktop, "ZELK Launcher", "legacy");
         testkit::write_text(h.brand, "{\"brandVersion\":2}");
       },
       [](Home& h) {
         EXPECT_EQ(testkit::read_text(h.desktop / "ZELK RP Launcher.desktop"), "current");
         EXPECT_FALSE(h.has(h.desktop, "ZELK Launcher"));
       },
       {summary + "1 snelkoppeling(en), register ongewijzigd"},
       false},
      {"nothing to do, no brand.json",
       [](Home& h) {
         // All three values are right already, so nothing is written to the registry. The summary
         // still appears because the missing brand.json counts as version 1.
         h.uninstall_entry({{"DisplayName", "ZELK RP Launcher"},
                            {"Publisher", "ZELK RP"},
                            {"DisplayIcon", h.icon.c_str()}});
       },
       [](Home&) {},
       {summary + "0 snelkoppeling(en), register ongewijzigd"},
       true},
      {"brandVersion as text",
       [](Home& h) { testkit::write_text(h.brand, "{\"brandVersion\":\"2\"}"); },
       [](Home&) {},
       {summary + "0 snelkoppeling(en), register ongewijzigd"},
       true},
      {"brandVersion as float",
       [](Home& h) { testkit::write_text(h.brand, "{\"brandVersion\":2.0}"); },
       [](Home&) {},
       {summary + "0 snelkoppeling(en), register ongewijzigd"},
       true},
      {"later brand version left alone",
       [](Home& h) { testkit::write_text(h.brand, "{\"brandVersion\":5}"); },
       [](Home& h) { EXPECT_EQ(testkit::read_text(h.brand), "{\"brandVersion\":5}"); },
       {},
       false},
      {"entry without DisplayName is not touched",
       [](Home& h) {
         // The entry exists but has no DisplayName, which ends the registry step before Publisher
         // and DisplayIcon. That is not an error, so brand.json is written all the same.
         h.uninstall_entry({{"InstallLocation", "/x"}});
       },
       [](Home& h) {
         EXPECT_EQ(h.value("Publisher"), std::nullopt);
         EXPECT_EQ(h.value("DisplayIcon"), std::nullopt);
       },
       {summary + "0 snelkoppeling(en), register ongewijzigd"},
       true},
      {"icon in other letter case, publisher in lower case",
       [](Home& h) {
         // The two comparisons differ: the icon ignores ASCII letter case and stays, while the
         // publisher must match exactly and is rewritten.
         std::string upper = h.icon;
         // toupper is undefined for negative values, hence the step through unsigned char.
         for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         h.uninstall_entry({{"DisplayName", "ZELK RP Launcher"},
                            {"Publisher", "zelk rp"},
                            {"DisplayIcon", upper.c_str()}});
         testkit::write_text(h.brand, "{\"brandVersion\":2}");
       },
       [](Home& h) {
         EXPECT_EQ(h.value("Publisher"), "ZELK RP");
         EXPECT_NE(h.value("DisplayIcon"), h.icon);  // left as it was
       },
       {summary + "0 snelkoppeling(en), register aangepast"},
       false},
      {"icon without quotes",
       [](Home& h) {
         // Drops the first and last character, the quotes. The path is right, but the value must
         // still be rewritten.
         std::string bare = h.icon.substr(1, h.icon.size() - 2);
         h.uninstall_entry({{"DisplayName", "ZELK RP Launcher"},
                            {"Publisher", "ZELK RP"},
                            {"DisplayIcon", bare.c_str()}});
         testkit::write_text(h.brand, "{\"brandVersion\":2}");
       },
       [](Home& h) { EXPECT_EQ(h.value("DisplayIcon"), h.icon); },
       {summary + "0 snelkoppeling(en), register aangepast"},
       false},
      {"legacy name that is a folder",
       [](Home& h) { fs::create_directories(h.desktop / "TavenMoor Launcher.desktop"); },
       [](Home& h) {
         // Only regular files are renamed. The folder stays, no error is collected, and so the
         // marker is written.
         EXPECT_TRUE(fs::is_directory(h.desktop / "TavenMoor Launcher.desktop"));
         EXPECT_FALSE(h.has(h.desktop, "ZELK RP Launcher"));
       },
       {summary + "0 snelkoppeling(en), register ongewijzigd"},
       true},
      {"unreadable uninstall entry keeps the rebrand due",
       [](Home& h) {
         auto key = h.uninstall_entry({});
         // A lone brace is not complete JSON, so reading any value of this key fails with an error
         // instead of giving none.
         testkit::write_text(key.folder() / "values.json", "{");
         // The shortcut step does not depend on the registry: this entry is renamed and counted
         // although the run ends with an error and leaves brand.json unwritten.
         h.entry(h.desktop, "TavenMoor Launcher");
       },
       [](Home& h) { EXPECT_TRUE(h.has(h.desktop, "ZELK RP Launcher")); },
       {"naam bijwerken: register lezen: Registersleutel <key>",
        summary + "1 snelkoppeling(en), register ongewijzigd"},
       false},
      {"DisplayName that is no text",
       [](Home& h) {
         auto key = h.uninstall_entry({});
         // A number under DisplayName is an error, not a missing value. The registry step stops
         // there, so Publisher is not added, and the rebrand remains due.
         EXPECT_TRUE(key.set_number("DisplayName", 7));
       },
       [](Home& h) { EXPECT_EQ(h.value("Publisher"), std::nullopt); },
       {"naam bijwerken: register lezen: De registerwaarde is geen tekst.",
        summary + "0 snelkoppeling(en), register ongewijzigd"},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Home home;
    c.arrange(home);
    // Taken after arranging and before the run, so that a row with `brand_written` false can prove
    // the file was left alone.
    std::string brand_before = testkit::read_text(home.brand);
    rebrand_install();
    c.check(home);
    auto log = log_texts();
    if (!c.log.empty() && c.log[0].ends_with("<key>")) {
      // The damaged file's path is in the text; compare the start only.
      ASSERT_EQ(log.size(), c.log.size());
      // The size check before this is an ASSERT because the indexes below would otherwise run past
      // a shorter log.
      EXPECT_TRUE(log[0].starts_with("naam bijwerken: register lezen: Registersleutel ")) << log[0];
      EXPECT_EQ(log[1], c.log[1]);
    } else {
      // Comparing the whole list also catches an extra line, such as a summary where silence is
      // expected.
      EXPECT_EQ(log, c.log);
    }
    if (c.brand_written) {
      EXPECT_EQ(testkit::read_text(home.brand), kBrandFile);
    } else {
      EXPECT_EQ(testkit::read_text(home.brand), brand_before);
    }
  }
}

// Menus show the entry's Name= lines, not its file name: a renamed entry
// carries the current name inside too. Other groups and keys stay.
TEST(Rebrand, RenamedEntryShowsTheCurrentName) {
  struct Case {
    const char* what;
    std::string before;
    std::string after;
  };
  // Only the [Desktop Entry] group changes: the Name of the action group stays "Spelen", and
  // GenericName is another key. The second row loses the spaces around = but keeps CR LF. The
  // third gains a Name line directly below the header.
  const Case cases[] = {
      {"plain and localised names",
       "[Desktop Entry]\nType=Application\nName=TavenMoor Launcher\nName[nl]=TavenMoor Launcher\n"
       "GenericName=Spelstarter\nExec=\"/opt/tm/launcher\"\n\n[Desktop Action play]\n"
       "Name=Spelen\n",
       "[Desktop Entry]\nType=Application\nName=ZELK RP Launcher\nName[nl]=ZELK RP Launcher\n"
       "GenericName=Spelstarter\nExec=\"/opt/tm/launcher\"\n\n[Desktop Action play]\n"
       "Name=Spelen\n"},
      {"comment first, CR LF kept", "# old\r\n[Desktop Entry]\r\nName = TavenMoor\r\n",
       "# old\r\n[Desktop Entry]\r\nName=ZELK RP Launcher\r\n"},
      {"no name line", "[Desktop Entry]\nExec=x\n",
       "[Desktop Entry]\nName=ZELK RP Launcher\nExec=x\n"},
      {"not a desktop entry", "desktop", "desktop"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Home home;
    home.entry(home.programs, "TavenMoor Launcher", c.before);
    // Rewriting the text must not lose the execute bits, so the entry starts with 0755 and is
    // checked for the same mode afterwards.
    fs::permissions(home.programs / "TavenMoor Launcher.desktop", fs::perms(0755));
    rebrand_install();
    const fs::path renamed = home.programs / "ZELK RP Launcher.desktop";
    EXPECT_EQ(testkit::read_text(renamed), c.after);
    EXPECT_EQ(fs::status(renamed).permissions(), fs::perms(0755));
  }
}

// Three runs in one home. The first logs a summary and stores version 2, the second finds nothing
// to do and adds no line.
TEST(Rebrand, DoneRebrandLogsNothingLater) {
  Home home;
  rebrand_install();
  EXPECT_EQ(log_texts().size(), 1u);
  EXPECT_EQ(testkit::read_text(home.brand), kBrandFile);
  rebrand_install();
  EXPECT_EQ(log_texts().size(), 1u);
  // A legacy entry that reappears is still renamed, and said so.
  home.entry(home.programs, "ZELK Launcher");
  // The stored version no longer causes a summary here; the renamed entry alone does.
  rebrand_install();
  EXPECT_TRUE(home.has(home.programs, "ZELK RP Launcher"));
  EXPECT_EQ(log_texts().back(),
            "naam bijgewerkt naar ZELK RP Launcher: 1 snelkoppeling(en), register ongewijzigd");
}

}  // namespace
}  // namespace rebrand
