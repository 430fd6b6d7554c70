/*
 * Checks the search, the default places and the JSON form of the launcher record. The search test
 * builds its own folders and passes them in, so a launcher installed on the machine cannot change
 * the result. The defaults test sets PATH and the data folder through TempEnv instead. No test
 * here starts a launcher.
 */
#include "launcher/src/official/official_launcher.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "testing/temp_env.h"

namespace {

namespace fs = std::filesystem;

// The mode is set with chmod, which the umask does not touch, so 0755 and 0644 come out exactly.
void make_program(const fs::path& p, mode_t mode = 0755) {
  testkit::write_text(p, "#!/bin/sh\n");
  ::chmod(p.c_str(), mode);
}

TEST(OfficialLauncher, SearchOrder) {
  testkit::TempEnv env;
  const fs::path r = env.root();
  const fs::path flatpak = r / "flatpak";
  official::SearchPlaces places{
      {r / "a/minecraft-launcher", r / "b/minecraft-launcher", r / "c/minecraft-launcher"},
      {r / "user-flatpak", flatpak}};
  using official::OfficialLauncher;
  EXPECT_EQ(official::find_official_launcher(places), (OfficialLauncher{"none", std::nullopt}));

  // An empty app folder is enough to count as installed, and the second root is reached although
  // the first does not exist.
  fs::create_directories(flatpak / "app/com.mojang.Minecraft");
  EXPECT_EQ(official::find_official_launcher(places),
            (OfficialLauncher{"store", "com.mojang.Minecraft"}));

  // A folder of that name and a file that cannot be run are passed over.
  fs::create_directories(r / "a/minecraft-launcher");
  make_program(r / "b/minecraft-launcher", 0644);
  make_program(r / "c/minecraft-launcher");
  EXPECT_EQ(official::find_official_launcher(places),
            (OfficialLauncher{"exe", (r / "c/minecraft-launcher").string()}));
  // Now that b can be run it wins over c, which shows that list order decides.
  make_program(r / "b/minecraft-launcher");
  EXPECT_EQ(official::find_official_launcher(places).path, (r / "b/minecraft-launcher").string());
}

TEST(OfficialLauncher, DefaultPlacesFollowPathAndDataFolder) {
  testkit::TempEnv env;
  // Holds a relative and an empty entry; both must be missing from the list below.
  env.set("PATH", "relative/bin:/x/bin::/y");
  const auto places = official::default_search_places();
  EXPECT_EQ(places.programs,
            (std::vector<fs::path>{"/x/bin/minecraft-launcher", "/y/minecraft-launcher",
                                   "/opt/minecraft-launcher/minecraft-launcher"}));
  EXPECT_EQ(places.flatpak_roots,
            (std::vector<fs::path>{env.data_home() / "flatpak", "/var/lib/flatpak"}));
  // Called without arguments, so the check goes through the default places.
  fs::create_directories(env.data_home() / "flatpak/app/com.mojang.Minecraft");
  EXPECT_TRUE(official::store_launcher_installed());
}

TEST(OfficialLauncher, JsonForm) {
  EXPECT_EQ(
      official::write_official_launcher({"none", std::nullopt}).dump(),
      R"({"kind":"none","path":null,"downloadUrl":"https://www.minecraft.net/nl-nl/download"})");
  EXPECT_EQ(
      official::write_official_launcher({"exe", "/usr/bin/minecraft-launcher"}).dump(),
      R"({"kind":"exe","path":"/usr/bin/minecraft-launcher","downloadUrl":"https://www.minecraft.net/nl-nl/download"})");
  EXPECT_EQ(official::kDownloadUrl.size(), 40u);
}

}  // namespace
