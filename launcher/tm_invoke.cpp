// tm-invoke: runs one of the launcher's commands from the command line, for
// tests. It is built with the tests only and never installed.
//
//   tm-invoke [--endpoints FILE] [--wait-for-game] COMMAND [ARGS-JSON]
//
// The real command handler and application state run without a display: the
// windows are those of the recording application handle of the tests, work
// posted to the UI thread runs on this program's main thread. Standard output
// gets the answer as one JSON line, or the failure as one line with what the
// page decides by beside its text, "<text> [<kind> <service>/<area> <reason>]"
// (exit status 1), e.g. "Server niet bereikbaar: ... [offline website/store]";
// then every event emitted while the command ran as one line
// {"event":<name>,"payload":<value>}. HOME, the XDG folders and the launcher's
// own TAVENMOOR_* variables come from the environment; the credential store is
// whatever Secret Service the session bus offers.
//
// FILE is a JSON object whose keys name entries of the endpoint table
// (e.g. "mojang_profiles") and whose values replace their addresses, so the
// command talks to local fake services. Exit status 2: the tool's own use was
// wrong (the text says why on standard error).
//
// --wait-for-game: when the command left a game watched (a `play` that
// started one), the tool stays until that game has ended and the watcher has
// finished (argument file removed, launcher window back, "game-state" false),
// and prints the events only then. Without it the tool ends as soon as the
// command has answered, and a watched game loses its watcher with it.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/http/http_client.h"
#include "base/json/json.h"
#include "launcher/endpoints_file.h"
#include "launcher/src/auth/credential_store.h"
#include "launcher/src/config/config.h"
#include "launcher/src/events/events.h"
#include "launcher/src/game/game_window.h"
#include "launcher/src/lib/app_state.h"
#include "launcher/src/lib/handler.h"
#include "launcher/src/lib/root.h"
#include "launcher/src/lib/startup.h"
#include "launcher/src/play/play_flow.h"
#include "launcher/src/updater/updater.h"
#include "testing/fake_app_handle.h"

namespace {

constexpr std::string_view kUsage =
    "usage: tm-invoke [--endpoints FILE] [--wait-for-game] COMMAND [ARGS-JSON]\n";

[[noreturn]] void end(int code) {
  std::fflush(nullptr);
  // Background work of the runtime may still run; nothing of it needs to finish.
  std::_Exit(code);
}

[[noreturn]] void usage_error(const std::string& why) {
  std::fprintf(stderr, "tm-invoke: %s\n%s", why.c_str(), kUsage.data());
  end(2);
}

webshell::Json parse_json(std::string_view text, const std::string& what) {
  auto value = base::json::parse(text);
  if (!value) usage_error(what + ": " + value.error().text());
  return *value;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::optional<std::string> endpoints_file;
  if (!args.empty() && args[0] == "--endpoints") {
    if (args.size() < 2) usage_error("--endpoints needs a file");
    endpoints_file = args[1];
    args.erase(args.begin(), args.begin() + 2);
  }
  bool wait_for_game = false;
  if (!args.empty() && args[0] == "--wait-for-game") {
    wait_for_game = true;
    args.erase(args.begin());
  }
  if (args.empty() || args.size() > 2) usage_error("give one command and at most one JSON object");
  const std::string command = args[0];
  webshell::Json call_args = webshell::Json::object();
  if (args.size() == 2) {
    call_args = parse_json(args[1], "ARGS-JSON");
    if (!call_args.is_object()) usage_error("ARGS-JSON is not a JSON object");
  }
  if (endpoints_file) {
    auto table =
        launcher_test::endpoints_from_file(*endpoints_file, endpoints::get(lib::Root::pass()));
    if (!table) usage_error(table.error().text());
    endpoints::set_for_test(*table);
  }

  // The application state as start-up builds it, minus the windows.
  auto service_states = std::make_shared<lib::ServiceStates>();
  http::ClientOptions client_options =
      lib::with_launcher_hooks(http::launcher_client_options(), service_states);
  // Tests talk to 127.0.0.1 only; a proxy from the environment must not see it.
  client_options.proxy_from_environment = false;
  auto client = http::Client::create(client_options);
  if (!client) {
    std::fprintf(stderr, "tm-invoke: http client: %s\n", client.error().text().c_str());
    end(2);
  }
  auto app = std::make_shared<testkit::FakeAppHandle>();
  app->manage(std::make_shared<updater::Pending>());
  app->manage(std::make_shared<game::Saved>());
  lib::StartupData data{config::load_launcher_config(), std::nullopt, std::move(*client),
                        base::shared_system_clock(), auth::user_keyring()};
  data.service_states = std::move(service_states);
  lib::setup_app(app, std::move(data));
  const std::size_t events_before = app->events().size();

  testkit::CapturedAnswer answer;
  webshell::InvokeCall call;
  call.command = command;
  call.args = std::move(call_args);
  call.window = "main";
  call.respond = answer.responder();
  if (!lib::handle_invoke(app, std::move(call))) {
    // The framework's own answer to a name nobody handles.
    std::printf("Command %s not found\n", command.c_str());
    end(1);
  }
  // This thread plays the UI thread until the command has answered.
  while (!answer.get()) {
    app->run_posted();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  app->run_posted();
  // A watched game: until the watcher has cleared the flag and the window's
  // return it posted has run (its "game-state" event is the last thing it does).
  const auto play_state = app->state<play::PlayState>();
  const auto game_running = [&play_state] { return play_state && play_state->game.running.load(); };
  if (wait_for_game && game_running()) {
    const auto game_ended = [&] {
      const auto events = app->events();
      for (std::size_t i = events_before; i < events.size(); ++i) {
        if (events[i].name == events::kGameState.name && events[i].payload.is_object() &&
            events[i].payload.value("running", true) == false)
          return true;
      }
      return false;
    };
    while (game_running() || !game_ended()) {
      app->run_posted();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  const auto [ok, text] = *answer.get();
  if (const auto failure = answer.failure()) {
    std::ostringstream told;
    told << *failure;
    std::printf("%s\n", told.str().c_str());
  } else {
    std::printf("%s\n", text.c_str());
  }
  const auto events = app->events();
  for (std::size_t i = events_before; i < events.size(); ++i) {
    webshell::Json line = webshell::Json::object();
    line["event"] = events[i].name;
    line["payload"] = events[i].payload;
    std::printf("%s\n", base::json::write(line).c_str());
  }
  end(ok ? 0 : 1);
}
