/*
 * Checks the launcher hand-over with real lock files, Unix sockets and processes, each test in a
 * temporary environment of its own. Most tests start a first guard, then call start() again in the
 * same process with the same folder and name, so the second call plays the later launcher.
 * Messages arrive on the guard's thread and are gathered in an Inbox that the test thread waits
 * on. The Inbox is declared before the guard so that it is destroyed after it.
 */
#include "webshell/core/single_instance.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "testing/eventually.h"
#include "testing/temp_env.h"

namespace webshell {
namespace {

// The callback keeps a bare pointer to this object, so it must outlive the guard that was given
// the callback. The mutex covers `got`, which the guard's thread fills.
struct Inbox {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<InstanceMessage> got;
  InstanceGuard::Callback callback() {
    return [this](InstanceMessage m) {
      std::lock_guard lock(mu);
      got.push_back(std::move(m));
      cv.notify_all();
    };
  }
  // False when fewer than `n` messages came within `limit`. The lock is gone on return, so a test
  // reads `got` only while no other start is sending.
  bool wait_for(std::size_t n, std::chrono::milliseconds limit = testkit::kHangGuard) {
    std::unique_lock lock(mu);
    // The condition is tested before the first sleep, so a message that came before this call
    // still counts.
    return cv.wait_for(lock, limit, [&] { return got.size() >= n; });
  }
};

TEST(SingleInstance, MessageRoundTrip) {
  // Quotes, spaces and a non-ASCII letter must come back unchanged.
  InstanceMessage m{{"/usr/bin/tavenmoor-launcher", "--play", "ü \"x\""},
                    "/home/speler/map met spatie"};
  auto back = decode_instance_message(encode_instance_message(m));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->args, m.args);
  EXPECT_EQ(back->cwd, m.cwd);
  for (const char* bad :
       {"", "{}", R"({"args":"x","cwd":""})", R"({"args":[1],"cwd":""})", R"({"args":[]})"}) {
    EXPECT_FALSE(decode_instance_message(bad)) << bad;
  }
}

TEST(SingleInstance, PeerCheckIsOwnUserOnly) {
  EXPECT_TRUE(peer_allowed(1000, 1000));
  EXPECT_FALSE(peer_allowed(1001, 1000));
  // Root gets no exception, in either direction: only equal ids pass.
  EXPECT_FALSE(peer_allowed(0, 1000));
  EXPECT_FALSE(peer_allowed(1000, 0));
}

TEST(SingleInstance, GuardFolder) {
  testkit::TempEnv env;
  EXPECT_EQ(instance_guard_dir(), env.runtime_dir());
  // Without a usable runtime folder: a private folder of ours in the
  // temporary folder.
  const auto own = env.tmp_dir() / ("tm-" + std::to_string(geteuid()));
  // The second round finds the folder that the first one left and must accept it.
  for (std::optional<std::string> runtime :
       {std::optional<std::string>(), std::optional<std::string>("relative/dir")}) {
    env.set("XDG_RUNTIME_DIR", runtime);
    EXPECT_EQ(instance_guard_dir(), own);
    struct stat st {};
    // lstat() does not follow links, so a symbolic link under this name would fail the directory
    // check.
    ASSERT_EQ(::lstat(own.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // 077 masks the group and other bits: 0700 leaves 0, while 0750 would leave 050.
    EXPECT_EQ(st.st_mode & 077, 0u);
  }
  // Someone else's (or a loose) folder of that name is not used.
  std::filesystem::permissions(own, std::filesystem::perms::others_all,
                               std::filesystem::perm_options::add);
  // The folder is still ours, but its mode went from 0700 to 0707; that alone must refuse it.
  auto loose = instance_guard_dir();
  ASSERT_FALSE(loose);
  EXPECT_EQ(loose.error().text(), own.string() + " is niet van deze gebruiker");
}

TEST(SingleInstance, SecondStartHandsOverArgumentsAndFolder) {
  testkit::TempEnv env;
  Inbox inbox;
  auto first =
      InstanceGuard::start(env.runtime_dir(), "nl.test.launcher", {{"a"}, "/"}, inbox.callback());
  ASSERT_TRUE(first.guard) << first.error;
  EXPECT_FALSE(first.handed_over);
  struct stat st {};
  ASSERT_EQ(::stat(first.guard->socket_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u);  // nobody else may even connect

  InstanceMessage mine{{"/opt/launcher", "--import-session", "--play"}, "/home/speler/werk"};
  // No callback is needed, as this start must not become the guard.
  auto second = InstanceGuard::start(env.runtime_dir(), "nl.test.launcher", mine, {});
  EXPECT_TRUE(second.handed_over) << second.error;
  EXPECT_FALSE(second.guard);
  // An assertion, because got[0] below needs at least one element.
  ASSERT_TRUE(inbox.wait_for(1));
  EXPECT_EQ(inbox.got[0].args, mine.args);
  EXPECT_EQ(inbox.got[0].cwd, mine.cwd);

  // Once the first is gone, the next start is the first again.
  first.guard.reset();
  auto third = InstanceGuard::start(env.runtime_dir(), "nl.test.launcher", mine, {});
  EXPECT_TRUE(third.guard) << third.error;
  EXPECT_FALSE(third.handed_over);
}

TEST(SingleInstance, LeftoverSocketOfADeadLauncherIsReplaced) {
  testkit::TempEnv env;
  testkit::write_text(env.runtime_dir() / "nl.test.launcher.sock", "stale");
  Inbox inbox;
  // bind() fails on a path that exists, so the plain file has to make way first.
  auto first = InstanceGuard::start(env.runtime_dir(), "nl.test.launcher", {}, inbox.callback());
  ASSERT_TRUE(first.guard) << first.error;
  auto second = InstanceGuard::start(env.runtime_dir(), "nl.test.launcher", {{"x"}, "/"}, {});
  EXPECT_TRUE(second.handed_over);
  EXPECT_TRUE(inbox.wait_for(1));
}

TEST(SingleInstance, LongFolderKeepsTheSocketPathShort) {
  testkit::TempEnv env;
  // 120 characters in one folder name already exceed the 108 bytes Linux gives sun_path.
  auto deep = env.runtime_dir() / std::string(120, 'd');
  Inbox inbox;
  auto first = InstanceGuard::start(deep, "nl.test.launcher", {}, inbox.callback());
  ASSERT_TRUE(first.guard) << first.error;
  // Strictly less, which leaves room for the closing null byte.
  EXPECT_LT(first.guard->socket_path().native().size(), sizeof(sockaddr_un{}.sun_path));
  // Both starts must derive the same short path from the long folder, or they would not meet.
  auto second = InstanceGuard::start(deep, "nl.test.launcher", {{"y"}, "/"}, {});
  EXPECT_TRUE(second.handed_over) << second.error;
  EXPECT_TRUE(inbox.wait_for(1));
}

TEST(SingleInstance, PeerOfAnotherUserIsNotHeard) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  testkit::TempEnv env;
  Inbox inbox;
  auto first = InstanceGuard::start(env.runtime_dir(), "nl.test.launcher", {}, inbox.callback());
  ASSERT_TRUE(first.guard) << first.error;
  // Open the way on the file system so that only the peer check stands between.
  std::string path = first.guard->socket_path().string();
  // (Only inside the test's own folder; the folders above it are traversable already.)
  for (auto p = first.guard->socket_path(); p != env.root().parent_path() && p != p.root_path();
       p = p.parent_path()) {
    ::chmod(p.c_str(), 0777);
  }

  // The child leaves through _exit() alone: a normal return would run its copy of the guard's
  // destructor and remove the parent's socket.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group goes first, since after setuid() the right to change it is lost.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(10);
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, path.c_str());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) _exit(11);
    std::string msg = encode_instance_message({{"evil"}, "/"});
    // The guard may hang up before we are done writing: that is a refusal too.
    [[maybe_unused]] auto sent = ::send(fd, msg.data(), msg.size(), MSG_NOSIGNAL);
    ::shutdown(fd, SHUT_WR);
    char reply[8] = {};
    // Both end of stream (0) and an error (-1) count as not answered.
    ssize_t n = ::read(fd, reply, sizeof reply);
    _exit(n > 0 ? 13 : 0);  // 13: it was answered
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // When all is well this takes the full 300 ms.
  EXPECT_FALSE(inbox.wait_for(1, std::chrono::milliseconds(300)));

  // Our own user is still heard afterwards.
  auto second = InstanceGuard::start(env.runtime_dir(), "nl.test.launcher", {{"ok"}, "/"}, {});
  EXPECT_TRUE(second.handed_over);
  ASSERT_TRUE(inbox.wait_for(1));
  // Being first in the list also shows that "evil" did not arrive late.
  EXPECT_EQ(inbox.got[0].args, std::vector<std::string>{"ok"});
}

}  // namespace
}  // namespace webshell
