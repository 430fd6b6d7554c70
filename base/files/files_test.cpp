#include "base/files/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "base/files/folder_root_test_support.h"
#include "testing/eventually.h"
#include "testing/hostile.h"
#include "testing/mode_watch.h"
#include "testing/temp_env.h"

namespace {

namespace fs = std::filesystem;
using testkit::read_text;
using testkit::TempEnv;
using testkit::write_text;

std::vector<std::string> folder_entries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Whatever the system reports reads in the players' language, never the C
// library's English, with the code in the tail for support.
TEST(OsError, EveryCodeReadsInDutchWithItsCodeInTheTail) {
  for (int err = 1; err <= 133; ++err) {
    const std::string text = base::os_error_text(err);
    const std::string tail = " (os error " + std::to_string(err) + ")";
    ASSERT_TRUE(text.ends_with(tail)) << text;
    const std::string words = text.substr(0, text.size() - tail.size());
    EXPECT_FALSE(words.empty()) << err;
    EXPECT_NE(words, std::strerror(err)) << err;
    EXPECT_EQ(base::os_error(err).text(), text);
  }
  EXPECT_EQ(base::io_error_text(std::make_error_code(std::errc::no_such_file_or_directory)),
            base::os_error_text(ENOENT));
  EXPECT_EQ(base::io_error_text(std::error_code()), "");
  // A code of another kind than the system's keeps its own message.
  const auto promise = std::make_error_code(std::future_errc::broken_promise);
  EXPECT_EQ(base::io_error(promise).text(), promise.message());
  EXPECT_EQ(base::io_error(promise).kind(), base::ErrorKind::other);
}

// The failures the launcher meets, caused for real, carry the kind that the
// page's advice and the setup's retries decide by.
TEST(OsError, RealFailuresCarryTheKindCallersDecideBy) {
  TempEnv env;
  const fs::path dir = env.root() / "d";
  write_text(dir / "file", "x");
  fs::create_symlink(dir / "file", dir / "link");
  const auto fails = [](int result) { return result < 0 ? errno : 0; };
  // A port on 127.0.0.1 that nobody listens on.
  const auto refused_connection = [&] {
    const int bound = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    EXPECT_EQ(::bind(bound, reinterpret_cast<sockaddr*>(&addr), len), 0);
    EXPECT_EQ(::getsockname(bound, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int err = fails(::connect(client, reinterpret_cast<sockaddr*>(&addr), len));
    ::close(client);
    ::close(bound);
    return err;
  };
  const auto write_to = [&](const char* path) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    const int err = fails(static_cast<int>(::write(fd, "x", 1)));
    ::close(fd);
    return err;
  };
  const auto read_empty_pipe = [&] {
    int ends[2];
    EXPECT_EQ(::pipe2(ends, O_NONBLOCK | O_CLOEXEC), 0);
    char c;
    const int err = fails(static_cast<int>(::read(ends[0], &c, 1)));
    ::close(ends[0]);
    ::close(ends[1]);
    return err;
  };
  struct Case {
    const char* what;
    std::function<int()> cause;
    base::ErrorKind kind;
  };
  const Case cases[] = {
      {"a missing file", [&] { return fails(::open((dir / "missing").c_str(), O_RDONLY)); },
       base::ErrorKind::not_found},
      {"a path through a file", [&] { return fails(::open((dir / "file/x").c_str(), O_RDONLY)); },
       base::ErrorKind::not_found},
      {"a hard link to a folder",
       [&] { return fails(::link(dir.c_str(), (env.root() / "folder link").c_str())); },
       base::ErrorKind::no_access},
      {"a full disk", [&] { return write_to("/dev/full"); }, base::ErrorKind::disk_full},
      {"nothing to read yet", read_empty_pipe, base::ErrorKind::busy},
      {"a link where none is followed",
       [&] { return fails(::open((dir / "link").c_str(), O_RDONLY | O_NOFOLLOW)); },
       base::ErrorKind::invalid},
      {"a folder opened for writing", [&] { return fails(::open(dir.c_str(), O_WRONLY)); },
       base::ErrorKind::invalid},
      {"a service that is not there", refused_connection, base::ErrorKind::offline},
      {"a folder that is there already", [&] { return fails(::mkdir(dir.c_str(), 0700)); },
       base::ErrorKind::other},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const int err = c.cause();
    ASSERT_NE(err, 0);
    EXPECT_EQ(base::os_error(err).kind(), c.kind) << base::os_error_text(err);
    EXPECT_EQ(base::io_error(std::error_code(err, std::system_category())).kind(), c.kind);
  }
}

// Only a regular file up to its cap is read; whatever else sits at the name
// is refused at once, never waited on, and never read through a link unless
// the caller follows one on purpose.
TEST(Files, ReadFileReadsOnlyARegularFileUpToItsCap) {
  TempEnv env;
  const testkit::Canaries canaries(env.root() / "outside", 10);
  const fs::path dir = env.root() / "d";
  write_text(dir / "a.bin", std::string("x\0y", 3));
  fs::create_directories(dir / "folder");
  for (testkit::Hostile kind : testkit::kEveryHostile)
    testkit::make_hostile(dir / testkit::name_of(kind), kind, canaries);
  fs::create_symlink(dir / "a.bin", dir / "file link");

  EXPECT_EQ(base::read_file(dir / "a.bin", 3).value(), std::string("x\0y", 3));
  EXPECT_EQ(base::read_file(dir / "a.bin", 2).error().text(), base::kFileTooLargeText);
  EXPECT_EQ(base::read_file(dir / "missing", 3).error().text(),
            "bestand of map niet gevonden (os error 2)");
  EXPECT_EQ(base::read_file_or_empty(dir / "missing").value(), "");
  EXPECT_EQ(base::read_file(dir / "folder", 3).error().text(), "is een map (os error 21)");
  for (const char* name :
       {"FIFO", "file link", "link to /dev/zero", "dangling link", "link to a folder outside"}) {
    testkit::run_bounded([&] {
      EXPECT_EQ(base::read_file(dir / name, 1 << 20).error().text(), base::kNotRegularFileText)
          << name;
      EXPECT_EQ(base::read_file_or_empty(dir / name).error().text(), base::kNotRegularFileText)
          << name;
    });
  }
  // A file of the system's may be a link, but still only to a regular file.
  EXPECT_EQ(base::read_file(dir / "file link", 3, base::LinkStep::follow).value(),
            std::string("x\0y", 3));
  testkit::run_bounded([&] {
    EXPECT_EQ(
        base::read_file(dir / "link to /dev/zero", 1 << 20, base::LinkStep::follow).error().text(),
        base::kNotRegularFileText);
    EXPECT_EQ(base::read_file(dir / "FIFO", 1 << 20, base::LinkStep::follow).error().text(),
              base::kNotRegularFileText);
  });
}

TEST(Files, AtomicWriteCreatesAndReplacesWithoutLeftovers) {
  TempEnv env;
  const fs::path dir = env.root() / "d";
  fs::create_directories(dir);
  const fs::path file = dir / "settings.json";
  ASSERT_TRUE(base::write_file_atomic(file, "{\n  \"a\": 1\n}").has_value());
  EXPECT_EQ(read_text(file), "{\n  \"a\": 1\n}");
  ::chmod(file.c_str(), 0640);
  ASSERT_TRUE(base::write_file_atomic(file, "new").has_value());
  EXPECT_EQ(read_text(file), "new");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(folder_entries(dir), std::vector<std::string>{"settings.json"});
}

// A link at the name is never written through: a file of ours takes the
// link's place, a player's file is refused, and the link's target stays as
// it was whatever the access.
TEST(Files, AtomicWriteNeverWritesThroughALink) {
  TempEnv env;
  const fs::path target = env.root() / "real.json";
  write_text(target, "old");
  ::chmod(target.c_str(), 0640);
  const mode_t old_mask = ::umask(022);
  const struct {
    base::FileAccess access;
    bool written;
    mode_t mode;
  } cases[] = {{base::FileAccess::usual, true, 0644},
               {base::FileAccess::owner_only, true, 0600},
               {base::FileAccess::player_file, false, 0}};
  for (const auto& c : cases) {
    const fs::path link = env.root() / "link.json";
    fs::remove(link);
    fs::create_symlink(target, link);
    auto written = base::write_file_atomic(link, "new", c.access);
    EXPECT_EQ(written.has_value(), c.written);
    EXPECT_EQ(read_text(target), "old");
    struct stat st {};
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    if (c.written) {
      EXPECT_TRUE(S_ISREG(st.st_mode));
      EXPECT_EQ(st.st_mode & 07777, c.mode);
      EXPECT_EQ(read_text(link), "new");
    } else {
      EXPECT_TRUE(S_ISLNK(st.st_mode));
      EXPECT_EQ(written.error().text(), base::kNotRegularFileText);
    }
  }
  ::umask(old_mask);
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// With a group-write umask (002, a primary group the player shares with
// others), what we make is still ours alone to write: files 0644, folders
// 0755, and the private folders 0700.
TEST(Files, NothingWeMakeIsWritableForOthersUnderAGroupWriteUmask) {
  TempEnv env;
  fs::create_directories(env.root() / "spel");
  const base::test_support::TestRoot root(env.root() / "spel");
  const mode_t old_mask = ::umask(002);
  ASSERT_TRUE(base::write_file_atomic(env.root() / "settings.json", "{}"));
  ASSERT_TRUE(base::write_file_atomic(root / "config/mod/a.properties", "a=1\n",
                                      base::FileAccess::usual, base::MakeFolders::yes));
  ASSERT_TRUE(base::open_folder(root / "versions/1.21", base::MakeFolders::yes));
  ASSERT_TRUE(base::make_folders(env.root() / "data/placed-content", 0700));
  ::umask(old_mask);
  const std::pair<const char*, mode_t> made[] = {
      {"settings.json", 0644},       {"spel/config", 0755},
      {"spel/config/mod", 0755},     {"spel/config/mod/a.properties", 0644},
      {"spel/versions/1.21", 0755},  {"data", 0700},
      {"data/placed-content", 0700},
  };
  for (const auto& [name, mode] : made) {
    struct stat st {};
    ASSERT_EQ(::lstat((env.root() / name).c_str(), &st), 0) << name;
    EXPECT_EQ(st.st_mode & 07777, mode) << name;
  }
  // A file where a folder should be made.
  write_text(env.root() / "bestand", "x");
  EXPECT_EQ(base::make_folders(env.root() / "bestand/map", 0700).error(), base::os_error(ENOTDIR));
}

TEST(Files, AtomicWriteFailureKeepsOldContentAndLeavesNoTempFile) {
  TempEnv env;
  const fs::path dir = env.root() / "d";
  fs::create_directories(dir);
  const fs::path file = dir / "keep.json";
  write_text(file, "precious");

  // A file size limit makes the write itself fail half-way (EFBIG).
  struct rlimit old_limit {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old_limit;
  small.rlim_cur = 4;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const auto result = base::write_file_atomic(file, "much longer than four bytes");
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  std::signal(SIGXFSZ, old_handler);

  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().text(), "bestand te groot (os error 27)");
  EXPECT_EQ(read_text(file), "precious");
  EXPECT_EQ(folder_entries(dir), std::vector<std::string>{"keep.json"});

  // The rename fails when a folder stands at the path: it stays, no temp file.
  fs::create_directories(dir / "taken" / "inner");
  const auto onto_folder = base::write_file_atomic(dir / "taken", "x");
  ASSERT_FALSE(onto_folder.has_value());
  EXPECT_TRUE(fs::is_directory(dir / "taken" / "inner"));
  EXPECT_EQ(folder_entries(dir), (std::vector<std::string>{"keep.json", "taken"}));

  EXPECT_EQ(base::write_file_atomic(env.root() / "no-such-dir" / "f", "x").error().text(),
            "bestand of map niet gevonden (os error 2)");
}

TEST(Files, PrivateWriteIsOwnerOnlyWhateverTheFileWas) {
  TempEnv env;
  const fs::path file = env.root() / "link.json";
  write_text(file, "old");
  ::chmod(file.c_str(), 0644);
  const mode_t old_mask = ::umask(0);
  const auto written = base::write_file_atomic(file, "secret", base::FileAccess::owner_only);
  const auto fresh =
      base::write_file_atomic(env.root() / "new.json", "secret", base::FileAccess::owner_only);
  ::umask(old_mask);
  ASSERT_TRUE(written.has_value() && fresh.has_value());
  for (const fs::path& path : {file, env.root() / "new.json"}) {
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u) << path;
    EXPECT_EQ(read_text(path), "secret");
  }
}

// A write of unchanged bytes leaves the file alone (same inode, same mtime);
// any difference in the bytes, or a mode the write would change, still
// writes.
TEST(Files, WriteIfChangedWritesOnlyADifference) {
  TempEnv env;
  struct Case {
    const char* name;
    std::string before;  // "" with mode 0: no file
    mode_t mode;
    std::string bytes;
    base::FileAccess access;
    bool written;
  };
  using enum base::FileAccess;
  const Case cases[] = {
      {"same bytes", "a=1\nb=2\n", 0644, "a=1\nb=2\n", usual, false},
      {"same bytes, private", "token=x\n", 0600, "token=x\n", owner_only, false},
      {"same bytes, player's file", "fullscreen:false\n", 0640, "fullscreen:false\n", player_file,
       false},
      {"same length, other bytes", "a=1\nb=2\n", 0644, "a=1\nb=3\n", usual, true},
      {"longer file", "a=1\nb=2\n", 0644, "a=1\n", usual, true},
      {"shorter file", "a=1\n", 0644, "a=1\nb=2\n", usual, true},
      {"empty to text", "", 0644, "x", usual, true},
      {"same bytes, open to others", "token=x\n", 0644, "token=x\n", owner_only, true},
      {"no file yet", "", 0, "new\n", usual, true},
  };
  const timespec long_ago[2] = {{1000000000, 0}, {1000000000, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = env.root() / c.name;
    fs::create_directories(dir);
    const fs::path file = dir / "f";
    struct stat old {};
    if (c.mode != 0) {
      write_text(file, c.before);
      ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
      ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), long_ago, 0), 0);
      ASSERT_EQ(::stat(file.c_str(), &old), 0);
    }
    const auto result = base::write_file_if_changed(file, c.bytes, c.access);
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(*result, c.written);
    EXPECT_EQ(read_text(file), c.bytes);
    struct stat now {};
    ASSERT_EQ(::stat(file.c_str(), &now), 0);
    if (c.access == owner_only) {
      EXPECT_EQ(now.st_mode & 07777, 0600u);
    }
    if (c.written) {
      EXPECT_NE(now.st_mtim.tv_sec, long_ago[1].tv_sec);
    } else {
      EXPECT_EQ(now.st_ino, old.st_ino);
      EXPECT_EQ(now.st_mtim.tv_sec, long_ago[1].tv_sec);
      EXPECT_EQ(now.st_mode & 07777, c.mode);
    }
    EXPECT_EQ(folder_entries(dir), std::vector<std::string>{"f"});
  }

