#include "launcher/src/lib/app_state.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "launcher/src/auth/test_store.h"
#include "launcher/src/game/game_window.h"
#include "launcher/src/lib/service_states.h"
#include "launcher/src/lib/startup.h"
#include "launcher/src/lib/window_commands.h"
#include "launcher/src/play/play_flow.h"
#include "testing/eventually.h"
#include "testing/fake_app_handle.h"
#include "testing/fake_clock.h"
#include "testing/temp_env.h"

namespace {

using namespace std::chrono_literals;
using testkit::FakeAppHandle;
using Strings = std::vector<std::string>;

struct WindowFlow : ::testing::Test {
  testkit::TempEnv env;
  std::shared_ptr<FakeAppHandle> app = std::make_shared<FakeAppHandle>();
  void setup(std::chrono::milliseconds fallback = 1h) {
    auto client = http::Client::create(http::launcher_client_options());
    ASSERT_TRUE(client);
    lib::setup_app(app, {{config::default_launcher_config(), ""},
                         std::nullopt,
                         *client,
                         std::make_shared<testkit::FakeClock>(),
                         auth::test_support::MemoryStore(),
                         false,
                         fallback,
                         {"/opt/launcher", "--x"}});
  }
};

TEST_F(WindowFlow, SetupRegistersStateAndTray) {
  setup();
  auto state = lib::app_state(app);
  ASSERT_TRUE(state);
  EXPECT_EQ(state->app_handle.get(), app);
  EXPECT_EQ(state->prefetch.get(), install::PrefetchStatus{});
  auto tray = app->tray();
  ASSERT_TRUE(tray);
  EXPECT_EQ(tray->id, "main");
  EXPECT_EQ(tray->tooltip, "ZELK RP Launcher");
  ASSERT_EQ(tray->items.size(), 2u);
  EXPECT_EQ(tray->items[0].id + "/" + tray->items[0].label, "open/Openen");
  EXPECT_EQ(tray->items[1].id + "/" + tray->items[1].label, "quit/Afsluiten");
  EXPECT_TRUE(app->requests().empty());  // setup shows nothing itself
}

TEST_F(WindowFlow, TrayFailureIsLoggedAndSetupGoesOn) {
  app->tray_error = "geen systeemvak";
  setup();
  EXPECT_TRUE(lib::app_state(app));
  auto log = testkit::read_text(env.data_home() / "ZELK RP/logs/launcher.log");
  EXPECT_NE(log.find("systeemvak-icoon mislukt: geen systeemvak"), std::string::npos) << log;
}

TEST_F(WindowFlow, MainAppearsAtTheSecondSignalWhicheverItIs) {
  setup();
  ASSERT_TRUE(lib::main_ready(app));
  EXPECT_TRUE(app->requests().empty());
  ASSERT_TRUE(lib::splash_done(app));
  EXPECT_EQ(app->requests(), (Strings{"show main", "focus main", "close splash"}));
  // Again after the reveal: shown and focused again, no splash left.
  ASSERT_TRUE(lib::main_ready(app));
  EXPECT_EQ(app->requests(),
            (Strings{"show main", "focus main", "close splash", "show main", "focus main"}));
}

// A page loaded again after its web process was lost signals anew. Before the
// reveal its signal still completes the hand-over; after it, the signal shows
// and focuses nothing (the player or a running game may have put the window
// away), and the main page gets the game state it missed.
TEST_F(WindowFlow, SignalsOfAPageLoadedAgain) {
  setup();
  ASSERT_TRUE(lib::splash_done(app));
  ASSERT_TRUE(lib::main_ready(app, 2));
  const Strings revealed{"show main", "focus main", "close splash"};
  EXPECT_EQ(app->requests(), revealed);
  EXPECT_EQ(app->payloads("game-state"),
            (std::vector<webshell::Json>{webshell::Json::parse(R"({"running":false,"mode":""})")}));

  game::emit_game_state(app, {true, events::GameMode::compact});
  ASSERT_TRUE(lib::main_ready(app, 3));
  ASSERT_TRUE(lib::splash_done(app, 2));
  EXPECT_EQ(app->requests(), revealed);
  const auto events = app->events();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[2].window, "main");
  EXPECT_EQ(events[2].name, "game-state");
  EXPECT_EQ(events[2].payload, webshell::Json::parse(R"({"running":true,"mode":"compact"})"));
}

