#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <functional>
#include <future>

#include "base/async/runtime.h"
#include "launcher/src/signin/ms/fake_services_test_support.h"
#include "launcher/src/signin/ms/ms_login.h"
#include "testing/eventually.h"

namespace signin::ms {
namespace {

using namespace test_support;

// The browser sign-in end to end: a real web view shows a fake authorize
// page on this computer, which sends the browser to the redirect address;
// the code is exchanged and the services chain runs against the fakes.
class SignInGui : public WindowTest {
 protected:
  std::atomic<int> redirect_loads{0};
  testkit::FakeHttpServer authorize;  // the identity platform's pages

  void SetUp() override {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
    app->manage<webshell::signin::SigninWindowHost>(webshell::signin::make_gtk_signin_host());
  }

  // Runs the posted work and the main loop until `done` holds; false only
  // after the hang guard.
  bool spin_until(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + testkit::kHangGuard;
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      app->run_posted();
      g_main_context_iteration(nullptr, FALSE);
    }
    return true;
  }
  template <class T>
  bool spin(std::future<T>& result) {
    return spin_until(
        [&] { return result.wait_for(std::chrono::milliseconds(1)) == std::future_status::ready; });
  }
};

TEST_F(SignInGui, FakeAuthorizePageRedirectsToTheRedirectAddress) {
  // The authorize page answers with a page that moves on by script, passing
  // the state it was given; the redirect address itself must never load.
  auto& s = authorize.server();
  s.Get("/consumers/oauth2/v2.0/authorize",
        [](const httplib::Request& req, httplib::Response& res) {
          const std::string target = req.get_param_value("redirect_uri") +
                                     "?code=gui-code&state=" + req.get_param_value("state");
          res.set_content("<html><body>Aanmelden<script>setTimeout(function(){location.href='" +
                              target + "';},50);</script></body></html>",
                          "text/html");
        });
  s.Get("/common/oauth2/nativeclient", [this](const httplib::Request&, httplib::Response& res) {
    ++redirect_loads;
    res.set_content("nee", "text/plain");
  });
  s.Post("/consumers/oauth2/v2.0/token", [](const httplib::Request& req, httplib::Response& res) {
    EXPECT_NE(req.body.find("&code=gui-code&"), std::string::npos) << req.body;
    res.set_content(R"({"access_token":"ms-at","refresh_token":"rt-new"})", "application/json");
  });
  authorize.start();
  auto table = services.table();
  table.ms_identity = authorize.base_url();

  int revealed = 0;
  SignInContext ctx{
      app, "client-1", client, table, account_store, [&] { ++revealed; }, base::system_clock()};
  auto result = async::Runtime::shared().run([ctx] { return microsoft_sign_in(ctx, true); });
  ASSERT_TRUE(spin(result)) << "sign-in did not finish";
  auto session = result.get();
  ASSERT_TRUE(session.has_value()) << session.error();
  EXPECT_EQ(session->profile.name, "Steve");
  EXPECT_EQ(revealed, 1);
  EXPECT_EQ(redirect_loads.load(), 0);

  // The window closes once the redirect was caught.
  auto host = app->state<webshell::signin::SigninWindowHost>();
  EXPECT_TRUE(spin_until([&] { return !host->exists("mslogin"); }));
}

TEST_F(SignInGui, ClosingTheWindowCancels) {
  authorize.server().Get("/consumers/oauth2/v2.0/authorize",
                         [](const httplib::Request&, httplib::Response& res) {
                           res.set_content("<html><body>Aanmelden</body></html>", "text/html");
                         });
  authorize.start();
  auto table = services.table();
  table.ms_identity = authorize.base_url();

  SignInContext ctx{app, "client-1", client, table, account_store, {}, base::system_clock()};
  auto result = async::Runtime::shared().run([ctx] { return microsoft_sign_in(ctx, false); });
  auto host = app->state<webshell::signin::SigninWindowHost>();
  ASSERT_TRUE(spin_until([&] { return host->exists("mslogin"); }));
  host->close("mslogin");
  ASSERT_TRUE(spin(result));
  EXPECT_EQ(result.get().error().text(), kCancelledText);
  EXPECT_TRUE(services.seen().empty());
}

}  // namespace
}  // namespace signin::ms
