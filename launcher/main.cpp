// Entry point of the launcher: the whole start lives in run(), which ends
// the process itself.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "launcher/src/lib/startup.h"
#ifdef TM_TEST_HOOKS
#include "launcher/endpoints_file.h"
#include "launcher/src/lib/root.h"
#include "launcher/test_clock_file.h"
#endif

// Generated at build time from the page's built files.
const webshell::AssetTable& tavenmoor_page_assets();

int main(int argc, char** argv) {
  lib::RunOptions options;
  options.args.assign(argv, argv + argc);
  options.assets = &tavenmoor_page_assets();
#ifdef TM_TEST_HOOKS
  // Test executable only: the splash fallback after this many milliseconds.
  if (const char* ms = std::getenv("TM_TEST_SPLASH_FALLBACK_MS")) {
    options.splash_fallback = std::chrono::milliseconds(std::strtoll(ms, nullptr, 10));
  }
  // Test executable only: the outside services at the fake ones of a test.
  if (const char* file = std::getenv("TM_TEST_ENDPOINTS")) {
    auto table = launcher_test::endpoints_from_file(file, endpoints::get(lib::Root::pass()));
    if (!table) {
      std::fprintf(stderr, "TM_TEST_ENDPOINTS: %s\n", table.error().text().c_str());
      return 2;
    }
    endpoints::set_for_test(*table);
  }
  // And the login-only start's wait for the game client's answer.
  if (const char* ms = std::getenv("TM_TEST_CLIENT_REPLY_MS")) {
    options.client_reply_limit = std::chrono::milliseconds(std::strtoll(ms, nullptr, 10));
  }
  // And how long a page must stay after its ready call to count as loaded
  // fine (three losses in a row give up on it).
  if (const char* s = std::getenv("TM_TEST_PAGE_LOSS_SPAN_S")) {
    options.page_loss_span = std::chrono::seconds(std::strtoll(s, nullptr, 10));
  }
  // And the test's clock for the windows' page lives and the HTTP client's
  // time rules, which then move only as the test writes seconds into this file.
  if (const char* file = std::getenv("TM_TEST_CLOCK")) {
    auto clock = launcher_test::test_clock_from_file(file);
    options.page_clock = std::move(clock.pages);
    options.http_clock = std::move(clock.http);
  }
#endif
  lib::run(std::move(options));
}
