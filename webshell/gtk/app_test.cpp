// Runs real windows with real pages under the test display.

#include "webshell/gtk/app.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

#include "testing/child_processes.h"
#include "testing/eventually.h"
#include "testing/fake_http_server.h"
#include "testing/temp_env.h"
#include "webshell/core/assets.h"
#include "webshell/core/page_clock.h"
#include "webshell/memory_assets.h"

namespace webshell {
namespace {

WindowConfig window(std::string label, double w, double h, bool visible = true) {
  WindowConfig c;
  c.label = std::move(label);
  c.url = c.label == "main" ? "index.html" : c.label + ".html";
  c.title = "Test " + c.label;
  c.width = w;
  c.height = h;
  c.center = true;
  c.visible = visible;
  c.decorations = false;
  c.background_color = Rgba{1, 10, 38, 255};
  return c;
}

std::string page(const std::string& script) {
  return "<!doctype html><html lang=\"nl\"><head><meta charset=\"utf-8\"><script src=\"/" + script +
         "\" defer></script></head><body style=\"background:#010a26;color:#e8b23a;font:32px "
         "sans-serif\">"
         "<h1>Bridge test</h1></body></html>";
}

// One app run: the page reports through the command "report"; a report with
// "done" ends the run. Returns the reports.
struct PageRun {
  testkit::TempEnv env;
  std::vector<WindowConfig> windows = {window("main", 480, 320)};
  std::map<std::string, std::string> files;
  InvokeHandler extra;  // other commands
  std::optional<Icon> icon;
  std::string policy = std::string(kPageContentSecurityPolicy);
  std::function<void(const AppHandlePtr&, const Json&)> on_done;
  std::function<void(const AppHandlePtr&)> on_setup;  // on the UI thread, before the loop
  std::vector<Json> reports;
  int exit_code = -1;
  // The page lives' clock: it stands until the test moves it (advance()).
  std::shared_ptr<ManualPageClock> clock = std::make_shared<ManualPageClock>();

  // The run's web processes outlive it by a moment; the temporary home they
  // write their caches into stays until they have gone.
  ~PageRun() { EXPECT_TRUE(testkit::eventually(testkit::web_processes_ended)); }

  // One window "main" whose page runs `script` and counts as loaded at its
  // call "ready"; `watch` sets the page's watches.
  void ready_page(const std::string& script, const std::function<void(WindowConfig&)>& watch) {
    WindowConfig main = window("main", 480, 320);
    main.ready_call = "ready";
    watch(main);
    windows = {main};
    files = {{"/index.html", page("p.js")}, {"/p.js", script}};
  }

  // Moves the page clock on by `seconds` once the UI thread is done with
  // what it does now (a page's call, say), then runs `then` there.
  void advance(const AppHandlePtr& app, double seconds, std::function<void()> then = {}) {
    app->post([this, seconds, then = std::move(then)] {
      clock->advance(std::chrono::milliseconds(std::llround(seconds * 1000)));
      if (then) then();
    });
  }

  // The framework's own log lines so far (from any thread).
  std::vector<std::string> log() {
    std::lock_guard lock(log_mu_);
    return log_;
  }

  void run() {
    MemoryAssets assets(files);
    AppContext context;
    context.identity = {"Test", "9.9.9", "nl.test.webshell"};
    context.windows = windows;
    context.grants.windows = {"main", "splash"};
    context.grants.commands = {"plugin:window|is_visible", "plugin:window|close",
                               "plugin:app|version", "plugin:event|emit", "plugin:process|restart"};
    context.content_security_policy = policy;
    context.assets = &assets.table();
    context.default_icon = icon;

    std::mutex mu;
    std::condition_variable cv;
    bool finished = false;
    AppOptions options;
    options.invoke_handler = [&](const AppHandlePtr& app, InvokeCall call) {
      if (call.command == "report") {
        reports.push_back(call.args);
        call.respond.resolve(nullptr);
        if (call.args.value("done", false)) {
          if (on_done) on_done(app, call.args);
          app->exit(0);
        }
        return true;
      }
      return extra && extra(app, std::move(call));
    };
    options.log = [&](const std::string& line) {
      std::lock_guard lock(log_mu_);
      log_.push_back(line);
    };
    options.page_clock = clock;
    std::shared_ptr<AppHandle> handle;
    options.setup = [&](const AppHandlePtr& app) {
      handle = app;
      if (icon) (void)app->create_tray({"main", "Test", {}, {}});
      if (on_setup) on_setup(app);
    };
    std::thread watchdog([&] {
      std::unique_lock lock(mu);
      // Only a run that hangs meets this; a test that starts several web
      // processes on a loaded machine may take a minute.
      if (!cv.wait_for(lock, std::chrono::seconds(110), [&] { return finished; }) && handle)
        handle->exit(99);
    });
    auto result = run_app(std::move(context), std::move(options));
    {
      std::lock_guard lock(mu);
      finished = true;
    }
    cv.notify_all();
    watchdog.join();
    ASSERT_TRUE(result) << result.error();
    exit_code = *result;
  }

