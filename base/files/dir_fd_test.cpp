/*
 * Runs the descriptor functions on real folder trees in a temporary place, with links, FIFOs and
 * folders lying where a plain file or folder is expected. Each test opens its folder by path and
 * then hands that descriptor to the calls under test. The results are compared with exact names,
 * contents or errno values, and the tests with links leading outside also check that what lies
 * there did not change.
 */
#include "base/files/dir_fd.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "base/files/files.h"
#include "testing/hostile.h"
#include "testing/temp_env.h"

namespace {

namespace fs = std::filesystem;
using testkit::Canaries;
using testkit::Hostile;
using testkit::read_text;
using testkit::TempEnv;
using testkit::write_text;

// The slash goes only between names: {"sub", "b.txt"} gives "sub/b.txt", and an empty list gives
// an empty string.
std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& part : parts) out += (out.empty() ? "" : "/") + part;
  return out;
}

// The walk sees each hostile entry as an entry of its own and never enters
// it; a delete through it is refused, a delete of it removes only itself.
TEST(DirFd, WalkAndRemoveNeverGoThroughHostileEntries) {
  for (Hostile kind : testkit::kEveryHostile) {
    SCOPED_TRACE(testkit::name_of(kind));
    // A fresh tree for each kind, so what one round removed or left behind cannot influence the
    // next.
    TempEnv env;
    const Canaries canaries(env.root() / "outside", 10);
    const fs::path root = env.root() / "tree";
    write_text(root / "a.txt", "a");
    write_text(root / "sub/b.txt", "b");
    testkit::make_hostile(root / "sub/hostile", kind, canaries);
    const base::UniqueFd fd = base::open_folder_following_links(root);
    ASSERT_TRUE(fd.valid());

    std::vector<std::string> seen;
    // Bounded because a walk that opened a FIFO the blocking way would wait for a writer that
    // never comes.
    testkit::run_bounded([&] {
      base::for_each_file_below(fd.get(),
                                [&](const std::vector<std::string>& parts, const struct stat&) {
                                  seen.push_back(joined(parts));
                                });
    });
    // The walk reports in listing order, which the file system decides, so the names are sorted
    // before comparing. "sub" is not among them: a real folder is entered, not visited.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{"a.txt", "sub/b.txt", "sub/hostile"}));

    // Uses the hostile entry as a folder step. open_folder_below fails at "hostile", so unlinkat
    // is not reached.
    const std::vector<std::string> through = {"sub", "hostile", "canary-1.jar"};
    EXPECT_FALSE(base::remove_file_below(fd.get(), through));
    EXPECT_TRUE(canaries.untouched());
    const std::vector<std::string> itself = {"sub", "hostile"};
    EXPECT_TRUE(base::remove_file_below(fd.get(), itself));
    // symlink_status looks at the entry itself; a check that follows links would call a dangling
    // link missing even while it is still there.
    EXPECT_FALSE(fs::exists(fs::symlink_status(root / "sub/hostile")));
    EXPECT_TRUE(canaries.untouched());
    // A single part has no folder step that could fail, so here the refusal comes from unlinkat
    // itself, which does not remove a folder without AT_REMOVEDIR.
    const std::vector<std::string> folder = {"sub"};
    EXPECT_FALSE(base::remove_file_below(fd.get(), folder));
    EXPECT_EQ(read_text(root / "sub/b.txt"), "b");
  }
}

// A folder swapped for a link between the walk and the delete (the same
// names lie beyond the link) does not redirect the delete.
TEST(DirFd, FolderSwappedForALinkAfterTheWalk) {
  TempEnv env;
  const Canaries canaries(env.root() / "outside", 10);
  const fs::path root = env.root() / "tree";
  write_text(root / "deeper/canary-2.txt", "ours");
  const base::UniqueFd fd = base::open_folder_following_links(root);
  std::vector<std::vector<std::string>> found;
  // The paths are copied, since the walk goes on changing its one `parts` vector after the visitor
  // returns.
  base::for_each_file_below(fd.get(), [&](const std::vector<std::string>& parts,
                                          const struct stat&) { found.push_back(parts); });
  ASSERT_EQ(found.size(), 1u);
  // `fd` stays open across the swap, so the delete below meets the new link under the same root.
  fs::remove_all(root / "deeper");
  fs::create_directory_symlink(canaries.folder() / "deeper", root / "deeper");
  // The path is {"deeper", "canary-2.txt"}: "deeper" is now a link and fails to open as a folder
  // step, before the file name is looked at.
  EXPECT_FALSE(base::remove_file_below(fd.get(), found.front()));
  EXPECT_TRUE(canaries.untouched());
}

