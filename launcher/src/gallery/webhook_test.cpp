/*
 * Checks that storing a Discord webhook address changes just that key of the game's general
 * properties file, that blank input clears it, and that other text is refused with nothing
 * written. Each test works on a real file in its own temporary environment. The setter writes
 * there, and the tests read the text back with a small parser of their own and the file mode with
 * stat.
 */
#include "launcher/src/gallery/webhook.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "launcher/src/gamedir/game_dir.h"
#include "launcher/src/gamedir/game_dir_test_support.h"
#include "launcher/src/properties/properties.h"
#include "testing/temp_env.h"

namespace {

struct Webhook : ::testing::Test {
  // Declared first: the two paths below are built from its root, and members are initialised in
  // this order.
  testkit::TempEnv env;
  base::PathBelow below = gamedir::test_support::checked_game_dir(env.root() / "game")
                              .below("config/tavenmoor-general.properties");
  std::filesystem::path file = below.path();
  std::map<std::string, std::string> stored() {
    std::map<std::string, std::string> out;
    std::istringstream in(testkit::read_text(file));
    for (std::string line; std::getline(in, line);) {
      // Splits at the first '=', so a value that holds one stays whole. A line without one is
      // skipped, and of a repeated key the last wins.
      auto eq = line.find('=');
      if (eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return out;
  }
};

TEST_F(Webhook, StoresTrimmedClearsOnBlankRefusesOthers) {
  testkit::write_text(file, "clips.folder=clips\nshare.max-mb=8\n");
  const std::string url = "https://canary.discord.com/api/webhooks/1/abc";
  ASSERT_TRUE(gallery::gallery_set_webhook_at(below, "  " + url + "\t"));
  EXPECT_EQ(stored()["share.discord-webhook"], url);
  EXPECT_EQ(stored()["clips.folder"], "clips");

  // The file existed before the call, so this covers the mode after a rewrite; the other test
  // covers a new file.
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The scheme is matched by case, and text after a good prefix is checked too: a newline in it
  // would add a line "x=y" to the file. The last case holds U+0085, a line-break control
  // character, as UTF-8.
  for (std::string bad :
       {"https://canary.discord.com/api/webhook",  // shorter than its prefix
        "https://example.com/api/webhooks/1", "HTTPS://discord.com/api/webhooks/1",
        "https://discord.com/api/webhooks/1 x", "https://discord.com/api/webhooks/1\nx=y",
        "https://discord.com/api/webhooks/1\xC2\x85y"}) {
    auto r = gallery::gallery_set_webhook_at(below, bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().text(),
              "Dit is geen Discord-webhook (https://discord.com/api/webhooks/...).");
    EXPECT_EQ(r.error().text().size(), 67u);
  }
  EXPECT_EQ(stored()["share.discord-webhook"], url);  // nothing stored on refusal

  // A bare prefix is enough to be accepted. Each call overwrites the value before it, so the blank
  // one below has something to clear.
  for (auto prefix : gallery::kWebhookPrefixes)
    EXPECT_TRUE(gallery::gallery_set_webhook_at(below, prefix));
  ASSERT_TRUE(gallery::gallery_set_webhook_at(below, "   "));
  // The map's operator[] gives "" for a missing key too, so this holds whether the key is emptied
  // or removed.
  EXPECT_EQ(stored()["share.discord-webhook"], "");
  EXPECT_EQ(stored()["share.max-mb"], "8");
}

TEST_F(Webhook, NewFileIsPrivateAndPathIsInTheGameConfigFolder) {
  ASSERT_TRUE(gallery::gallery_set_webhook_at(below, "https://discord.com/api/webhooks/9/z"));
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(gallery::general_properties_path(
                gamedir::test_support::checked_game_dir(gamedir::resolve_game_dir()))
                .path(),
            env.data_home() / ".zelk/config/tavenmoor-general.properties");
}

}  // namespace