 private:
  std::mutex log_mu_;
  std::vector<std::string> log_;
};

TEST(GuiBridge, CommandAnswersReachThePage) {
  PageRun run;
  run.files = {{"/index.html", page("t.js")}, {"/data.json", R"({"from":"table"})"}, {"/t.js", R"JS(
const tm = window.__TM__;
(async () => {
  const r = {};
  r.echo = await tm.invoke('echo', {a: 1, s: 'ü'});
  try { await tm.invoke('fail'); } catch (e) { r.fail = e; }
  try { await tm.invoke('nope'); } catch (e) { r.nope = e; }
  r.version = await tm.invoke('plugin:app|version');
  r.fetched = await (await fetch('/data.json')).json();
  r.route = await (await fetch('/some/route/')).text();
  await tm.invoke('report', {r, done: true});
})().catch((e) => tm.invoke('report', {error: String(e), done: true}));
)JS"}};
  run.extra = [](const AppHandlePtr&, InvokeCall call) {
    if (call.command == "echo") {
      // Answered later from another thread, as task commands do.
      std::thread([r = call.respond, args = call.args] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        r.resolve(Json{{"echo", args}});
      }).detach();
      return true;
    }
    if (call.command == "fail") {
      call.respond.reject(base::Error(base::ErrorKind::other, "Dat ging mis."));
      return true;
    }
    return false;
  };
  run.on_done = [](const AppHandlePtr&, const Json&) {
#ifdef TM_TEST_ARTIFACTS
    // The build gives the folder relative to this test's executable.
    namespace fs = std::filesystem;
    const fs::path artifacts =
        (fs::read_symlink("/proc/self/exe").parent_path() / TM_TEST_ARTIFACTS).lexically_normal();
    fs::create_directories(artifacts);
    std::string shot =
        "import -window root '" + artifacts.string() + "/webshell-bridge-page.png' 2>/dev/null";
    [[maybe_unused]] int rc = std::system(shot.c_str());
#endif
  };
  run.run();
  EXPECT_EQ(run.exit_code, 0);
  ASSERT_EQ(run.reports.size(), 1u);
  Json r = run.reports[0].value("r", Json());
  ASSERT_TRUE(r.is_object()) << run.reports[0].dump();
  EXPECT_EQ(r["echo"], Json::parse(R"({"echo":{"a":1,"s":"ü"}})"));
  // A failure reaches the page with its text and its kind.
  EXPECT_EQ(r["fail"], Json::parse(R"({"message":"Dat ging mis.","kind":"other"})"));
  EXPECT_EQ(r["nope"], Json::parse(R"({"message":"Command nope not found","kind":"not_found"})"));
  EXPECT_EQ(r["version"], "9.9.9");
  EXPECT_EQ(r["fetched"], Json::parse(R"({"from":"table"})"));
  EXPECT_EQ(r["route"], page("t.js"));  // a route of the page answers the main page
}

TEST(GuiBridge, EventsReachThePage) {
  PageRun run;
  run.files = {{"/index.html", page("t.js")}, {"/t.js", R"JS(
const tm = window.__TM__;
const got = [];
let stray = 0;
const stop = tm.listen('ping', () => { stray++; });
stop();
tm.listen('ping', (payload, name) => {
  got.push({payload, name});
  if (got.length === 2) tm.invoke('report', {got, stray, done: true});
});
tm.invoke('ready');
)JS"}};
  run.extra = [](const AppHandlePtr& app, InvokeCall call) {
    if (call.command != "ready") return false;
    call.respond.resolve(nullptr);
    std::thread([app] {
      app->emit("ping", Json{{"n", 1}, {"s", "</script>\"');x"}});
      app->emit_to("main", "ping", Json{{"n", 2}});
      app->emit_to("elders", "ping", Json{{"n", 3}});
    }).detach();
    return true;
  };
  run.run();
  ASSERT_EQ(run.reports.size(), 1u);
  EXPECT_EQ(run.reports[0]["got"],
            Json::parse(R"([{"payload":{"n":1,"s":"</script>\"');x"},"name":"ping"},
                                                   {"payload":{"n":2},"name":"ping"}])"));
  EXPECT_EQ(run.reports[0]["stray"], 0);
}

TEST(GuiBridge, RefusedFrameworkCallsAreRejected) {
  PageRun run;
  run.files = {{"/index.html", page("t.js")}, {"/t.js", R"JS(
const tm = window.__TM__;
(async () => {
  const r = {};
  try { await tm.invoke('plugin:process|exit', {code: 3}); r.exit = 'toegestaan'; } catch (e) { r.exit = e; }
  try { await tm.invoke('plugin:window|set_size', {width: 10, height: 10}); } catch (e) { r.size = e; }
  r.visible = await tm.invoke('plugin:window|is_visible');
  await tm.invoke('report', {r, done: true});
})();
)JS"}};
  run.run();
  EXPECT_EQ(run.exit_code, 0);
  ASSERT_EQ(run.reports.size(), 1u);
  Json r = run.reports[0]["r"];
  EXPECT_EQ(r["exit"]["message"], "Geen toestemming voor plugin:process|exit in venster \"main\".");
  EXPECT_EQ(r["size"]["message"],
            "Geen toestemming voor plugin:window|set_size in venster \"main\".");
  EXPECT_EQ(r["size"]["kind"], "refused");
  EXPECT_EQ(r["visible"], true);
}

TEST(GuiBridge, ForeignPagesAndRequestsAreRefused) {
  testkit::FakeHttpServer server;
  std::atomic<int> hits{0};
  server.server().Get(".*", [&](const httplib::Request&, httplib::Response& res) {
    ++hits;
    res.set_content("<script>window.location='about:blank'</script>", "text/html");
  });
  server.start();
  PageRun run;
  run.files = {{"/index.html", page("t.js")},
               {"/t.js", "const base = '" + server.base_url() + "';\n" + R"JS(
const tm = window.__TM__;
const r = {};
(async () => {
  r.opened = window.open(base + '/open') === null;
  try { await fetch(base + '/fetch'); r.fetch = 'gelukt'; } catch (e) { r.fetch = 'geweigerd'; }
  r.img = await new Promise((done) => {
    const img = new Image();
    img.onload = () => done('geladen');
    img.onerror = () => done('geweigerd');
    img.src = base + '/img.png';
  });
  const frame = document.createElement('iframe');
  frame.src = base + '/frame';
  document.body.appendChild(frame);
  setTimeout(() => tm.invoke('report', {r, href: location.href, done: true}), 1500);
  location.href = base + '/nav';
})();
)JS"}};
  run.run();
  ASSERT_EQ(run.reports.size(), 1u);
  EXPECT_EQ(run.reports[0]["href"], "tavenmoor://localhost/index.html");
  EXPECT_EQ(run.reports[0]["r"],
            Json::parse(R"({"opened":true,"fetch":"geweigerd","img":"geweigerd"})"));
  EXPECT_EQ(hits.load(), 0);
}

// The engine's own alert, confirm and prompt boxes (English, titled with the
// page's address) never show: each call returns at once as declined, and
// its text goes to the log. A box that showed would hold the script until
// someone closed it, and the page would never report.
TEST(GuiBridge, ScriptDialogsShowNothing) {
  PageRun run;
  run.files = {{"/index.html", page("t.js")}, {"/t.js", R"JS(
window.alert('Starten mislukt');
const confirmed = window.confirm('Doorgaan?');
const answer = window.prompt('Naam?', 'Steve');
window.__TM__.invoke('report', {confirmed, answer, done: true});
)JS"}};
  run.run();
  ASSERT_EQ(run.reports.size(), 1u);
  EXPECT_EQ(run.reports[0]["confirmed"], false);
  EXPECT_EQ(run.reports[0]["answer"], nullptr);
  const std::string prefix = "venster main: scriptmelding van de pagina niet getoond: ";
  EXPECT_EQ(run.log(), (std::vector<std::string>{prefix + "Starten mislukt", prefix + "Doorgaan?",
                                                 prefix + "Naam?"}));
}

// The served policy lets pictures come over https and fetches go to the one
// configured origin; scripts and plain-http pictures stay refused. The https
// picture points at a closed local port, so nothing leaves the machine: what
// counts is whether the policy reports a violation.
TEST(GuiBridge, PolicyAllowsHttpsPicturesAndTheFetchOrigin) {
  testkit::FakeHttpServer server;
  std::atomic<int> hits{0};
  server.server().Get("/model.json", [&](const httplib::Request&, httplib::Response& res) {
    ++hits;
    res.set_header("Access-Control-Allow-Origin", "*");
    res.set_content(R"({"model":1})", "application/json");
  });
  server.start();
  PageRun run;
  run.policy = page_content_security_policy(server.base_url());
  run.files = {{"/index.html", page("t.js")},
               {"/t.js", "const base = '" + server.base_url() + "';\n" + R"JS(
const tm = window.__TM__;
const blocked = [];
document.addEventListener('securitypolicyviolation', (e) => blocked.push(e.violatedDirective + ' ' + e.blockedURI));
const picture = (src) => new Promise((done) => {
  const img = new Image();
  img.onload = img.onerror = () => done();
  img.src = src;
});
(async () => {
  const r = {};
  await picture('https://127.0.0.1:9/plaatje.png');
  await picture(base + '/plaatje.png');
  try { r.fetch = (await (await fetch(base + '/model.json')).json()).model; } catch (e) { r.fetch = 'geweigerd'; }
  r.script = await new Promise((done) => {
    const s = document.createElement('script');
    s.onload = () => done('geladen');
    s.onerror = () => done('geweigerd');
    s.src = base + '/x.js';
    document.head.appendChild(s);
  });
  // Violation reports arrive as events after the refusal itself.
  const until = Date.now() + 5000;
  while (blocked.length < 2 && Date.now() < until) await new Promise((ok) => setTimeout(ok, 20));
  r.blocked = blocked.map((b) => b.split(' ')[0]).sort();
  r.httpsBlocked = blocked.some((b) => b.includes('https://127.0.0.1:9'));
  await tm.invoke('report', {r, done: true});
})();
)JS"}};
  run.run();
  ASSERT_EQ(run.reports.size(), 1u);
  EXPECT_EQ(
      run.reports[0]["r"],
      Json::parse(R"({"fetch":1,"script":"geweigerd","blocked":["img-src","script-src-elem"],)"
                  R"("httpsBlocked":false})"));
  EXPECT_EQ(hits.load(), 1);
}

// SIGTERM (the session ending) and SIGINT leave through the event loop, so
// the clean-up runs: the tray icon's folder goes.
TEST(GuiWindows, EndSignalsRunTheCleanUp) {
  // GLib reads the user's cache and data folders once per process, so both
  // runs' web processes write under the home of the first that asks: this one,
  // which stays until they have gone.
  testkit::TempEnv home;
  (void)g_get_user_cache_dir();
  (void)g_get_user_data_dir();
  for (int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    PageRun run;
    run.icon = Icon{1, 1, {0, 0, 0, 0}, {0x89, 'P', 'N', 'G'}};
    run.files = {{"/index.html", page("main.js")},
                 {"/main.js", "window.__TM__.invoke('ready', {});"}};
    run.extra = [signal](const AppHandlePtr&, InvokeCall call) {
      if (call.command != "ready") return false;
      call.respond.resolve(nullptr);
      ::kill(::getpid(), signal);
      return true;
    };
    run.run();
    EXPECT_EQ(run.exit_code, 128 + signal);
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(run.env.tmp_dir())) {
      left.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(left, std::vector<std::string>{});
  }
}

TEST(GuiWindows, WindowsFollowTheirRecords) {
  PageRun run;
  WindowConfig main = window("main", 640, 480, /*visible=*/false);
  main.min_width = 600;
  main.min_height = 440;
  WindowConfig splash = window("splash", 300, 200);
  splash.resizable = false;
  run.windows = {main, splash};
  run.files = {{"/index.html", page("main.js")},
               {"/splash.html", page("s.js")},
               {"/main.js", ""},
               {"/s.js", "setTimeout(() => window.__TM__.invoke('report', {done: true}), 300);"}};
  std::optional<WindowGeometry> main_before, splash_geometry, main_after;
  run.on_done = [&](const AppHandlePtr& app, const Json&) {
    main_before = app->geometry("main");
    splash_geometry = app->geometry("splash");
    app->set_size("main", 100, 100);
    app->show("main");
    main_after = app->geometry("main");
  };
  run.run();
  ASSERT_TRUE(main_before && splash_geometry && main_after);
  EXPECT_FALSE(main_before->visible);
  EXPECT_TRUE(main_before->resizable);
  EXPECT_FALSE(main_before->decorated);
  EXPECT_TRUE(splash_geometry->visible);
  EXPECT_FALSE(splash_geometry->resizable);
  EXPECT_EQ(splash_geometry->width, 300);
  EXPECT_EQ(splash_geometry->height, 200);
  EXPECT_EQ(splash_geometry->title, "Test splash");
  // Centred on the 1600x1000 test screen.
  EXPECT_NEAR(splash_geometry->x, (1600 - 300) / 2, 2);
  EXPECT_NEAR(splash_geometry->y, (1000 - 200) / 2, 2);
  EXPECT_TRUE(main_after->visible);
  EXPECT_GE(main_after->width, 600);
  EXPECT_GE(main_after->height, 440);
}

// The resize margin around a frameless page takes the frame colour (the
// page's title bar), so the bar seems to reach the window's edge.
TEST(GuiWindows, ResizeMarginTakesTheFrameColour) {
  PageRun run;
  WindowConfig main = window("main", 480, 320);
  main.frame_color = Rgba{0, 6, 25, 255};
  run.windows = {main};
  run.files = {{"/index.html", page("main.js")},
               {"/main.js", "window.__TM__.invoke('report', {done: true});"}};
  std::array<guchar, 3> margin{};
  run.on_done = [&](const AppHandlePtr& app, const Json&) {
    auto g = app->geometry("main");
    ASSERT_TRUE(g);
    auto pixel = [](int x, int y) {
      std::array<guchar, 3> rgb{};
      GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), x, y, 1, 1);
      if (!shot) return rgb;
      const guchar* p = gdk_pixbuf_get_pixels(shot);
      rgb = {p[0], p[1], p[2]};
      g_object_unref(shot);
      return rgb;
    };
    margin = pixel(g->x + 2, g->y + g->height / 2);
  };
  run.run();
  EXPECT_EQ(margin, (std::array<guchar, 3>{0, 6, 25}));
}

}  // namespace
}  // namespace webshell

namespace webshell {
namespace {

// The folder chooser answers with the chosen folder, and with nothing when cancelled.
TEST(GuiWindows, FolderChooser) {
  testkit::TempEnv env;
  std::filesystem::path target = env.root() / "spelmap";
  std::filesystem::create_directories(target);
  PageRun run;
  run.files = {{"/index.html", page("t.js")},
               {"/t.js", "window.__TM__.invoke('report', {done: true});"}};
  std::vector<std::optional<std::string>> answers;
  // Answers every open chooser dialog: the first with `target`, the next with cancel.
  auto answer_dialogs = [&](int round) {
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* l = toplevels; l; l = l->next) {
      if (GTK_IS_FILE_CHOOSER_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data))) {
        if (round == 0) {
          // With nothing selected, a folder chooser answers with the folder it shows.
          gchar* shown = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(l->data));
          if (!shown || target != shown) {
            gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(l->data), target.c_str());
          } else {
            gtk_dialog_response(GTK_DIALOG(l->data), GTK_RESPONSE_ACCEPT);
          }
          g_free(shown);
        } else {
          gtk_dialog_response(GTK_DIALOG(l->data), GTK_RESPONSE_CANCEL);
        }
      }
    }
    g_list_free(toplevels);
  };
  run.on_done = [&](const AppHandlePtr& app, const Json&) {
    for (int round = 0; round < 2; ++round) {
      bool done = false;
      app->pick_folder("main", "Kies een map", [&](std::optional<std::string> folder) {
        answers.push_back(std::move(folder));
        done = true;
      });
      // Until the dialog has been answered; the guard is for a hang only.
      const auto end = std::chrono::steady_clock::now() + testkit::kHangGuard;
      for (int i = 0; !done && std::chrono::steady_clock::now() < end; ++i) {
        g_main_context_iteration(nullptr, FALSE);
        if (i % 20 == 19) answer_dialogs(round);
        g_usleep(10000);
      }
    }
  };
  run.run();
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0], target.string());
  EXPECT_EQ(answers[1], std::nullopt);
}

}  // namespace
}  // namespace webshell

