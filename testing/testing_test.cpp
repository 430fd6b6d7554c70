#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "testing/fake_clock.h"
#include "testing/fake_http_server.h"
#include "testing/temp_env.h"

using namespace testing_support;

TEST(TempEnv, PointsXdgFoldersAtAPrivateTreeAndRestoresThem) {
  const char* before = std::getenv("XDG_DATA_HOME");
  std::string before_copy = before ? before : "<unset>";
  std::filesystem::path root;
  {
    TempEnv env;
    root = env.root();
    EXPECT_EQ(std::getenv("XDG_DATA_HOME"), env.data_home().string());
    EXPECT_EQ(std::getenv("HOME"), env.home().string());
    EXPECT_TRUE(std::filesystem::is_directory(env.runtime_dir()));
    write_text(env.data_home() / "a/b.txt", "x");
    EXPECT_EQ(read_text(env.data_home() / "a/b.txt"), "x");
  }
  const char* after = std::getenv("XDG_DATA_HOME");
  EXPECT_EQ(after ? std::string(after) : "<unset>", before_copy);
  EXPECT_FALSE(std::filesystem::exists(root));
}

TEST(FakeClock, MovesOnlyWhenAdvanced) {
  FakeClock clock(1000);
  EXPECT_EQ(clock.unix_millis(), 1000);
  clock.advance_ms(250);
  EXPECT_EQ(clock.unix_millis(), 1250);
}

TEST(FakeHttpServer, ServesOnLoopback) {
  FakeHttpServer fake;
  fake.server().Get("/ping", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("pong", "text/plain");
  });
  fake.start();
  EXPECT_EQ(fake.base_url().rfind("http://127.0.0.1:", 0), 0u);
  httplib::Client client("127.0.0.1", fake.port());
  auto res = client.Get("/ping");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, "pong");
}