// A page that makes its ready call while a start runs is sent the start's
// last progress as it was sent (nothing once the start is over or before it
// reported), and the game state when a game runs, on its first load too.
TEST_F(WindowFlow, APageThatComesDuringAStartOrAGameIsToldOfIt) {
  setup();
  auto play_state = app->state<play::PlayState>();
  ASSERT_TRUE(play_state);
  auto starting = [&](bool on) {
    std::lock_guard lock(play_state->starting_mutex);
    play_state->starting = on;
  };
  // What the main page was sent by name, from the `from`-th event on.
  auto sent = [&](std::string_view name, std::size_t from = 0) {
    std::vector<webshell::Json> out;
    const auto events = app->events();
    for (std::size_t i = from; i < events.size(); ++i)
      if (events[i].name == name && events[i].window == "main") out.push_back(events[i].payload);
    return out;
  };
  starting(true);
  ASSERT_TRUE(lib::main_ready(app));
  EXPECT_TRUE(app->events().empty());

  install::InstallProgressReporter page(app, &play_state->progress);
  page.report("libraries", "Bibliotheken", 1, 4);
  page.report("assets", "Geluiden en textures", 10, 20);
  ASSERT_TRUE(lib::main_ready(app, 2));
  const auto last = webshell::Json::parse(
      R"({"stage":"assets","done":10,"total":20,"label":"Geluiden en textures","percent":0})");
  EXPECT_EQ(sent("install-progress"), (std::vector<webshell::Json>{last}));

  starting(false);
  game::emit_game_state(app, {true, events::GameMode::tray});
  const std::size_t before = app->events().size();
  ASSERT_TRUE(lib::main_ready(app));
  EXPECT_TRUE(sent("install-progress", before).empty());
  EXPECT_EQ(
      sent("game-state", before),
      (std::vector<webshell::Json>{webshell::Json::parse(R"({"running":true,"mode":"tray"})")}));
}

