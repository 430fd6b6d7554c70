/*
 * Runs the per-user registry against real files: values and their types across a reopen, the
 * errors for missing keys and malformed paths, subkey listing with tree deletion, and a damaged
 * key file. The hive's folder is found through the environment, so each test sets up its TempEnv
 * before the first key call.
 */
#include "platform/registry/registry.h"

#include <gtest/gtest.h>

#include "testing/temp_env.h"

namespace platform::registry {
namespace {

// This path extends kUninstall by one segment, so the entry shows up there as a direct subkey.
constexpr const char* kEntry =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\TavenMoor Launcher";
constexpr const char* kUninstall = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

TEST(Registry, ValuesSurviveAReopenAndKeepTheirType) {
  testkit::TempEnv env;
  {
    auto key = Key::create(Hive::current_user, kEntry);
    ASSERT_TRUE(key.has_value()) << key.error();
    ASSERT_TRUE(key->set_text("DisplayName", "ZELK RP Launcher"));
    ASSERT_TRUE(key->set_number("EstimatedSize", 12118));
    ASSERT_TRUE(key->set_text("DisplayName", "ZELK RP Launcher 2"));
  }
  // The writing Key is gone by now, so these values can only come from the stored file.
  auto key = Key::open(Hive::current_user, kEntry, Access::read);
  ASSERT_TRUE(key.has_value()) << key.error();
  EXPECT_EQ(key->get_text("DisplayName").value(), std::optional<std::string>("ZELK RP Launcher 2"));
  EXPECT_EQ(key->get("EstimatedSize").value(), std::optional<Value>(Value(std::uint64_t{12118})));
  EXPECT_EQ(key->get_text("Publisher").value(), std::optional<std::string>());
  // A missing value is a success holding none, while a number read as text is an error.
  EXPECT_EQ(key->get_text("EstimatedSize").error().text(), kNotTextError);
  ASSERT_TRUE(key->remove_value("EstimatedSize"));
  ASSERT_TRUE(key->remove_value("EstimatedSize"));
  EXPECT_EQ(key->get("EstimatedSize").value(), std::optional<Value>());
  // The file lies where the setup program looks for it.
  EXPECT_TRUE(std::filesystem::exists(env.config_home() /
                                      "tavenmoor-registry/HKEY_CURRENT_USER/keys/Software"));
}

TEST(Registry, MissingKeysAndTheMachineHive) {
  testkit::TempEnv env;
  const std::string missing = "bestand of map niet gevonden (os error 2)";
  EXPECT_EQ(Key::open(Hive::current_user, kEntry, Access::read).error().text(), missing);
  ASSERT_TRUE(Key::create(Hive::current_user, kEntry));
  EXPECT_TRUE(Key::open(Hive::current_user, kEntry, Access::write));
  EXPECT_EQ(Key::open(Hive::local_machine, kEntry, Access::read).error().text(), missing);
  EXPECT_FALSE(Key::create(Hive::local_machine, kEntry));
  // In order: empty, a parent step, an empty middle segment, a forward slash, and a trailing
  // backslash that leaves the last segment empty. Segments become folder names, so ".." must not
  // pass as one.
  for (const char* bad : {"", "Software\\..\\x", "Software\\\\x", "a/b", "Software\\"}) {
    EXPECT_FALSE(Key::create(Hive::current_user, bad)) << bad;
  }
}

TEST(Registry, SubkeysAndTreeDeletion) {
  testkit::TempEnv env;
  // Creating Deep also creates Other, yet the listing below names only Other, since it stops at
  // direct subkeys.
  ASSERT_TRUE(Key::create(Hive::current_user, std::string(kUninstall) + "\\Other\\Deep"));
  ASSERT_TRUE(Key::create(Hive::current_user, kEntry));
  auto parent = Key::open(Hive::current_user, kUninstall, Access::read);
  ASSERT_TRUE(parent);
  EXPECT_EQ(parent->subkeys().value(), (std::vector<std::string>{"Other", "TavenMoor Launcher"}));
  ASSERT_TRUE(delete_key_tree(Hive::current_user, std::string(kUninstall) + "\\Other"));
  ASSERT_TRUE(delete_key_tree(Hive::current_user, std::string(kUninstall) + "\\Other"));
  // The Key opened before the deletion must list the present state, not a remembered one.
  EXPECT_EQ(parent->subkeys().value(), (std::vector<std::string>{"TavenMoor Launcher"}));
  EXPECT_FALSE(
      Key::open(Hive::current_user, std::string(kUninstall) + "\\Other\\Deep", Access::read));
}

TEST(Registry, DamagedKeyFileIsAnErrorNotAnEmptyKey) {
  testkit::TempEnv env;
  auto key = Key::create(Hive::current_user, kEntry);
  ASSERT_TRUE(key);
  testkit::write_text(key->folder() / "values.json", "{\"DisplayName\": ");
  auto read = key->get_text("DisplayName");
  ASSERT_FALSE(read);
  EXPECT_TRUE(read.error().text().starts_with("Registersleutel ")) << read.error();
  // A write must fail as well and leave the damaged bytes as they were, instead of replacing the
  // file with just the new value.
  EXPECT_FALSE(key->set_text("DisplayName", "x"));
  EXPECT_EQ(testkit::read_text(key->folder() / "values.json"), "{\"DisplayName\": ");
}

}  // namespace
}  // namespace platform::registry
