/*
 * Checks how page requests are answered from a compressed asset table, using small tables held in
 * memory. Tests of ordinary requests share the table from site(); those that need damage, a large
 * file or no main page build their own, so the shared one stays as it was. The checks run from
 * plain lookup through fallbacks and path normalisation to content types, and end with the policy
 * text, which needs no table.
 */
#include "webshell/core/assets.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "webshell/memory_assets.h"

namespace webshell {
namespace {

std::string text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// Not a real image: content_type_for looks no further than the leading signature.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "pixels";

// The contents matter: "/odd.png" carries no known signature, the two .jpg files have equal bytes,
// and the font's explicit length 5 keeps zero bytes that a plain C string would cut off.
MemoryAssets& site() {
  static MemoryAssets assets({
      {"/index.html", "<main>"},
      {"/splash.html", "<splash>"},
      {"/cosmetics/cape_goud.png", kPng},
      {"/docs/index.html", "<docs>"},
      {"/updates/launcher.jpg", "\xFF\xD8\xFF same"},
      {"/updates/zelk.jpg", "\xFF\xD8\xFF same"},
      {"/assets/main-1a2b.js", "console.log(1)"},
      {"/brand/logo.svg", "<svg/>"},
      {"/fonts/inter.ttf", std::string("\x00\x01\x00\x00\x00", 5) + "glyf"},
      {"/odd.png", "plain text in a png"},
      {"/x.unknownext", "??"},
      {"/\xC3\xA9t\xC3\xA9.txt", "summer"},
  });
  return assets;
}

TEST(AssetLookup, ExactKeyDecompressesEveryTime) {
  const MemoryAssets& t = site();
  auto a = lookup_asset(t.table(), "/splash.html");
  ASSERT_TRUE(a);
  EXPECT_EQ(text(*a), "<splash>");
  auto b = lookup_asset(t.table(), "/splash.html");
  // Both results are still alive here, so equal addresses could only mean a shared buffer.
  EXPECT_NE(a->data(), b->data());  // fresh buffer, nothing cached
  EXPECT_FALSE(lookup_asset(t.table(), "splash.html"));
  EXPECT_FALSE(lookup_asset(t.table(), "/SPLASH.html"));
  EXPECT_FALSE(lookup_asset(t.table(), "/nope"));
}

TEST(AssetLookup, LargeFileSpansManyBuffers) {
  std::string big;
  // Gives more than 200,000 bytes of varied digits, so lookup_asset needs dozens of rounds of its
  // 4096-byte buffer.
  for (int i = 0; i < 50000; ++i) big += std::to_string(i * 7919 % 10007) + ",";
  MemoryAssets t({{"/big.json", big}, {"/index.html", "x"}});
  auto got = lookup_asset(t.table(), "/big.json");
  ASSERT_TRUE(got);
  EXPECT_EQ(text(*got), big);
}

TEST(AssetLookup, DamagedDataIsTheSameAsMissing) {
  std::string big(20000, 'a');
  for (std::size_t i = 0; i < big.size(); i += 7) big[i] = static_cast<char>('a' + i % 26);
  MemoryAssets t({{"/a.txt", big}, {"/b.txt", big}, {"/index.html", "home"}});
  // Two kinds of damage to equal files; lookup_asset has to turn down both, whatever result the
  // decoder stops with.
  t.corrupt(0);
  t.truncate(1);
  EXPECT_FALSE(lookup_asset(t.table(), "/a.txt"));
  EXPECT_FALSE(lookup_asset(t.table(), "/b.txt"));
  // A request for a damaged file falls through to the main page.
  EXPECT_EQ(text(serve_asset(t.table(), "/b.txt").body), "home");
}

TEST(AssetServing, LookupOrderAndFallbacks) {
  const MemoryAssets& t = site();
  struct Case {
    const char* path;
    const char* body;
  } cases[] = {
      {"/", "<main>"},
      {"", "<main>"},
      {"/splash", "<splash>"},  // + ".html"
      {"/splash.html", "<splash>"},
      {"/docs", "<docs>"},  // + "/index.html"
      {"/docs/", "<docs>"},
      {"/store/item/7", "<main>"},  // a route of the page
      {"/store/item/7/", "<main>"},
      {"/cosmetics/cape%5Fgoud.png", kPng.c_str()},   // percent-encoded underscore
      {"/cosmetics\\cape_goud.png", kPng.c_str()},    // "\" separates too
      {"//cosmetics///cape_goud.png", kPng.c_str()},  // empty parts dropped
      {"/%C3%A9t%C3%A9.txt", "summer"},
      {"/%C3t%C3%A9.txt", "<main>"},  // bad UTF-8 is replaced, so no match
      {"/../index.html", "<main>"},   // ".." is kept: no such key, main page
      {"/assets/main-1a2b.js%", "<main>"},
  };
  // Unknown paths also give 200 because this table has a main page: "/store/item/7" misses as
  // itself, with ".html" and with "/index.html", and then gets "<main>".
  for (const auto& c : cases) {
    AssetResponse r = serve_asset(t.table(), c.path);
    EXPECT_EQ(r.status, 200) << c.path;
    EXPECT_EQ(text(r.body), c.body) << c.path;
  }
  EXPECT_EQ(serve_asset(t.table(), "/updates/launcher.jpg").body,
            serve_asset(t.table(), "/updates/zelk.jpg").body);
}

TEST(AssetServing, KeyNormalisation) {
  EXPECT_EQ(asset_key_for_path(""), "/index.html");
  EXPECT_EQ(asset_key_for_path("/"), "/index.html");
  EXPECT_EQ(asset_key_for_path("/a//b/"), "/a/b");
  EXPECT_EQ(asset_key_for_path("/a/./b"), "/a/./b");
  // The encoded slash is decoded before the split, so it separates parts.
  EXPECT_EQ(asset_key_for_path("/a%2Fb"), "/a/b");
  EXPECT_EQ(asset_key_for_path("/%FF"), "/\xEF\xBF\xBD");
  // A cut-off three-byte sequence becomes one U+FFFD, not one for each stray byte.
  EXPECT_EQ(asset_key_for_path("/%E2%82"), "/\xEF\xBF\xBD");
}

TEST(AssetServing, NoMainPageIsStatus500) {
  MemoryAssets t({{"/splash.html", "s"}});
  // Without "/index.html" in the table all four candidates fail, which is what leads to status
  // 500. "/splash" below still succeeds through its ".html" candidate.
  AssetResponse r = serve_asset(t.table(), "/missing");
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.content_type, "text/plain");
  EXPECT_TRUE(r.body.empty());
  EXPECT_EQ(serve_asset(t.table(), "/splash").status, 200);
}

TEST(AssetServing, ContentTypes) {
  const MemoryAssets& t = site();
  struct Case {
    const char* path;
    const char* type;
  } cases[] = {
      {"/", "text/html"},
      {"/assets/main-1a2b.js", "text/javascript"},
      {"/brand/logo.svg", "image/svg+xml"},
      {"/cosmetics/cape_goud.png", "image/png"},
      {"/updates/zelk.jpg", "image/jpeg"},
      {"/fonts/inter.ttf", "font/ttf"},
      {"/odd.png", "image/png"},  // signature unknown: the extension decides
      {"/x.unknownext", "application/octet-stream"},
  };
  // The type follows the key that hit, not the requested path: "/" has no extension, yet gives
  // "text/html" because "/index.html" was served.
  for (const auto& c : cases)
    EXPECT_EQ(serve_asset(t.table(), c.path).content_type, c.type) << c.path;
  // The signature wins over a misleading extension, except for ".svg".
  auto png = std::span(reinterpret_cast<const std::uint8_t*>(kPng.data()), kPng.size());
  EXPECT_EQ(content_type_for("/logo.js", png), "image/png");
  EXPECT_EQ(content_type_for("/logo.svg", png), "image/svg+xml");
}

TEST(PagePolicy, FetchOriginJoinsOnlyTheFetchSources) {
  const std::string strict(kPageContentSecurityPolicy);
  EXPECT_NE(strict.find("img-src 'self' data: blob:;"), std::string::npos);

  // Pictures over https; scripts and frames stay on our origin.
  const std::string base = page_content_security_policy("");
  EXPECT_NE(base.find("img-src 'self' data: blob: https:;"), std::string::npos);
  EXPECT_NE(base.find("script-src 'self';"), std::string::npos);
  EXPECT_NE(base.find("frame-src 'none';"), std::string::npos);
  EXPECT_NE(base.find("connect-src 'self';"), std::string::npos);

  std::string with = page_content_security_policy("https://zelk.example.test:8443");
  EXPECT_NE(with.find("connect-src 'self' https://zelk.example.test:8443;"), std::string::npos);
  // The equal position shows that nothing was inserted ahead of script-src, and the size check
  // below leaves room only for the origin and one space.
  EXPECT_EQ(with.find("script-src 'self';"), base.find("script-src 'self';"));
  EXPECT_EQ(with.size(), base.size() + std::string(" https://zelk.example.test:8443").size());

  // Anything that is not a bare origin leaves the policy as it was.
  for (std::string_view bad :
       {"", "zelk.example.test", "ftp://zelk.example.test", "https://", "https://x.test/api",
        "https://x.test; script-src *", "https://x.test 'unsafe-eval'", "javascript://x"}) {
    // Compared with base, which already has "https:" for pictures, not with strict. Between them
    // the inputs lack "://", use another scheme, have an empty host, or hold a "/", ";", space or
    // quote after the scheme.
    EXPECT_EQ(page_content_security_policy(bad), base) << bad;
  }
}

}  // namespace
}  // namespace webshell