// A "--play" start whose game comes before the pages are up: the window the
// game put aside stays so (in the tray, or compact) when the pages signal or
// their time runs out; only the splash goes. Once the game has ended, the
// window is revealed as usual.
TEST_F(WindowFlow, AGameStartedBeforeThePagesAreUpKeepsTheWindowAside) {
  for (const auto action : {events::GameMode::tray, events::GameMode::compact}) {
    SCOPED_TRACE(base::wire_name(action));
    app = std::make_shared<FakeAppHandle>();
    setup(20ms);
    game::hide_launcher_for_game(app, action);
    const Strings aside = app->requests();
    ASSERT_TRUE(testkit::eventually([&] { return app->posted_count() > 0; }));
    app->run_posted();
    ASSERT_TRUE(lib::splash_done(app));
    ASSERT_TRUE(lib::main_ready(app));
    Strings expected = aside;
    expected.push_back("close splash");
    EXPECT_EQ(app->requests(), expected);

    game::restore_main_window(app);
    const std::size_t before = app->requests().size();
    ASSERT_TRUE(lib::main_ready(app));
    const Strings all = app->requests();
    const Strings after(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    EXPECT_EQ(after, (Strings{"show main", "focus main"}));
  }
}

// A page that comes after the launcher has asked its services (its first
// load, or loaded again) hears whether the computer has a network and what
// each part last did, the parts that answered too, in the order it happened:
// the launcher tells a part's answer and the network's word only when they
// change.
TEST_F(WindowFlow, APageThatComesIsToldWhatEachServiceLastDid) {
  setup();
  auto states = app->state<lib::ServiceStates>();
  ASSERT_TRUE(states);
  auto to_all = [&](const events::ServiceState& e) { events::emit(app, events::kServiceState, e); };
  states->tell(base::Service::website, base::Area::store, base::ErrorKind::server, to_all);
  states->tell(base::Service::mods, base::Area::none, base::ErrorKind::no_network, to_all);
  states->tell(base::Service::website, base::Area::news, std::nullopt, to_all);
  states->tell(base::Service::website, base::Area::store, std::nullopt, to_all);
  states->tell_network(false, [](bool) {});
  const std::size_t before = app->events().size();
  ASSERT_TRUE(lib::main_ready(app, 2));
  std::vector<std::pair<std::string, webshell::Json>> told;
  const auto events = app->events();
  for (std::size_t i = before; i < events.size(); ++i)
    if ((events[i].name == "service-state" || events[i].name == "network-state") &&
        events[i].window == "main")
      told.emplace_back(events[i].name, events[i].payload);
  using Told = std::pair<std::string, webshell::Json>;
  auto state = [](std::string_view json) {
    return Told{"service-state", webshell::Json::parse(json)};
  };
  EXPECT_EQ(told,
            (std::vector<Told>{{"network-state", false},
                               state(R"({"service":"mods","reachable":false,"kind":"no_network"})"),
                               state(R"({"service":"website","area":"news","reachable":true})"),
                               state(R"({"service":"website","area":"store","reachable":true})")}));
}

// The shared client tells the service states from its first request, made
// before the app exists; the page's first ready call hears of it, and a later
// outcome goes to the page at once.
TEST_F(WindowFlow, TheClientsOutcomesFromBeforeTheAppReachItsFirstPage) {
  auto states = std::make_shared<lib::ServiceStates>();
  auto options = lib::with_launcher_hooks(http::launcher_client_options(), states);
  options.proxy_from_environment = false;
  const auto client = *http::Client::create(options);
  // Nothing listens on the discard port.
  const auto nowhere = [] {
    return http::Request::get("http://127.0.0.1:9/").for_service(base::Service::mods);
  };
  EXPECT_FALSE(client.send(nowhere()));
  lib::StartupData data{{config::default_launcher_config(), ""},
                        std::nullopt,
                        client,
                        std::make_shared<testkit::FakeClock>(),
                        auth::test_support::MemoryStore(),
                        false,
                        1h,
                        {}};
  data.service_states = states;
  lib::setup_app(app, std::move(data));
  EXPECT_EQ(app->state<lib::ServiceStates>(), states);
  auto told = [&](std::size_t from) {
    std::vector<std::pair<std::string, webshell::Json>> out;
    const auto events = app->events();
    for (std::size_t i = from; i < events.size(); ++i)
      if (events[i].name == "service-state") out.emplace_back(events[i].window, events[i].payload);
    return out;
  };
  const auto offline =
      webshell::Json::parse(R"({"service":"mods","reachable":false,"kind":"offline"})");
  ASSERT_TRUE(lib::main_ready(app));
  EXPECT_EQ(told(0), (std::vector<std::pair<std::string, webshell::Json>>{{"main", offline}}));
  const std::size_t before = app->events().size();
  EXPECT_FALSE(client.send(nowhere()));
  EXPECT_EQ(told(before), (std::vector<std::pair<std::string, webshell::Json>>{{"", offline}}));
}

TEST_F(WindowFlow, FallbackRevealsWithoutSignals) {
  setup(30ms);
  ASSERT_TRUE(testkit::eventually([&] { return app->posted_count() > 0; }));
  EXPECT_TRUE(app->requests().empty());  // posted to the UI thread, not done on the timer's
  app->run_posted();
  EXPECT_EQ(app->requests(), (Strings{"show main", "focus main", "close splash"}));
}

TEST_F(WindowFlow, LoginOnlyKeepsEveryWindowAwayUntilANormalSecondStart) {
  setup(10ms);
  lib::app_state(app)->login_only = true;  // as a start with a client login request sets it
  ASSERT_TRUE(testkit::eventually([&] { return app->posted_count() > 0; }));
  app->run_posted();
  ASSERT_TRUE(lib::splash_done(app));
  ASSERT_TRUE(lib::main_ready(app));
  EXPECT_TRUE(app->requests().empty());

  lib::on_second_instance(app, {"/opt/launcher"}, "/tmp");
  EXPECT_FALSE(lib::app_state(app)->login_only.load());
  EXPECT_EQ(app->requests(), (Strings{"show main", "focus main", "close splash"}));
  EXPECT_TRUE(app->events().empty());
}

TEST_F(WindowFlow, SecondStartArgumentsMatchWholeAndInExactCase) {
  setup();
  auto account_events = [&] {
    int n = 0;
    for (const auto& e : app->events()) n += e.name == "account-changed" ? 1 : 0;
    return n;
  };
  lib::on_second_instance(app, {"/opt/launcher", "--import-session=x", "--PLAY"}, "/");
  EXPECT_EQ(account_events(), 0);
  lib::on_second_instance(app, {"/opt/launcher", "--play"}, "/");
  EXPECT_EQ(account_events(), 0);
  lib::on_second_instance(app, {"/opt/launcher", "--import-session"}, "/");
  EXPECT_EQ(account_events(), 1);
  for (const auto& e : app->events()) EXPECT_TRUE(e.payload.is_null());
}

TEST_F(WindowFlow, TrayMenu) {
  setup();
  lib::on_tray_menu(app, "unknown");
  EXPECT_TRUE(app->requests().empty());
  lib::on_tray_menu(app, "open");
  EXPECT_EQ(app->requests(), (Strings{"always_on_top_off main", "resizable_on main", "show main",
                                      "unminimize main", "focus main"}));
  EXPECT_FALSE(app->exit_code());
  lib::on_tray_menu(app, "quit");
  EXPECT_EQ(app->exit_code(), 0);
}

TEST(RestartArguments, OneShotSwitchesAndTheirValuesGo) {
  EXPECT_EQ(lib::restart_arguments({"/opt/l", "--import-session", "--play", "--login", "--reply",
                                    "5000", "--nonce", "abcd", "--keep", "--PLAY", "--reply=1"}),
            (Strings{"/opt/l", "--keep", "--PLAY", "--reply=1"}));
  EXPECT_EQ(lib::restart_arguments({"/opt/l"}), (Strings{"/opt/l"}));
}

}  // namespace
