/*
 * Pins the launcher's fixed description by value: window sizes and labels, the granted framework
 * calls, identity, updater settings, icon pixels and the page's fetch policy. The smaller builders
 * are called directly; the rest is read from a whole context built over a one-page asset table.
 * That table is declared before the context in each test, because the context keeps a pointer to
 * it.
 */
#include "launcher/src/lib/context.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include "webshell/memory_assets.h"

namespace lib {
namespace {

TEST(Context, Windows) {
  auto windows = window_configs();
  ASSERT_EQ(windows.size(), 2u);
  const auto& main = windows[0];
  const auto& splash = windows[1];
  EXPECT_EQ(main.label, "main");
  EXPECT_EQ(main.url, "index.html");
  EXPECT_EQ(main.title, "ZELK RP Launcher");
  EXPECT_EQ(main.width, 1280);
  EXPECT_EQ(main.height, 800);
  EXPECT_EQ(main.min_width, 1080);
  EXPECT_EQ(main.min_height, 700);
  EXPECT_FALSE(main.visible);
  EXPECT_TRUE(main.resizable);

  EXPECT_EQ(splash.label, "splash");
  EXPECT_EQ(splash.url, "splash.html");
  EXPECT_EQ(splash.width, 460);
  EXPECT_EQ(splash.height, 280);
  // The splash has a fixed size, so its minimum stays unset, where "main" has 1080 by 700.
  EXPECT_FALSE(splash.min_width);
  EXPECT_TRUE(splash.visible);
  EXPECT_FALSE(splash.resizable);
  // Each page counts as loaded at its own hand-over signal.
  EXPECT_EQ(main.ready_call, "main_ready");
  EXPECT_EQ(splash.ready_call, "splash_done");
  for (const auto& w : windows) {
    EXPECT_TRUE(w.ready_within) << w.label;
    EXPECT_TRUE(w.center) << w.label;
    EXPECT_FALSE(w.decorations) << w.label;
    EXPECT_TRUE(w.create) << w.label;
    ASSERT_TRUE(w.background_color) << w.label;
    EXPECT_EQ(w.background_color->r, 0x01);
    EXPECT_EQ(w.background_color->g, 0x0A);
    EXPECT_EQ(w.background_color->b, 0x26);
    EXPECT_EQ(w.background_color->a, 0xFF);
  }
}

TEST(Context, GrantTable) {
  auto grants = grant_table();
  // The total covers the default grants as well as the added ones. A call granted or dropped
  // without changing this number fails here, even when neither list below names it.
  EXPECT_EQ(grants.commands.size(), 101u);
  EXPECT_EQ(grants.windows, (std::vector<std::string>{"main", "splash"}));
  for (const char* granted :
       {"plugin:window|start_dragging", "plugin:window|close", "plugin:window|minimize",
        "plugin:window|toggle_maximize", "plugin:process|restart", "plugin:updater|check",
        "plugin:event|listen", "plugin:path|join"}) {
    EXPECT_TRUE(grants.commands.contains(granted)) << granted;
  }
  // The pages may close or minimize a window but not show, hide, move or resize one. "splash_done"
  // is a command of the launcher's own invoke handler, so it has no place among the framework's
  // grants.
  for (const char* refused :
       {"plugin:process|exit", "plugin:window|show", "plugin:window|hide",
        "plugin:window|set_focus", "plugin:window|set_size", "plugin:window|set_position",
        "plugin:webview|create_webview_window", "splash_done"}) {
    EXPECT_FALSE(grants.commands.contains(refused)) << refused;
  }
}

TEST(Context, IdentityUpdaterAndIcon) {
  webshell::MemoryAssets assets({{"/index.html", "x"}});
  AppContext c = generate_context(assets.table());
  EXPECT_EQ(c.identity.product_name, "TavenMoor Launcher");
  EXPECT_EQ(c.identity.version, "0.3.39");
  EXPECT_EQ(c.identity.identifier, "nl.tavenmoor.launcher");
  EXPECT_EQ(c.package.description, "ZELK RP Launcher");
  EXPECT_EQ(c.package.package_name, "tavenmoor-launcher");
  // Compares addresses: the context must refer to the caller's table, not to a copy.
  EXPECT_EQ(c.assets, &assets.table());
  const auto& updater = c.plugins.at("updater");
  std::vector<std::string> keys;
  for (const auto& [k, v] : updater.items()) keys.push_back(k);
  // The keys are compared in the order they were inserted, which ordered_json keeps; a plain json
  // object would sort them.
  EXPECT_EQ(keys, (std::vector<std::string>{"dangerousInsecureTransportProtocol", "endpoints",
                                            "pubkey", "windows"}));
  EXPECT_TRUE(updater["endpoints"][0].get<std::string>().ends_with("/launcher/update/latest.json"));
  EXPECT_EQ(updater["windows"], nlohmann::ordered_json({{"installMode", "passive"}}));
  ASSERT_TRUE(c.default_icon);
  EXPECT_GT(c.default_icon->width, 0);
  EXPECT_EQ(c.default_icon->rgba.size(),
            static_cast<std::size_t>(c.default_icon->width) * c.default_icon->height * 4);
  // The icon's corner is transparent, its middle the opaque page colour or the gold mark.
  EXPECT_EQ(c.default_icon->rgba[3], 0);
  // Four bytes a pixel, row by row: this is the third pixel of the middle row, near the left edge.
  // In a 32 by 32 icon it is (16 * 32 + 2) * 4 = 2056, with its alpha at 2059.
  std::size_t centre =
      (static_cast<std::size_t>(c.default_icon->height / 2) * c.default_icon->width + 2) * 4;
  EXPECT_EQ(c.default_icon->rgba[centre + 3], 255);
}

// The page may fetch from the configured website's origin, and from nothing
// else outside its own.
TEST(Context, PagePolicyLetsFetchesReachTheWebsiteOnly) {
  webshell::MemoryAssets assets({{"/index.html", "x"}});
  auto connect = [&](std::string_view website) {
    // Cuts one directive out of the policy, from its name up to the next semicolon, so that
    // changes to the other directives leave these checks alone.
    const std::string policy = *generate_context(assets.table(), website).content_security_policy;
    const auto at = policy.find("connect-src");
    return policy.substr(at, policy.find(';', at) - at);
  };
  EXPECT_EQ(connect("https://zelkrp.example/api/"), "connect-src 'self' https://zelkrp.example");
  // Plain http is accepted for the loopback address, and the port stays part of the origin.
  EXPECT_EQ(connect("http://127.0.0.1:8080"), "connect-src 'self' http://127.0.0.1:8080");
  EXPECT_EQ(connect(""), connect("http://example.org/"));  // plain http elsewhere: nothing
  EXPECT_EQ(connect(""), "connect-src 'self'");
}

TEST(Context, NoIconMeansNoIconNotAFailure) {
  EXPECT_FALSE(load_default_icon({}));
  // Starts like a PNG but breaks off inside the signature, so the decoder has to refuse it rather
  // than read on.
  std::vector<std::uint8_t> junk = {0x89, 'P', 'N', 'G', 1, 2, 3};
  EXPECT_FALSE(load_default_icon(junk));
}

TEST(Context, BuiltOnAThreadWithABigStack) {
  webshell::MemoryAssets assets({{"/index.html", "x"}});
  auto c = generate_context_on_own_thread(assets.table(), "");
  // ASSERT, because the next line dereferences the result.
  ASSERT_TRUE(c) << c.error();
  EXPECT_EQ(c->windows.size(), 2u);
}

}  // namespace
}  // namespace lib
