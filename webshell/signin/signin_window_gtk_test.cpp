/*
 * Drives the GTK sign-in host against a local HTTP server that plays the identity provider. The
 * fixture serves two start pages, one redirecting by status and one by script, both ending at an
 * address whose loads are counted. The tests open a window, pump the GTK loop on their own thread
 * so that navigation callbacks can run, then check what was cancelled and how often the owner was
 * told of the window's end.
 */
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "testing/eventually.h"
#include "testing/fake_http_server.h"
#include "testing/temp_env.h"
#include "webshell/signin/signin_window.h"

namespace webshell::signin {
namespace {

// Runs the GTK loop until `done`; false only after the hang guard.
template <class F>
bool spin_until(F done) {
  const auto end = std::chrono::steady_clock::now() + testkit::kHangGuard;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    // Non-blocking, so the deadline is still checked when no event arrives; the short sleep below
    // keeps the loop from spinning at full speed.
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(1000);
  }
  return true;
}

class SigninWindowGui : public ::testing::Test {
 protected:
  testkit::TempEnv env;
  testkit::FakeHttpServer server;
  // Atomic because httplib runs handlers on its worker threads while the test reads the count on
  // the GTK thread.
  std::atomic<int> redirect_loads{0};
  std::string redirect;

  void SetUp() override {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
    auto& s = server.server();
    // The identity provider's page: a server redirect to the redirect address.
    s.Get("/authorize", [this](const httplib::Request&, httplib::Response& res) {
      res.status = 302;
      res.set_header("Location", redirect + "?code=abc&state=s1");
    });
    // A page that sends the browser on by script, as a sign-in form does.
    s.Get("/form", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content("<html><body><script>setTimeout(function(){location.href='" + redirect +
                          "?code=def&state=s2';},50);</script>Inloggen</body></html>",
                      "text/html");
    });
    s.Get("/common/oauth2/nativeclient", [this](const httplib::Request&, httplib::Response& res) {
      ++redirect_loads;
      res.set_content("must never load", "text/plain");
    });
    server.start();
    // The handlers read this member per request through `this`, so it may be set after they are
    // registered, but must be set before a window opens.
    redirect = server.base_url() + "/common/oauth2/nativeclient";
  }
};

TEST_F(SigninWindowGui, RedirectsAreCaughtBeforeTheyLoad) {
  auto host = make_gtk_signin_host();
  for (const char* start : {"/authorize", "/form"}) {
    SCOPED_TRACE(start);
    std::vector<std::string> targets;
    std::string caught;
    int destroyed = 0;
    SigninWindowConfig desc;
    desc.label = "mslogin";
    desc.title = "Inloggen met Microsoft - ZELK";
    desc.url = server.base_url() + start;
    desc.on_navigation = [&](const std::string& target) {
      targets.push_back(target);
      // A prefix match, because the code and state follow the address:
      // ".../nativeclient?code=abc&state=s1" is caught, while the start page goes through.
      if (!target.starts_with(redirect)) return true;
      caught = target;
      return false;
    };
    desc.on_destroyed = [&] { ++destroyed; };
    ASSERT_TRUE(host->open(desc).has_value());
    EXPECT_TRUE(host->exists("mslogin"));
    // `open` takes its config by value, so `desc` is still intact for this second try, which fails
    // on the label.
    EXPECT_FALSE(host->open(desc).has_value());  // one window per label
    EXPECT_TRUE(host->focus("mslogin"));

    ASSERT_TRUE(spin_until([&] { return !caught.empty(); })) << "no redirect seen";
    EXPECT_TRUE(caught.ends_with(std::string(start) == "/authorize" ? "?code=abc&state=s1"
                                                                    : "?code=def&state=s2"));
    EXPECT_EQ(targets.front(), desc.url);
    // Give the view time to load what it should not.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    spin_until([&] { return std::chrono::steady_clock::now() > until; });
    EXPECT_EQ(redirect_loads.load(), 0);

    host->close("mslogin");
    // No loop turn is needed: destroying the window runs `on_destroyed` before `close` returns.
    EXPECT_EQ(destroyed, 1);
    EXPECT_FALSE(host->exists("mslogin"));
    // The label is already forgotten, so this does nothing and the count stays at 1.
    host->close("mslogin");
    EXPECT_EQ(destroyed, 1);
  }
}

TEST_F(SigninWindowGui, DroppingTheHostClosesItsWindows) {
  auto host = make_gtk_signin_host();
  int destroyed = 0;
  SigninWindowConfig desc;
  desc.label = "mslogin";
  desc.url = server.base_url() + "/form";
  desc.on_navigation = [](const std::string&) { return true; };
  desc.on_destroyed = [&] { ++destroyed; };
  ASSERT_TRUE(host->open(desc).has_value());
  // Dropping the host destroys what is still open, telling the owner.
  host.reset();
  EXPECT_EQ(destroyed, 1);
}

}  // namespace
}  // namespace webshell::signin
