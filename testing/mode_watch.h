#pragma once

// Test helper: watches a folder (inotify) while files are written in it and
// notes every entry that, at a moment it was seen, had permission bits for
// group or others. A file that may hold a secret must never be seen so, not
// even for an instant between its creation and a later chmod.

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testkit {

class ModeWatch {
 public:
  explicit ModeWatch(const std::filesystem::path& folder)
      : inotify_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)),
        dir_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (inotify_ >= 0) {
      ::inotify_add_watch(inotify_, folder.c_str(),
                          IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO | IN_ATTRIB);
    }
    thread_ = std::thread([this] { run(); });
  }
  ModeWatch(const ModeWatch&) = delete;
  ModeWatch& operator=(const ModeWatch&) = delete;
  ~ModeWatch() {
    stop();
    if (inotify_ >= 0) ::close(inotify_);
    if (dir_ >= 0) ::close(dir_);
  }

  bool watching() const { return inotify_ >= 0 && dir_ >= 0; }
  // How many times an entry was looked at.
  int looks() const { return looks_.load(); }

  // Ends the watch; the entries seen open to others, as "name 0644".
  std::vector<std::string> stop() {
    running_ = false;
    if (thread_.joinable()) thread_.join();
    std::lock_guard lock(mutex_);
    return seen_open_;
  }

 private:
  void run() {
    alignas(inotify_event) char buffer[64 * 1024];
    while (running_ && watching()) {
      pollfd fd{inotify_, POLLIN, 0};
      if (::poll(&fd, 1, 10) <= 0) continue;
      const ssize_t n = ::read(inotify_, buffer, sizeof buffer);
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        if (event->len == 0) continue;
        struct stat st {};
        ++looks_;
        if (::fstatat(dir_, event->name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
            (st.st_mode & 077) != 0) {
          char mode[8];
          std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
          std::lock_guard lock(mutex_);
          seen_open_.push_back(std::string(event->name) + " " + mode);
        }
      }
    }
  }

  int inotify_;
  int dir_;
  std::atomic<bool> running_{true};
  std::atomic<int> looks_{0};
  std::mutex mutex_;
  std::vector<std::string> seen_open_;
  std::thread thread_;
};

}  // namespace testkit
