/*
 * Checks how properties files are read and updated, and how text is flattened to one line. The
 * file tests each work in a TempEnv and reach their file through `at`, then compare the parsed map
 * or the complete file text, so order, comments and line ends count too. The later tests cover
 * what a table cannot: created folders, permission bits, and refusals that must leave the old
 * content as it was.
 */
#include "launcher/src/properties/properties.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "base/files/folder_root_test_support.h"
#include "testing/temp_env.h"

namespace fs = std::filesystem;
using testkit::read_text;
using testkit::TempEnv;
using testkit::write_text;
using Map = std::map<std::string, std::string>;

namespace {
// `relative` below the test's folder.
base::PathBelow at(const TempEnv& env, std::string_view relative) {
  // The functions under test take a root with a path below it. Tests that also need the plain path
  // build it from env.root() or ask the result for path().
  return base::test_support::TestRoot(env.root()) / relative;
}
}  // namespace

TEST(Properties, ReadTable) {
  struct Case {
    const char* name;
    const char* text;
    Map expected;
  };
  // The first separator on a line decides: "k: v=w" splits at the colon and keeps "v=w", while
  // "k=a=b" splits at the first = and keeps "a=b". In the last row one invalid byte empties the
  // whole result, so the good line a=1 is lost as well.
  const Case cases[] = {
      {"comments, blanks and bare text add nothing",
       "# a=1\n  ! b=2\n\n   \nzomaar tekst\nc=3\n",
       {{"c", "3"}}},
      {"white space around key and value",
       "  sleutel   =   waarde met spatie  \n",
       {{"sleutel", "waarde met spatie"}}},
      {"leading = gives the empty key", "=leeg\n", {{"", "leeg"}}},
      {"second = belongs to the value", "k=a=b\n", {{"k", "a=b"}}},
      {"colon before = separates", "k: v=w\n", {{"k", "v=w"}}},
      {"the later line wins", "k=1\nk=2\n", {{"k", "2"}}},
      {"CR LF reads like LF", "a=1\r\nb = 2\r\n", {{"a", "1"}, {"b", "2"}}},
      {"last line without line end", "a=1\nb=2", {{"a", "1"}, {"b", "2"}}},
      {"not UTF-8 gives nothing", "a=1\n\xff=2\n", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each row, so no row can read the file of the row before it.
    TempEnv env;
    write_text(env.root() / "p.properties", c.text);
    EXPECT_EQ(properties::read_properties(at(env, "p.properties")), c.expected);
  }
  TempEnv env;
  // A missing file gives the same empty map as one that is not UTF-8; a caller cannot tell the two
  // apart from the result.
  EXPECT_EQ(properties::read_properties(at(env, "ontbreekt.properties")), Map{});
}

TEST(Properties, UpsertTable) {
  struct Case {
    const char* name;
    const char* before;
    std::vector<std::pair<std::string, std::string>> pairs;
    const char* after;
  };
  // In the row with new keys, "a=1" meets the pairs z, b, a. The existing a is rewritten where it
  // stands, then z and b follow in the order given, and the missing last line end is supplied.
  const Case cases[] = {
      {"replaces in place, keeps comments and blanks",
       "# kop\nkey   =   oud\n\n! noot\nander=x\n",
       {{"key", "nieuw"}},
       "# kop\nkey=nieuw\n\n! noot\nander=x\n"},
      {"every line of a key is updated", "k=1\nj=2\nk=3\n", {{"k", "9"}}, "k=9\nj=2\nk=9\n"},
      {"bare key line is replaced", "vlag\nx=1\n", {{"vlag", "aan"}}, "vlag=aan\nx=1\n"},
      {"new keys go to the end in given order",
       "a=1",
       {{"z", "1"}, {"b", "2"}, {"a", "0"}},
       "a=0\nz=1\nb=2\n"},
      {"value spaces are kept", "", {{"k", "  met spaties  "}}, "k=  met spaties  \n"},
      {"CR LF becomes LF", "a=1\r\nb=2\r\n", {{"b", "3"}}, "a=1\nb=3\n"},
      {"colon line keeps its place", "k: oud\n", {{"k", "nieuw"}}, "k=nieuw\n"},
      {"same key twice: the last value", "", {{"k", "1"}, {"k", "2"}}, "k=2\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempEnv env;
    const fs::path file = env.root() / "p.properties";
    // An empty `before` means that no file is made, so those rows also cover an update that has to
    // create it.
    if (*c.before) write_text(file, c.before);
    ASSERT_TRUE(properties::upsert_properties(at(env, "p.properties"), c.pairs));
    EXPECT_EQ(read_text(file), c.after);
  }
}

TEST(Properties, UpsertCreatesMissingFoldersAndReadsBack) {
  TempEnv env;
  const auto file = at(env, "game/config/nieuw.properties");
  // The value goes to disk with its spaces, as "b= twee ", but reading trims it to "twee". A round
  // trip therefore does not preserve outer spaces.
  ASSERT_TRUE(properties::upsert_properties(file, {{"b", " twee "}, {"a", "een"}}));
  EXPECT_EQ(read_text(file.path()), "b= twee \na=een\n");
  // The extra parentheses keep the preprocessor from taking the commas inside the braces as macro
  // argument separators.
  EXPECT_EQ(properties::read_properties(file), (Map{{"a", "een"}, {"b", "twee"}}));
}

TEST(Properties, UpsertOwnerOnlyIsPrivateFromTheStart) {
  TempEnv env;
  // The mask is fixed because the first check depends on it: 0666 without the bits of 022 is 0644.
  // The umask belongs to the whole process, so the old one is kept for restoring.
  const mode_t old_mask = ::umask(022);
  const fs::path file = env.root() / "config/geheim.properties";
  // A usual file keeps its bits; the private form makes new and old files 0600.
  ASSERT_TRUE(properties::upsert_properties(at(env, "config/geheim.properties"), {{"a", "1"}}));
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                fs::perms::others_read);
  // The same file, now existing with 0644, must be tightened to 0600 by the update.
  ASSERT_TRUE(properties::upsert_properties(at(env, "config/geheim.properties"), {{"token", "t"}},
                                            base::FileAccess::owner_only));
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  // The other branch of the private form: a file that did not exist before.
  const fs::path fresh = env.root() / "config/nieuw-geheim.properties";
  ASSERT_TRUE(properties::upsert_properties(at(env, "config/nieuw-geheim.properties"),
                                            {{"token", "t"}}, base::FileAccess::owner_only));
  EXPECT_EQ(fs::status(fresh).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  // Tightening the rights must not cost content: the earlier a=1 is still there and token comes
  // after it.
  EXPECT_EQ(read_text(file), "a=1\ntoken=t\n");
  ::umask(old_mask);
}

TEST(Properties, UpsertRefusals) {
  TempEnv env;
  const fs::path file = env.root() / "p.properties";
  const auto p = at(env, "p.properties");
  write_text(file, "a=1\n");
  // The bad pair comes after the valid a=2. If pairs were written one by one, the file would show
  // a=2 after the refusal. A line break is refused in the key as well as in the value.
  for (auto pair : std::vector<std::pair<std::string, std::string>>{
           {"k", "regel\nnog"}, {"k", "cr\r"}, {"k\nx", "v"}}) {
    auto r = properties::upsert_properties(p, {{"a", "2"}, pair});
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().text().find("mag geen regeleinde bevatten"), std::string::npos)
        << r.error();
  }
  EXPECT_EQ(read_text(file), "a=1\n");

  // A file that is not UTF-8 is not overwritten with less.
  write_text(file, "naam=\xff\xfe\nander=1\n");
  // The key to set is not on the damaged line, yet the update is refused, because rewriting needs
  // the whole text.
  auto r = properties::upsert_properties(p, {{"a", "2"}});
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().text().find("geen geldige UTF-8"), std::string::npos) << r.error();
  EXPECT_EQ(read_text(file), "naam=\xff\xfe\nander=1\n");

  // Nor one that cannot be read.
  if (geteuid() != 0) {
    // Root is not held back by mode bits, so error 13 (EACCES) can only be expected for other
    // users.
    write_text(file, "a=1\n");
    fs::permissions(file, fs::perms::none);
    r = properties::upsert_properties(p, {{"a", "2"}});
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().text().find("(os error 13)"), std::string::npos) << r.error();
    // The rights come back first, otherwise the test itself could not read the file.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(read_text(file), "a=1\n");
  }

  // A file or a link where a folder belongs: its refusal, nothing written
  // there or through it.
  write_text(env.root() / "bestand", "x");
  // This folder is the witness: a write that followed the link would leave something in it.
  fs::create_directory(env.root() / "elders");
  fs::create_directory_symlink(env.root() / "elders", env.root() / "link");
  // The obstacle sits in the middle of the path, above "sub", so the refusal has to come while
  // folders are being made. The error names the obstacle and not the properties file.
  for (const char* folder : {"bestand", "link"}) {
    r = properties::upsert_properties(at(env, folder) / "sub/p.properties", {{"a", "1"}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), base::not_a_folder_error(env.root() / folder));
  }
  EXPECT_TRUE(fs::is_empty(env.root() / "elders"));
  EXPECT_EQ(read_text(env.root() / "bestand"), "x");
}

TEST(Properties, SingleLine) {
  // Each listed character becomes one space and runs are not merged, so CR LF leaves two spaces
  // between a and b.
  EXPECT_EQ(properties::single_line("a\r\nb\nc", '\n', '\r'), "a  b c");
  EXPECT_EQ(properties::single_line("Server|A;B", '|', ';'), "Server A B");
  EXPECT_EQ(properties::single_line("gewoon", '\n', '\r'), "gewoon");
}
