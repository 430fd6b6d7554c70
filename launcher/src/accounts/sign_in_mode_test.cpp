/*
 * Checks how configuration, settings and a stored session decide the sign-in mode, and which
 * player uuid follows from that decision. The fixture keeps the settings, the store and the
 * folders as members that a test changes step by step, and its facts() reads the store afresh on
 * each call, so a change shows in the next call. The table checks the mode twice per row: from a
 * session flag handed in, and from a session really written to the store.
 */
#include "launcher/src/accounts/sign_in_mode.h"

#include <gtest/gtest.h>

#include <string>

#include "launcher/src/auth/credential_store.h"
#include "launcher/src/auth/session.h"
#include "launcher/src/auth/test_store.h"
#include "launcher/src/link/link_file.h"
#include "launcher/src/paths/paths.h"
#include "launcher/src/settings_file/settings.h"
#include "testing/temp_env.h"

namespace accounts {
namespace {

// Parentheses matter here: they give 32 copies of the letter, where braces would make a string of
// two characters.
const std::string kIdA(32, 'a');
const std::string kIdB(32, 'b');

// Token and name are built from the id, so a failing comparison shows whose value turned up.
auth::Session saved_session(const std::string& id) {
  return auth::Session{"token-" + id, 1, auth::Profile{id, "name-" + id, std::nullopt}, "x"};
}

config::LauncherConfig config_with(const std::string& mode, const std::string& client_id,
                                   const std::string& link_api = "") {
  config::LauncherConfig c;
  c.auth_mode = mode;
  c.azure_client_id = client_id;
  c.link_api_url = link_api;
  return c;
}

// Within the unnamed namespace this class hides the enum of the same name, so the tests compare
// modes through mode_text.
class SignInMode : public ::testing::Test {
 protected:
  testkit::TempEnv env;
  auth::test_support::MemoryStore store;

  // A failed assertion leaves only this helper; the calling test goes on with the failure
  // recorded.
  void store_session(const std::string& id) {
    ASSERT_TRUE(
        auth::write_secret(store, auth::kSessionEntry, auth::session_to_json(saved_session(id)))
            .has_value());
  }
  settings_file::Settings user = settings_file::default_settings();

  // What one series of decisions sees.
  SignInFacts facts(const config::LauncherConfig& config) {
    return read_sign_in_facts(config, user, store);
  }
  void write_link_file(const std::string& text) {
    testkit::write_text(paths::app_data_dir() / "link.json", text);
  }
};

TEST_F(SignInMode, AuthModeTable) {
  struct Case {
    const char* what;
    std::string mode;
    std::string client_id;
    bool session;
    bool via_official;
    std::string expected;  // the mode's text
    bool client_missing;   // the Microsoft sign-in wanted without a client id
  };
  // A client id that is blank or the placeholder forces official-launcher, but it counts as
  // missing only in the rows where the Microsoft sign-in is wanted.
  const Case cases[] = {
      {"configured own-azure", "own-azure", "client", false, false, "own-azure", false},
      {"configured official, nothing stored", "official-launcher", "client", false, false,
       "official-launcher", false},
      {"a stored session switches to own-azure", "official-launcher", "client", true, false,
       "own-azure", false},
      {"own-azure in other letters is not own-azure", "Own-Azure", "client", false, false,
       "official-launcher", false},
      {"placeholder client id with blanks", "own-azure", "  VUL_IN_AZURE_CLIENT_ID\t", true, false,
       "official-launcher", true},
      {"blank client id", "own-azure", "   ", false, false, "official-launcher", true},
      {"blank client id, a session stored", "official-launcher", "", true, false,
       "official-launcher", true},
      {"blank client id in official mode", "official-launcher", "", false, false,
       "official-launcher", false},
      {"blank client id, playing via the official launcher", "own-azure", "", true, true,
       "official-launcher", false},
      {"play via the official launcher", "own-azure", "client", true, true, "official-launcher",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    user.play_via_official = c.via_official;
    const auto config = config_with(c.mode, c.client_id);
    EXPECT_EQ(mode_text(auth_mode(config, user, c.session)), c.expected);
    EXPECT_EQ(azure_client_missing(config, user, c.session), c.client_missing);
    // The fixture lives through the whole table, so a session stored for the row before has to go
    // first.
    store.backend->reset();
    if (c.session) store_session(kIdA);
    EXPECT_EQ(mode_text(facts(config).mode), c.expected);
  }
}

TEST_F(SignInMode, WebsiteAccountAndPlayerUuid) {
  auto own = config_with("own-azure", "client", "https://site.example");
  // Own-azure without a session: the website link decides.
  EXPECT_FALSE(facts(own).website_active);
  EXPECT_EQ(current_player_uuid(facts(own)), "");

  write_link_file(R"({"uuid":"web-uuid","name":"Web"})");
  ASSERT_TRUE(auth::write_secret_entry(store, "launcher-link-token", "tok").has_value());
  EXPECT_TRUE(facts(own).website_active);
  EXPECT_EQ(current_player_uuid(facts(own)), "web-uuid");
  // A blank address counts as none: the token and link.json are still there, yet the website
  // account is not active.
  EXPECT_FALSE(facts(config_with("own-azure", "client", " \t")).website_active);

  // The link stays stored; the session outranks it while the mode is own_azure.
  store_session(kIdA);
  EXPECT_FALSE(facts(own).website_active);
  EXPECT_EQ(current_player_uuid(facts(own)), kIdA);
  // With the session but playing through the official launcher, the link wins.
  user.play_via_official = true;
  EXPECT_TRUE(facts(own).website_active);
  EXPECT_EQ(current_player_uuid(facts(own)), "web-uuid");
}

}  // namespace
}  // namespace accounts
