#include "launcher/src/lib/instance_relay.h"

#include <gtest/gtest.h>

#include "launcher/src/lib/context.h"
#include "testing/temp_env.h"

namespace fs = std::filesystem;
using testkit::TempEnv;

namespace lib {
namespace {

// Without a runtime folder the guard still works, and it never makes the
// data folder that start-up's renames decide about: a legacy folder left
// there would be orphaned.
TEST(InstanceClaim, WithoutARuntimeFolderTheDataTreeIsLeftAlone) {
  for (std::optional<std::string> runtime :
       {std::optional<std::string>(), std::optional<std::string>("relative/run")}) {
    TempEnv env;
    env.set("XDG_RUNTIME_DIR", runtime);
    testkit::write_text(env.data_home() / "TavenMoor/settings.json", "{}");

    auto first = claim_single_instance({"/opt/launcher"});
    ASSERT_FALSE(first.handed_over);
    auto second = claim_single_instance({"/opt/launcher", "--play"});
    EXPECT_TRUE(second.handed_over);

    std::vector<fs::path> data;
    for (const auto& entry : fs::directory_iterator(env.data_home())) data.push_back(entry.path());
    EXPECT_EQ(data, std::vector<fs::path>{env.data_home() / "TavenMoor"})
        << runtime.value_or("unset");
  }
}

// A guard that cannot take its lock (here a folder in the lock file's
// place) lets the launcher run on unguarded, and says why in its log too:
// a player's second launcher is then explained there.
TEST(InstanceClaim, AnUnusableGuardIsLogged) {
  TempEnv env;
  fs::create_directories(env.runtime_dir() / (std::string(kIdentifier) + ".lock"));

  auto claim = claim_single_instance({"/opt/launcher"});
  EXPECT_FALSE(claim.handed_over);
  EXPECT_TRUE(claim.relay);
  const std::string log = testkit::read_text(env.data_home() / "ZELK RP/logs/launcher.log");
  EXPECT_NE(
      log.find("] instantiebewaking werkt niet, een tweede start opent een tweede launcher: " +
               (env.runtime_dir() / (std::string(kIdentifier) + ".lock")).string() + ": "),
      std::string::npos)
      << log;
}

}  // namespace
}  // namespace lib
