#include "platform/opener/opener.h"

#include <gtest/gtest.h>

#include "base/result/result.h"
#include "testing/temp_env.h"

namespace {

TEST(Opener, FileUriEscapesLikeGlib) {
  EXPECT_EQ(platform::file_uri("/home/speler/ZELK RP/logs").value(),
            "file:///home/speler/ZELK%20RP/logs");
  EXPECT_EQ(platform::file_uri("/tmp/caf\xC3\xA9#1").value(), "file:///tmp/caf%C3%A9%231");
  EXPECT_FALSE(platform::file_uri("relatief/pad").has_value());
}

// With no handler for the scheme the desktop facility fails with its own
// text, which is passed on as it is.
TEST(Opener, SystemOpenerReportsMissingHandler) {
  testkit::TempEnv env;  // empty data folders: no registered handlers
  auto result = platform::system_opener().open_uri("tavenmoor-test-geen-handler://x");
  ASSERT_FALSE(result.has_value());
  EXPECT_FALSE(result.error().text().empty());
}

struct Recorder : platform::Opener {
  std::vector<std::string> seen;
  base::Result<void> open_uri(const std::string& uri) override {
    seen.push_back(uri);
    return {};
  }
};

TEST(Opener, TestOpenerReplacesTheSystemOne) {
  Recorder r;
  platform::set_opener_for_test(&r);
  EXPECT_TRUE(platform::open_folder("/data/map met spatie").has_value());
  EXPECT_TRUE(platform::open_uri("https://example.org/a b").has_value());
  platform::set_opener_for_test(nullptr);
  EXPECT_EQ(r.seen, (std::vector<std::string>{"file:///data/map%20met%20spatie",
                                              "https://example.org/a b"}));
  EXPECT_EQ(&platform::current_opener(), &platform::system_opener());
}

}  // namespace
