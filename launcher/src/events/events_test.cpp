/*
 * Sends events through a fake app handle and checks the exact JSON that leaves emit().
 */
#include "launcher/src/events/events.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "testing/fake_app_handle.h"

namespace {

TEST(Events, EmitSendsTheNameWithThePayloadBytes) {
  auto app = std::make_shared<testkit::FakeAppHandle>();
  EXPECT_TRUE(
      events::emit(app, events::kGameState, events::GameState{true, events::GameMode::tray}));
  // The payload parameter does not take part in deduction, so bare braces work: the event alone
  // fixes the type.
  EXPECT_TRUE(events::emit(app, events::kAccountChanged, {}));
  EXPECT_TRUE(events::emit(app, events::kUpdateProgress, {5, std::nullopt, false}));
  // Without a handle nothing is sent, so four calls leave three events below.
  EXPECT_FALSE(events::emit(nullptr, events::kServerOffline, true));
  auto sent = app->events();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].name, "game-state");
  EXPECT_EQ(sent[0].payload.dump(), R"({"running":true,"mode":"tray"})");
  EXPECT_EQ(sent[1].payload.dump(), "null");
  EXPECT_EQ(sent[2].payload.dump(), R"({"downloaded":5,"total":null,"done":false})");
}

}  // namespace