  // A link at a player's file is not ours, also when its target holds the
  // same bytes: the write fails and the link stays.
  const fs::path target = env.root() / "elsewhere.txt";
  const fs::path link = env.root() / "options.txt";
  write_text(target, "same");
  fs::create_symlink(target, link);
  EXPECT_EQ(base::write_file_if_changed(link, "same", base::FileAccess::player_file).error().text(),
            base::kNotRegularFileText);
  EXPECT_TRUE(fs::is_symlink(link));
}

// A secret file is never open to others, not even while it is written: an
// observer stats every entry of the folder as it appears and changes.
TEST(Files, SecretFilesAreNeverSeenOpenToOthers) {
  TempEnv env;
  const fs::path dir = env.root() / "secrets";
  fs::create_directories(dir);
  write_text(dir / "old.json", "old");
  ::chmod((dir / "old.json").c_str(), 0644);
  const std::string document(1 << 20, 's');
  const mode_t old_mask = ::umask(022);
  testkit::ModeWatch watch(dir);
  ASSERT_TRUE(watch.watching());
  for (int round = 0; round < 40; ++round) {
    ASSERT_TRUE(base::write_file_atomic(dir / "old.json", document, base::FileAccess::owner_only));
    ASSERT_TRUE(base::write_file_atomic(dir / "new.json", document, base::FileAccess::owner_only));
    ASSERT_TRUE(base::write_fresh_file(dir / "fresh.tmp", document, 0600));
  }
  ::umask(old_mask);
  EXPECT_TRUE(testkit::eventually([&] { return watch.looks() > 0; }));
  EXPECT_EQ(watch.stop(), std::vector<std::string>{});
}