namespace webshell {
namespace {

// Ends the web processes of this test's pages as a crash, the system's
// memory killer or a player's `kill -9` would.
void kill_web_processes() {
  for (pid_t pid : testkit::child_processes(::getpid(), "WebKitWebProces")) ::kill(pid, SIGKILL);
}

std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// The two windows share one web process: when it goes, both pages are loaded
// again where they were (the part after "#" kept), call anew as their second
// load, and hear events again. Each loss is one log line.
TEST(GuiPageLife, LostPagesComeBackAndHearEventsAgain) {
  PageRun run;
  run.windows = {window("main", 480, 320), window("splash", 300, 200)};
  const std::string script = R"JS(
const tm = window.__TM__;
tm.listen('ping', (payload) => tm.invoke('report', {payload, hash: location.hash, done: true}));
// On its first load the player goes to another page of the window before it is lost.
tm.invoke('which').then((load) => {
  if (load === 1) location.hash = '#/mods';
  tm.invoke('ready');
});
)JS";
  run.files = {{"/index.html", page("p.js")}, {"/splash.html", page("p.js")}, {"/p.js", script}};
  std::vector<std::string> readies;  // "<window> <load>", on the UI thread
  run.extra = [&](const AppHandlePtr& app, InvokeCall call) {
    if (call.command == "which") {
      call.respond.resolve(call.page_load);
      return true;
    }
    if (call.command != "ready") return false;
    call.respond.resolve(nullptr);
    readies.push_back(call.window + " " + std::to_string(call.page_load));
    auto seen = [&](const std::string& load) {
      return std::ranges::count(readies, "main " + load) &&
             std::ranges::count(readies, "splash " + load);
    };
    if (call.page_load == 1 && seen("1")) kill_web_processes();
    if (call.page_load == 2 && seen("2")) app->emit_to("main", "ping", Json{{"n", 1}});
    return true;
  };
  run.run();
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(sorted(readies),
            (std::vector<std::string>{"main 1", "main 2", "splash 1", "splash 2"}));
  ASSERT_EQ(run.reports.size(), 1u);
  EXPECT_EQ(run.reports[0]["payload"], (Json{{"n", 1}}));
  EXPECT_EQ(run.reports[0]["hash"], "#/mods");
  EXPECT_EQ(
      sorted(run.log()),
      (std::vector<std::string>{"venster main: webproces weggevallen, pagina opnieuw geladen",
                                "venster splash: webproces weggevallen, pagina opnieuw geladen"}));
}

// Looks for the lost-window message on the UI thread from `watch()` on,
// reads it and closes it (as "Afsluiten": the app ends).
struct LostMessage {
  bool seen = false;
  std::string title, text, secondary, restart, quit;

