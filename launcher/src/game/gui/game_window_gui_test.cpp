// The compact window and its restore with a real window under the test display.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "launcher/src/game/game_window.h"
#include "testing/eventually.h"
#include "testing/temp_env.h"
#include "webshell/core/assets.h"
#include "webshell/gtk/app.h"
#include "webshell/memory_assets.h"

namespace {

using namespace webshell;

// The driver thread fills this while the app runs; the test reads it only after joining that
// thread, so no lock is needed. A member stays empty when its state was not reached in time.
struct Seen {
  std::optional<WindowGeometry> before, compact, restored, shrunk;
  std::optional<WorkArea> area;
};

// Polls the main window until `ok` accepts its geometry and returns that geometry, or nothing when
// the wait runs out. A timeout is reported with the last geometry seen; when there was no geometry
// at all, only the empty result tells it.
std::optional<WindowGeometry> geometry_when(const AppHandlePtr& app,
                                            const std::function<bool(const WindowGeometry&)>& ok) {
  std::optional<WindowGeometry> g;
  const bool reached = testkit::eventually([&] {
    g = app->geometry("main");
    return g && ok(*g);
  });
  if (!reached && g)
    ADD_FAILURE() << "main stays at " << g->x << "," << g->y << " " << g->width << "x" << g->height;
  return reached ? g : std::nullopt;
}

const MemoryAssets& page_assets() {
  // Static, because the context keeps a pointer into the table, which must stay valid for the
  // whole of run_app.
  static const MemoryAssets assets{
      {"/index.html", "<!doctype html><html><body>ZELK RP</body></html>"}};
  return assets;
}

// The main window as the launcher has it, placed at (100, 60) or centred.
AppContext main_window_context(bool visible, bool centred) {
  AppContext context;
  context.identity = {"Test", "9.9.9", "nl.test.gamewindow"};
  WindowConfig main;
  main.label = "main";
  main.url = "index.html";
  main.title = "ZELK RP";
  main.width = 1280;
  main.height = 800;
  main.min_width = game::kMainMinWidth;
  main.min_height = game::kMainMinHeight;
  if (centred) {
    main.center = true;
  } else {
    main.x = 100;
    main.y = 60;
  }
  main.visible = visible;
  main.decorations = false;
  context.windows = {main};
  context.content_security_policy = std::string(kPageContentSecurityPolicy);
  context.assets = &page_assets().table();
  return context;
}

TEST(GameWindowGui, CompactToTheCornerAndBackToTheSavedSizeAndMinimum) {
  testkit::TempEnv env;
  AppContext context = main_window_context(true, false);

  Seen seen;
  std::thread driver;
  AppOptions options;
  options.manage(std::make_shared<game::Saved>());
  options.setup = [&](const AppHandlePtr& app) {
    // The steps wait for the window to change, so they run beside run_app on a thread of their own
    // and hand window work over with post.
    driver = std::thread([app, &seen] {
      auto on_ui = [&](std::function<void()> work) { app->post(std::move(work)); };
      seen.before = geometry_when(app, [](const WindowGeometry& g) {
        return g.visible && g.width == 1280 && g.height == 800 && g.x == 100 && g.y == 60;
      });
      // Read before the window shrinks, since the next wait computes the corner from it. Without
      // an area that wait cannot succeed.
      seen.area = app->monitor_work_area("main");
      on_ui([app] { game::hide_launcher_for_game(app, events::GameMode::compact); });
      seen.compact = geometry_when(app, [&](const WindowGeometry& g) {
        // The offsets are the compact size plus a gap of 16: 360 + 16 = 376 and 112 + 16 = 128. On
        // a 1600 x 1000 area that gives x = 1224 and y = 872.
        return g.width == 360 && g.height == 112 && seen.area &&
               g.x == seen.area->x + seen.area->width - 376 &&
               g.y == seen.area->y + seen.area->height - 128;
      });
      on_ui([app] { game::restore_main_window(app); });
      seen.restored = geometry_when(app, [](const WindowGeometry& g) {
        return g.width == 1280 && g.height == 800 && g.x == 100 && g.y == 60;
      });
      // The minimum is back: a smaller size is held at it.
      app->set_size("main", 600, 400);
      seen.shrunk = geometry_when(
          app, [](const WindowGeometry& g) { return g.width == 1080 && g.height == 700; });
      // Reached after a failed wait too, so that a missed state ends in a failed assertion and not
      // in an app that keeps running.
      app->exit(0);
    });
  };
  auto code = run_app(std::move(context), std::move(options));
  // Joined before the first ASSERT: that macro returns from the test, and destroying a thread that
  // is still joinable terminates the process. When setup was not run there is no thread to join.
  if (driver.joinable()) driver.join();
  ASSERT_TRUE(code) << code.error();

  ASSERT_TRUE(seen.before);
  ASSERT_TRUE(seen.area);
  // The test display is 1600 x 1000 without panels.
  EXPECT_EQ(*seen.area, (WorkArea{0, 0, 1600, 1000}));
  ASSERT_TRUE(seen.compact);
  EXPECT_EQ(seen.compact->x, 1224);
  EXPECT_EQ(seen.compact->y, 872);
  EXPECT_TRUE(seen.compact->always_on_top);
  EXPECT_FALSE(seen.compact->resizable);
  ASSERT_TRUE(seen.restored);
  EXPECT_FALSE(seen.restored->always_on_top);
  EXPECT_TRUE(seen.restored->resizable);
  EXPECT_TRUE(seen.restored->visible);
  ASSERT_TRUE(seen.shrunk);
  EXPECT_EQ(seen.shrunk->width, 1080);
  EXPECT_EQ(seen.shrunk->height, 700);
}

// A start straight into a game (--play) never shows the main window before
// the game runs: the compact window still goes to the corner.
TEST(GameWindowGui, CompactFromAWindowNeverShown) {
  testkit::TempEnv env;
  // Hidden and centred, so there is no fixed position and no earlier showing to build on.
  AppContext context = main_window_context(false, true);
  std::optional<WindowGeometry> compact;
  std::thread driver;
  AppOptions options;
  options.manage(std::make_shared<game::Saved>());
  options.setup = [&](const AppHandlePtr& app) {
    driver = std::thread([app, &compact] {
      app->post([app] { game::hide_launcher_for_game(app, events::GameMode::compact); });
      compact = geometry_when(app, [](const WindowGeometry& g) {
        // Visibility is part of the condition: compact mode itself has to show the window. The
        // corner is the same as in the test above.
        return g.visible && g.width == 360 && g.height == 112 && g.x == 1224 && g.y == 872;
      });
      app->exit(0);
    });
  };
  auto code = run_app(std::move(context), std::move(options));
  if (driver.joinable()) driver.join();
  ASSERT_TRUE(code) << code.error();
  ASSERT_TRUE(compact);
}

}  // namespace