TEST(DirFd, OpenFolderAtFollowsALinkOnlyWhenAsked) {
  TempEnv env;
  write_text(env.root() / "elsewhere/mods/a.jar", "a");
  fs::create_directories(env.root() / "game");
  fs::create_directory_symlink(env.root() / "elsewhere/mods", env.root() / "game/mods");
  const base::UniqueFd game = base::open_folder_following_links(env.root() / "game");
  // The default is LinkStep::refuse, so the same name that opens two lines down is invalid here.
  EXPECT_FALSE(base::open_folder_at(game.get(), "mods").valid());
  const base::UniqueFd mods = base::open_folder_at(game.get(), "mods", base::LinkStep::follow);
  ASSERT_TRUE(mods.valid());
  // Finding a.jar shows that the descriptor is of the folder behind the link.
  EXPECT_EQ(base::folder_names(mods.get()), (std::vector<std::string>{"a.jar"}));
  // A bad descriptor already fails in openat and comes back as an error, not as an empty listing.
  EXPECT_FALSE(base::folder_names(-1).has_value());
}

TEST(DirFd, ReadRegularFileAtRefusesAllButAFileOfItsSize) {
  TempEnv env;
  const Canaries canaries(env.root() / "outside", 10);
  const fs::path dir = env.root() / "d";
  write_text(dir / "list.json", "[]");
  for (Hostile kind : testkit::kEveryHostile)
    testkit::make_hostile(dir / testkit::name_of(kind), kind, canaries);
  fs::create_directories(dir / "folder");
  const base::UniqueFd fd = base::open_folder_following_links(dir);
  // The limit is inclusive: "[]" is two bytes, so 2 lets it through and 1 refuses it on st_size,
  // before a byte is read.
  EXPECT_EQ(base::read_regular_file_at(fd.get(), "list.json", 2), "[]");
  EXPECT_EQ(base::read_regular_file_at(fd.get(), "list.json", 1), std::unexpected(EFBIG));
  EXPECT_EQ(base::read_regular_file_at(fd.get(), "missing", 10), std::unexpected(ENOENT));
  // ELOOP comes from the open with O_NOFOLLOW, EINVAL and EISDIR from the type check after it. The
  // slashes in "link to /dev/zero" make it a path, where O_NOFOLLOW guards only the last step,
  // "zero".
  const std::pair<std::string, int> refused[] = {{"link to a folder outside", ELOOP},
                                                 {"dangling link", ELOOP},
                                                 {"link to /dev/zero", ELOOP},
                                                 {"FIFO", EINVAL},
                                                 {"folder", EISDIR}};
  for (const auto& [name, err] : refused) {
    testkit::run_bounded([&] {
      // The limit of 1 MiB keeps size out of it: a refusal here has to come from the kind of
      // entry.
      EXPECT_EQ(base::read_regular_file_at(fd.get(), name, 1 << 20), std::unexpected(err)) << name;
    });
  }
}

}  // namespace