  void watch() { source_ = g_timeout_add(20, look, this); }
  // A run that ended without the message leaves nothing that points here.
  ~LostMessage() {
    if (source_ && g_main_context_find_source_by_id(nullptr, source_)) g_source_remove(source_);
  }

 private:
  static gboolean look(gpointer data) {
    auto* s = static_cast<LostMessage*>(data);
    GList* toplevels = gtk_window_list_toplevels();
    GtkWidget* dialog = nullptr;
    for (GList* l = toplevels; l; l = l->next) {
      if (GTK_IS_MESSAGE_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data)))
        dialog = GTK_WIDGET(l->data);
    }
    g_list_free(toplevels);
    if (!dialog) return G_SOURCE_CONTINUE;
    s->seen = true;
    gchar* text = nullptr;
    gchar* secondary = nullptr;
    g_object_get(dialog, "text", &text, "secondary-text", &secondary, nullptr);
    s->text = text ? text : "";
    s->secondary = secondary ? secondary : "";
    g_free(text);
    g_free(secondary);
    s->title = gtk_window_get_title(GTK_WINDOW(dialog));
    auto label = [&](gint response) -> std::string {
      GtkWidget* b = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), response);
      return b ? gtk_button_get_label(GTK_BUTTON(b)) : "";
    };
    s->restart = label(GTK_RESPONSE_ACCEPT);
    s->quit = label(GTK_RESPONSE_CLOSE);
    s->source_ = 0;
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CLOSE);
    return G_SOURCE_REMOVE;
  }
  guint source_ = 0;
};

