/*
 * Pins down which texts the path parser refuses, how it rewrites the ones it accepts, and where
 * the joined path ends up. The accepted and refused forms are tables, so a new form needs only a
 * new row. No test touches the disk: the paths are compared as text.
 */
#include "base/files/safe_path.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace base {
namespace {

TEST(SafeRelativePath, RefusesEveryUnsafeForm) {
  // The NUL row passes its length, 11, because a plain literal would end at the NUL and leave
  // "mods/a", which parse accepts. "." and "./" are refused since no part is left.
  const std::vector<std::string> refused = {
      "",
      "/",
      "/etc/passwd",
      "\\Windows\\system32",
      "C:\\Users\\x",
      "C:/Users/x",
      "c:relative.txt",
      "mods/a.jar:stream",
      "file:mods/a.jar",
      "..",
      "../outside.jar",
      "mods/../../outside.jar",
      "mods\\..\\..\\outside.jar",
      "mods/..",
      std::string("mods/a\0.jar", 11),
      ".",
      "./",
      "//",
      "\\\\server\\share\\x",
  };
  for (const auto& text : refused) {
    auto parsed = SafeRelativePath::parse(text);
    ASSERT_FALSE(parsed.has_value()) << "accepted: " << text;
    EXPECT_EQ(parsed.error().text(), "Onveilig pad in manifest geweigerd: " + text);
  }
}

TEST(SafeRelativePath, AcceptsRelativeFormsAndNormalisesSeparators) {
  struct Case {
    std::string text;
    std::string normal;
  };
  // "..." and "a..b/..c" stay valid: only a part that is exactly ".." climbs.
  const std::vector<Case> cases = {
      {"mods/a.jar", "mods/a.jar"},
      {"mods\\a.jar", "mods/a.jar"},
      {"./mods//a.jar", "mods/a.jar"},
      {"config/sub\\deep/file.txt", "config/sub/deep/file.txt"},
      {"...", "..."},
      {"a..b/..c", "a..b/..c"},
      {"options.txt", "options.txt"},
  };
  for (const auto& c : cases) {
    auto parsed = SafeRelativePath::parse(c.text);
    ASSERT_TRUE(parsed.has_value()) << c.text << ": " << parsed.error();
    EXPECT_EQ(parsed->text(), c.normal);
  }
}

TEST(SafeRelativePath, JoinsUnderTheRoot) {
  auto parsed = SafeRelativePath::parse("mods\\sub/a.jar");
  ASSERT_TRUE(parsed);
  const std::filesystem::path joined = parsed->under("/game");
  EXPECT_EQ(joined, std::filesystem::path("/game/mods/sub/a.jar"));
  EXPECT_EQ(parsed->file_name(), "a.jar");
  const auto rel = joined.lexically_relative("/game");
  EXPECT_FALSE(rel.empty());
  // A relative path that began with ".." would mean the joined path had left the root; here it
  // begins with "mods".
  EXPECT_NE(*rel.begin(), "..");
}

TEST(HasParentStep, LooksAtEveryPartWithBothSeparators) {
  EXPECT_TRUE(has_parent_step("/game/../etc/x"));
  EXPECT_TRUE(has_parent_step("/game/mods\\..\\x"));
  EXPECT_TRUE(has_parent_step(".."));
  EXPECT_FALSE(has_parent_step("/game/mods/a..jar"));
  EXPECT_FALSE(has_parent_step("/game/.../x"));
}

}  // namespace
}  // namespace base
