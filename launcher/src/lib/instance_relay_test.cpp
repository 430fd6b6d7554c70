#include "launcher/src/lib/instance_relay.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace lib