// The web processes of this test's pages, stopped as `kill -STOP` or a
// hung machine would leave them.
std::vector<pid_t> stop_web_processes() {
  const auto pids = testkit::child_processes(::getpid(), "WebKitWebProces");
  for (pid_t pid : pids) ::kill(pid, SIGSTOP);
  return pids;
}

// A page lost for the third time in a row is not loaded again: the player
// gets a native message with the way out, and closing it ends the app. Here
// each load's web process stops before the page makes its ready call, so
// each loss comes from the ready watch (after 1, 2 and 4 s): further apart
// than the span in which a ready page counts as loaded fine, and still
// counted, as a page stuck at every load is. Each stuck process is ended,
// the third too, though its page is not loaded again.
TEST(GuiPageLife, APageStuckAtEveryLoadShowsTheMessageAtTheThirdLoss) {
  PageRun run;
  run.ready_page("window.__TM__.invoke('load');", [](WindowConfig& c) {
    c.ready_within = 1;
    c.loss_span = 0.5;
  });
  std::uint32_t last_load = 0;
  std::vector<pid_t> stopped;
  run.extra = [&](const AppHandlePtr& app, InvokeCall call) {
    if (call.command != "load") return false;
    call.respond.resolve(nullptr);
    last_load = call.page_load;
    for (pid_t pid : stop_web_processes()) stopped.push_back(pid);
    run.advance(app, 1 << (call.page_load - 1));
    return true;
  };
  LostMessage message;
  run.on_setup = [&](const AppHandlePtr&) { message.watch(); };
  run.run();
  // Killed, each may take a moment to be gone on a busy machine.
  EXPECT_TRUE(testkit::eventually([&] { return testkit::processes_ended(stopped); }));
  // A run that failed leaves no process stopped.
  for (pid_t pid : stopped) ::kill(pid, SIGCONT);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(last_load, 3u);
  EXPECT_EQ(stopped.size(), 3u);
  // The window's own title names the program, not the framework's product name.
  EXPECT_EQ(message.title, "Test main");
  EXPECT_EQ(message.text, "Het venster van de launcher werkt niet meer");
  EXPECT_EQ(message.secondary,
            "Het venster is drie keer achter elkaar weggevallen en kan niet meer worden getoond. "
            "Start de launcher opnieuw om verder te gaan. Blijft dit gebeuren, start dan je "
            "computer opnieuw op.");
  EXPECT_EQ(message.restart, "Launcher opnieuw starten");
  EXPECT_EQ(message.quit, "Afsluiten");
  EXPECT_EQ(run.log(),
            (std::vector<std::string>{
                "venster main: pagina niet klaar binnen 1 s, pagina opnieuw geladen",
                "venster main: pagina niet klaar binnen 2 s, pagina opnieuw geladen",
                "venster main: pagina niet klaar binnen 4 s, drie keer achter elkaar: melding "
                "getoond"}));
}

