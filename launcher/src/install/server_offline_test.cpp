/*
 * Checks that the offline flag is stored with or without an application handle, and that with a
 * handle each call sends one event carrying the value, repeated values included.
 */
#include "launcher/src/install/server_offline.h"

#include <gtest/gtest.h>

#include <memory>

#include "testing/fake_app_handle.h"

namespace install {
namespace {

TEST(ServerOffline, StoresWithoutEventBeforeTheHandleIsKnown) {
  ServerOfflineFlag flag;
  EXPECT_FALSE(flag.get());
  // The null handle makes the function return right after the store, so the flag has to be set by
  // then.
  set_server_offline(flag, nullptr, true);
  EXPECT_TRUE(flag.get());
}

TEST(ServerOffline, EmitsOnEveryCallEvenWhenUnchanged) {
  ServerOfflineFlag flag;
  auto app = std::make_shared<testkit::FakeAppHandle>();
  set_server_offline(flag, app, true);
  set_server_offline(flag, app, true);
  set_server_offline(flag, app, false);
  const auto events = app->events();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].name, "server-offline");
  EXPECT_EQ(events[0].payload.dump(), "true");
  EXPECT_EQ(events[1].payload.dump(), "true");
  EXPECT_EQ(events[2].payload.dump(), "false");
  EXPECT_FALSE(flag.get());
}

}  // namespace
}  // namespace install