// Every way of opening a file for writing refuses what is not a regular file
// at the name at once, whatever it is, and leaves it and what a link there
// leads to as they were; a regular file is written as the way says.
TEST(DirFd, WritingOpensOnlyARegularFile) {
  TempEnv env;
  const Canaries canaries(env.root() / "outside", 10);
  const fs::path dir = env.root() / "d";
  write_text(env.root() / "outside/file.txt", "outside");
  fs::create_directories(dir);
  for (Hostile kind : {Hostile::link_to_outside, Hostile::dangling_link, Hostile::fifo,
                       Hostile::link_to_dev_zero, Hostile::folder})
    testkit::make_hostile(dir / testkit::name_of(kind), kind, canaries);
  // This link leads to a regular file, which would pass the type check after the open; only
  // O_NOFOLLOW keeps it out.
  fs::create_symlink(env.root() / "outside/file.txt", dir / "file link");
  if (::mkfifo((dir / "read FIFO").c_str(), 0600) != 0) FAIL() << "mkfifo";
  // A FIFO someone reads: a blocking open would succeed and write into it.
  const base::UniqueFd reader(::open((dir / "read FIFO").c_str(), O_RDONLY | O_NONBLOCK));
  // `reader` has to stay open during the loop: without a reader the open for writing would give
  // ENXIO, and the type check behind EINVAL would go untested.
  ASSERT_TRUE(reader.valid());
  const base::UniqueFd folder = base::open_folder_following_links(dir);

  struct Entry {
    const char* name;
    int error;  // for every way but create_new, which finds the name taken
  };
  const Entry entries[] = {
      {"link to a folder outside", ELOOP},
      {"dangling link", ELOOP},
      {"link to /dev/zero", ELOOP},
      {"file link", ELOOP},
      {"FIFO", ENXIO},
      {"read FIFO", EINVAL},
      {"folder", EISDIR},
  };
  for (base::WriteOpen how : {base::WriteOpen::append, base::WriteOpen::replace,
                              base::WriteOpen::keep, base::WriteOpen::create_new}) {
    for (const Entry& e : entries) {
      SCOPED_TRACE(std::string(e.name) + " way " + std::to_string(static_cast<int>(how)));
      testkit::run_bounded([&] {
        auto fd = base::open_file_for_writing_at(folder.get(), e.name, how, 0600);
        ASSERT_FALSE(fd);
        // With O_CREAT and O_EXCL a taken name fails with EEXIST whatever lies there, a dangling
        // link included, so the kind of entry no longer matters.
        EXPECT_EQ(fd.error(), how == base::WriteOpen::create_new ? EEXIST : e.error);
      });
    }
  }
  for (Hostile kind : {Hostile::link_to_outside, Hostile::dangling_link, Hostile::fifo,
                       Hostile::link_to_dev_zero, Hostile::folder})
    EXPECT_TRUE(testkit::hostile_intact(dir / testkit::name_of(kind), kind, canaries));
  EXPECT_TRUE(fs::is_symlink(dir / "file link"));
  EXPECT_EQ(read_text(env.root() / "outside/file.txt"), "outside");
  // An open with O_CREAT that followed a dangling link would create its target, so a new file
  // outside would give that away.
  EXPECT_FALSE(fs::exists(env.root() / "outside/nowhere"));
  char got = 0;
  // With no writer and no data the read gives 0, or -1 on an error; 1 would mean that a byte had
  // got into the FIFO.
  EXPECT_LE(::read(reader.get(), &got, 1), 0);

  // A regular file, and a new one.
  auto write = [&](const char* name, base::WriteOpen how, std::string_view bytes) {
    // 0640 counts only when the call creates the file; "log" exists already and keeps its own
    // mode. The descriptor closes when the lambda ends, before the contents are read back.
    auto fd = base::open_file_for_writing_at(folder.get(), name, how, 0640);
    ASSERT_TRUE(fd) << name << " " << fd.error();
    ASSERT_TRUE(base::write_all(fd->get(), bytes));
  };
  write_text(dir / "log", "one\n");
  write("log", base::WriteOpen::append, "two\n");
  EXPECT_EQ(read_text(dir / "log"), "one\ntwo\n");
  // Writing starts at offset 0 and nothing is cut off: "ONE" covers the first three bytes and the
  // other five stay.
  write("log", base::WriteOpen::keep, "ONE");
  EXPECT_EQ(read_text(dir / "log"), "ONE\ntwo\n");
  // The file shrinks from eight bytes to three; without the truncation "\ntwo\n" would still
  // follow "new".
  write("log", base::WriteOpen::replace, "new");
  EXPECT_EQ(read_text(dir / "log"), "new");
  write("fresh", base::WriteOpen::create_new, "fresh");
  EXPECT_EQ(read_text(dir / "fresh"), "fresh");
  // 0640 is read and write for the owner and read for the group. The open leaves the mode to the
  // umask, so this holds under one that clears none of these bits, such as 022.
  EXPECT_EQ(fs::status(dir / "fresh").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // Also a regular file that this same way created a moment ago counts as taken.
  EXPECT_EQ(base::open_file_for_writing_at(folder.get(), "fresh", base::WriteOpen::create_new, 0600)
                .error(),
            EEXIST);
  // The path form says what is there in words.
  EXPECT_EQ(base::open_file_for_writing(dir / "FIFO", base::WriteOpen::append, 0600).error().text(),
            base::kNotRegularFileText);
}