// Losses count in a row: a page that stayed its span after its ready call
// loaded fine, and its next loss starts the count anew; one lost again as
// soon as it is ready counts on, however long the machine takes to notice.
// Each load here makes its ready call and is then lost (its web process
// killed), the third either after its span or at once.
TEST(GuiPageLife, APageThatLoadedFineStartsTheCountAnew) {
  for (bool third_stays : {true, false}) {
    PageRun run;
    run.ready_page(R"JS(
const tm = window.__TM__;
tm.invoke('ready').then((n) => { if (n === 5) tm.invoke('report', {n, done: true}); });
)JS",
                   [](WindowConfig& c) { c.loss_span = 60; });
    run.extra = [&](const AppHandlePtr& app, InvokeCall call) {
      if (call.command != "ready") return false;
      call.respond.resolve(call.page_load);
      if (call.page_load == 3 && third_stays) {
        run.advance(app, 60, kill_web_processes);
      } else if (call.page_load < 5) {
        kill_web_processes();
      }
      return true;
    };
    LostMessage message;
    run.on_setup = [&](const AppHandlePtr&) { message.watch(); };
    run.run();
    const std::string lost = "venster main: webproces weggevallen, pagina opnieuw geladen";
    if (third_stays) {
      EXPECT_FALSE(message.seen);
      EXPECT_EQ(run.reports.size(), 1u);
      EXPECT_EQ(run.log(), std::vector<std::string>(4, lost));
    } else {
      EXPECT_TRUE(message.seen);
      EXPECT_TRUE(run.reports.empty());
      EXPECT_EQ(run.log(),
                (std::vector<std::string>{
                    lost, lost,
                    "venster main: webproces weggevallen, drie keer achter elkaar: melding "
                    "getoond"}));
    }
  }
}

