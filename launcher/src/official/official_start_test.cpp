/*
 * Runs the search for and start of the official launcher against small shell scripts, so what a
 * started program received can be read back from a file. StartFixture builds a temporary root with
 * a flatpak script and the places to search; each test adds the folders or programs its case
 * needs. The start leaves the script running on its own, so the tests poll for its record, and
 * afterwards for a child count of zero. The failure cases compare the exact Dutch texts.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "launcher/src/official/official_launcher.h"
#include "testing/child_processes.h"
#include "testing/eventually.h"
#include "testing/temp_env.h"

namespace {

namespace fs = std::filesystem;
using testkit::eventually;
using testkit::read_text;

// A stand-in program that writes its arguments, working folder and one
// variable of its environment to `record`.
void make_recording_program(const fs::path& program, const fs::path& record) {
  // The script writes to a .part file and renames it when done, so a test that waits for `record`
  // to exist can't read half of it. printf repeats its format for each argument, which puts a |
  // after every field: no arguments gives 0|folder|mark|.
  testkit::write_text(program,
                      "#!/bin/sh\n"
                      "printf '%s|' \"$#\" \"$@\" \"$(pwd)\" \"$TM_OFFICIAL_MARK\" > \"" +
                          record.string() +
                          ".part\"\n"
                          "mv \"" +
                          record.string() + ".part\" \"" + record.string() + "\"\n");
  ::chmod(program.c_str(), 0755);
}

struct StartFixture {
  // Members are initialised in this order: `r` needs `env`, and the paths below need `r`.
  testkit::TempEnv env;
  fs::path r = env.root();
  fs::path record = r / "record";
  fs::path flatpak = r / "usr/bin/flatpak";
  official::SearchPlaces places{{r / "a/minecraft-launcher", r / "b/minecraft-launcher"},
                                {r / "flatpak"}};
  StartFixture() {
    env.set("TM_OFFICIAL_MARK", "geërfd");
    make_recording_program(flatpak, record);
  }
  // Gives an empty string when no record turns up in time, so the comparison in the test fails
  // instead of the read.
  std::string recorded() {
    if (!eventually([&] { return fs::exists(record); })) return "";
    return read_text(record);
  }
};

TEST(OpenOfficialLauncher, StartsTheFoundProgramWithoutArguments) {
  StartFixture f;
  // A folder named like the program is passed over.
  fs::create_directories(f.r / "a/minecraft-launcher");
  make_recording_program(f.r / "b/minecraft-launcher", f.record);
  fs::create_directories(f.r / "flatpak/app/com.mojang.Minecraft");  // the program still wins

  auto opened = official::open_official_launcher(f.places, f.flatpak);
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(official::write_official_launcher(*opened).dump(),
            R"({"kind":"exe","path":")" + (f.r / "b/minecraft-launcher").string() +
                R"(","downloadUrl":"https://www.minecraft.net/nl-nl/download"})");
  // The leading 0 is the argument count; the rest shows that the program inherits the working
  // folder and environment, with the non-ASCII value intact.
  EXPECT_EQ(f.recorded(), "0|" + fs::current_path().string() + "|geërfd|");
  // A program that has ended must also be waited for, or it stays behind as a zombie of the
  // launcher.
  EXPECT_TRUE(eventually([] { return testkit::unreaped_children() == 0; }));
}

TEST(OpenOfficialLauncher, StoreEditionOpensThroughFlatpak) {
  StartFixture f;
  fs::create_directories(f.r / "flatpak/app/com.mojang.Minecraft");
  auto opened = official::open_official_launcher(f.places, f.flatpak);
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(opened->kind, "store");
  EXPECT_EQ(opened->path, "com.mojang.Minecraft");
  EXPECT_EQ(f.recorded(), "2|run|com.mojang.Minecraft|" + fs::current_path().string() + "|geërfd|");
  EXPECT_TRUE(eventually([] { return testkit::unreaped_children() == 0; }));
}

TEST(OpenOfficialLauncher, NothingFoundOrNothingStarted) {
  // The flatpak script exists here, but no app folder does, so a usable flatpak alone doesn't
  // count as a found launcher.
  StartFixture f;
  auto none = official::open_official_launcher(f.places, f.flatpak);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text(), "Minecraft Launcher niet gevonden");

  using official::OfficialLauncher;
  // A kind without a path gives the same text as an empty search, for both kinds.
  for (const OfficialLauncher& pathless :
       {OfficialLauncher{"exe", std::nullopt}, OfficialLauncher{"store", std::nullopt}}) {
    auto started = official::start_official_launcher(pathless, f.flatpak);
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().text(), "Minecraft Launcher niet gevonden");
  }

  // The path was never created, so the failed start has to come back to the caller as error 2
  // (ENOENT).
  auto missing = official::start_official_launcher({"exe", (f.r / "weg").string()}, f.flatpak);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(),
            "Minecraft Launcher starten mislukt: bestand of map niet gevonden (os error 2)");
  auto no_flatpak =
      official::start_official_launcher({"store", "com.mojang.Minecraft"}, f.r / "geen-flatpak");
  ASSERT_FALSE(no_flatpak);
  EXPECT_EQ(no_flatpak.error().text(),
            "Minecraft Launcher starten mislukt: bestand of map niet gevonden (os error 2)");
  EXPECT_FALSE(fs::exists(f.record));
}

}  // namespace