TEST(Files, FreshFileReplacesLeftoversAndNeverWritesThroughOne) {
  TempEnv env;
  const fs::path dir = env.root() / "d";
  fs::create_directories(dir);
  const fs::path outside = env.root() / "outside.txt";
  write_text(outside, "the player's");

  // A leftover file is replaced, not reused: the new one has the mode asked
  // for, whatever the old one had.
  const fs::path temp = dir / "profiles.json.tmp";
  write_text(temp, "an older, longer leftover");
  ::chmod(temp.c_str(), 0666);
  ASSERT_TRUE(base::write_fresh_file(temp, "new", 0640));
  EXPECT_EQ(read_text(temp), "new");
  struct stat st {};
  ASSERT_EQ(::stat(temp.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  // A link there goes as a link; its target stays as it was.
  fs::remove(temp);
  fs::create_symlink(outside, temp);
  ASSERT_TRUE(base::write_fresh_file(temp, "new", 0600));
  EXPECT_FALSE(fs::is_symlink(temp));
  EXPECT_EQ(read_text(outside), "the player's");

  // A FIFO or a folder there is not ours: the write fails, nothing hangs.
  fs::remove(temp);
  ASSERT_EQ(::mkfifo(temp.c_str(), 0600), 0);
  EXPECT_EQ(base::write_fresh_file(temp, "new", 0600).error().text(), "bestaat al (os error 17)");
  EXPECT_TRUE(fs::is_fifo(temp));
  EXPECT_EQ(base::write_fresh_file(dir / "missing" / "f", "x", 0600).error().text(),
            "bestand of map niet gevonden (os error 2)");
}

// A name as long as the file system takes (255 bytes) can still be written:
// the temporary name is short whatever the target's.
TEST(Files, AtomicWriteTakesTheLongestName) {
  TempEnv env;
  const fs::path file = env.root() / (std::string(250, 'm') + ".json");
  ASSERT_TRUE(base::write_file_atomic(file, "{}").has_value());
  EXPECT_EQ(read_text(file), "{}");
  EXPECT_TRUE(base::write_file_atomic(file, "[]", base::FileAccess::owner_only).has_value());
  EXPECT_EQ(read_text(file), "[]");
}

// A process id that is certainly not running: a child that has ended and been
// reaped.
pid_t ended_process_id() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

TEST(Files, AtomicWriteRemovesTemporariesOfEndedWriters) {
  TempEnv env;
  const fs::path dir = env.root() / "d";
  fs::create_directories(dir);
  const std::string dead = std::to_string(ended_process_id());
  const std::string alive = std::to_string(::getppid());
  struct Case {
    std::string name;
    bool stays;
  };
  const Case cases[] = {
      {".settings.json.tmp-" + dead + "-0-123456", false},
      {".settings.json.tmp-" + dead + "-17-42", false},
      {".settings.json.tmp-" + alive + "-0-1", true},                       // its writer still runs
      {".settings.json.tmp-" + std::to_string(::getpid()) + "-3-1", true},  // ours, maybe busy
      {".other.json.tmp-" + dead + "-0-1", true},                           // another file's
      {".settings.json.tmp-x-0-1", true},                                   // not our naming
      {".settings.json.tmp-" + dead, true},
      {"settings.json.tmp-" + dead + "-0-1", true},
      // The current form, whichever file of the folder it was for.
      {".tm-" + dead + "-0a1b2c3d.tmp", false},
      {".tm-" + alive + "-0a1b2c3d.tmp", true},
      {".tm-" + dead + "-0a1b2c3.tmp", true},
      {".tm-" + dead + "-0a1b2c3d", true},
      {"tm-" + dead + "-0a1b2c3d.tmp", true},
  };
  for (const auto& c : cases) write_text(dir / c.name, "partial");
  fs::create_directory(dir / (".settings.json.tmp-" + dead + "-9-9"));  // a folder stays

  ASSERT_TRUE(base::write_file_atomic(dir / "settings.json", "{}").has_value());
  for (const auto& c : cases) EXPECT_EQ(fs::exists(dir / c.name), c.stays) << c.name;
  EXPECT_TRUE(fs::is_directory(dir / (".settings.json.tmp-" + dead + "-9-9")));
  EXPECT_EQ(read_text(dir / "settings.json"), "{}");
}

TEST(Files, StaleFilesGoByNameAndAge) {
  TempEnv env;
  const fs::path dir = env.root();
  for (const char* name : {"old.part", "new.part", "old.jar", "keep.part"})
    write_text(dir / name, "x");
  const auto two_days_ago = fs::file_time_type::clock::now() - std::chrono::hours(48);
  for (const char* name : {"old.part", "old.jar"}) fs::last_write_time(dir / name, two_days_ago);
  fs::create_symlink(dir / "old.jar", dir / "link.part");
  auto ours = [](std::string_view name) { return name.ends_with(".part") && name != "keep.part"; };
  EXPECT_EQ(base::remove_stale_files(dir, ours, std::chrono::hours(24)), 1u);
  EXPECT_EQ(folder_entries(dir), (std::vector<std::string>{"home", "keep.part", "link.part",
                                                           "new.part", "old.jar", "run", "tmp"}));
}

TEST(Files, RemoveTreeNeverFollowsLinks) {
  TempEnv env;
  const fs::path outside = env.root() / "outside";
  write_text(outside / "precious.txt", "keep");
  const fs::path tree = env.root() / "tree";
  write_text(tree / "a" / "b" / "file.txt", "x");
  fs::create_symlink(outside, tree / "a" / "dir-link");
  fs::create_symlink(outside / "precious.txt", tree / "file-link");
  // Folders a runtime package made read-only, or unreadable, go too.
  ::chmod((tree / "a" / "b").c_str(), 0500);
  fs::create_directory(tree / "locked");
  ::chmod((tree / "locked").c_str(), 0);

  ASSERT_TRUE(base::remove_tree(tree).has_value());
  EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
  EXPECT_EQ(read_text(outside / "precious.txt"), "keep");

  // A link given as the tree itself is removed as a link.
  fs::create_symlink(outside, env.root() / "link");
  ASSERT_TRUE(base::remove_tree(env.root() / "link").has_value());
  EXPECT_FALSE(fs::exists(fs::symlink_status(env.root() / "link")));
  EXPECT_TRUE(fs::exists(outside / "precious.txt"));

  EXPECT_TRUE(base::remove_tree(env.root() / "missing").has_value());
}

TEST(Files, PrivateFolderIsOursAndGoesWithItsOwner) {
  TempEnv env;
  fs::path made;
  {
    auto folder = base::PrivateFolder::create(env.tmp_dir(), "tm-work-");
    ASSERT_TRUE(folder.has_value()) << folder.error();
    made = folder->path();
    EXPECT_TRUE(made.filename().string().starts_with("tm-work-"));
    EXPECT_EQ(made.parent_path(), env.tmp_dir());
    EXPECT_TRUE(base::is_private_folder(made));
    write_text(made / "sub" / "f", "x");
    base::PrivateFolder moved = std::move(*folder);
    EXPECT_EQ(moved.path(), made);
  }
  EXPECT_FALSE(fs::exists(made));

  {
    auto kept = base::PrivateFolder::create(env.tmp_dir(), "tm-keep-");
    ASSERT_TRUE(kept.has_value());
    made = kept->path();
    kept->keep();
  }
  EXPECT_TRUE(fs::is_directory(made));

  ::chmod(made.c_str(), 0755);
  EXPECT_FALSE(base::is_private_folder(made));
  fs::create_symlink(made, env.root() / "link");
  ::chmod(made.c_str(), 0700);
  EXPECT_FALSE(base::is_private_folder(env.root() / "link"));

  EXPECT_EQ(base::PrivateFolder::create(env.root() / "missing", "x-").error().text(),
            "bestand of map niet gevonden (os error 2)");
}

}  // namespace