// A web process that stops once its page is ready is noticed: after its
// time to answer it is ended (not left stopped) and the page comes back in a
// new one. One loss, one line.
TEST(GuiPageLife, AWebProcessStoppedAfterLoadIsEndedAndThePageComesBack) {
  PageRun run;
  run.ready_page(R"JS(
const tm = window.__TM__;
tm.invoke('ready').then((n) => { if (n > 1) tm.invoke('report', {n, done: true}); });
)JS",
                 [](WindowConfig& c) { c.unresponsive_within = 2; });
  std::vector<pid_t> stopped;
  run.extra = [&](const AppHandlePtr& app, InvokeCall call) {
    if (call.command != "ready") return false;
    call.respond.resolve(call.page_load);
    if (call.page_load == 1) {
      stopped = stop_web_processes();
      // Past its time to answer, with the pings of a tenth of it on the way.
      run.advance(app, 2.5);
    }
    return true;
  };
  run.run();
  ASSERT_FALSE(stopped.empty());
  // Killed, each may take a moment to be gone on a busy machine.
  EXPECT_TRUE(testkit::eventually([&] { return testkit::processes_ended(stopped); }));
  // A run that failed leaves no process stopped.
  for (pid_t pid : stopped) ::kill(pid, SIGCONT);
  EXPECT_EQ(run.exit_code, 0);
  ASSERT_EQ(run.reports.size(), 1u);
  EXPECT_EQ(run.reports[0]["n"], 2);
  EXPECT_EQ(run.log(),
            (std::vector<std::string>{
                "venster main: webproces reageert al 2 s niet, pagina opnieuw geladen"}));
}

// A page that has not made its ready call in time is taken for stuck and
// loaded again; its other calls do not count.
TEST(GuiPageLife, APageNotReadyInTimeIsLoadedAgain) {
  PageRun run;
  run.ready_page(R"JS(
const tm = window.__TM__;
tm.invoke('load').then(async (n) => {
  if (n < 2) return;
  await tm.invoke('ready');
  await tm.invoke('report', {n, done: true});
});
)JS",
                 [](WindowConfig& c) { c.ready_within = 5; });
  run.extra = [&](const AppHandlePtr& app, InvokeCall call) {
    if (call.command == "load") {
      call.respond.resolve(call.page_load);
      if (call.page_load == 1) run.advance(app, 5);
      return true;
    }
    if (call.command != "ready") return false;
    call.respond.resolve(nullptr);
    return true;
  };
  run.run();
  ASSERT_EQ(run.reports.size(), 1u);
  EXPECT_EQ(run.reports[0]["n"], 2);
  EXPECT_EQ(run.log(), (std::vector<std::string>{
                           "venster main: pagina niet klaar binnen 5 s, pagina opnieuw geladen"}));
}

// A web process that is stuck rather than gone (here stopped while the page
// waits for an answer) is ended before the page is loaded again, so the next
// load gets a process that works and the page comes back after one ready
// watch. Loaded into the stuck process, it would stay blank until the third
// loss brings the message.
TEST(GuiPageLife, AStuckWebProcessIsEndedBeforeThePageIsLoadedAgain) {
  PageRun run;
  run.ready_page(R"JS(
const tm = window.__TM__;
tm.invoke('load').then(async (n) => {
  await tm.invoke('ready');
  await tm.invoke('report', {n, done: true});
});
)JS",
                 [](WindowConfig& c) { c.ready_within = 5; });
  std::vector<pid_t> stopped;
  run.extra = [&](const AppHandlePtr& app, InvokeCall call) {
    if (call.command == "load") {
      if (call.page_load == 1) {
        stopped = stop_web_processes();
        run.advance(app, 5);
      }
      call.respond.resolve(call.page_load);
      return true;
    }
    if (call.command != "ready") return false;
    call.respond.resolve(nullptr);
    return true;
  };
  run.run();
  // A run that failed leaves no process stopped.
  for (pid_t pid : stopped) ::kill(pid, SIGCONT);
  ASSERT_FALSE(stopped.empty());
  EXPECT_EQ(run.exit_code, 0);
  ASSERT_EQ(run.reports.size(), 1u);
  EXPECT_EQ(run.reports[0]["n"], 2);
  EXPECT_EQ(run.log(), (std::vector<std::string>{
                           "venster main: pagina niet klaar binnen 5 s, pagina opnieuw geladen"}));
}

}  // namespace
}  // namespace webshell
