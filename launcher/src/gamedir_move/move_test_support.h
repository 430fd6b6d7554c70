#pragma once

// Helpers of the game-folder tests: a stand-in game process, a folder on
// another file system, and the launcher log.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "launcher/src/game/game_processes.h"
#include "launcher/src/paths/paths.h"
#include "testing/eventually.h"
#include "testing/fake_game_process.h"
#include "testing/temp_env.h"

namespace gamedir_move::test_support {

namespace fs = std::filesystem;

// A stand-in game whose command line gives `folder` as its --gameDir, the
// way a running game names its folder. Ended when it goes.
class FakeGame {
 public:
  FakeGame(const fs::path& scratch, const fs::path& folder) : process_(scratch, folder) {
    seen_ = process_.started() &&
            testkit::eventually([&] { return game::count_game_processes(folder) != 0; });
  }

  // Started and seen by the process count.
  bool running() const { return seen_; }

 private:
  testkit::FakeGameProcess process_;
  bool seen_ = false;
};

// A fresh folder under /dev/shm, removed when it goes. `other_device` tells
// whether it lies on another file system than `here`.
class ShmFolder {
 public:
  ShmFolder() {
    std::string tmpl = "/dev/shm/tm-gamedir-XXXXXX";
    if (::mkdtemp(tmpl.data())) path_ = tmpl;
  }
  ~ShmFolder() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  ShmFolder(const ShmFolder&) = delete;
  ShmFolder& operator=(const ShmFolder&) = delete;

  const fs::path& path() const { return path_; }
  bool other_device(const fs::path& here) const {
    struct stat a {
    }, b{};
    return !path_.empty() && ::stat(path_.c_str(), &a) == 0 && ::stat(here.c_str(), &b) == 0 &&
           a.st_dev != b.st_dev;
  }

 private:
  fs::path path_;
};

// An entry the folder copy cannot take, to make a copy fail half-way: a
// device file where we may make one, otherwise a file we may not read.
inline bool make_uncopyable(const fs::path& at) {
  if (::geteuid() == 0) return ::mknod(at.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
  testkit::write_text(at, "x");
  std::error_code ec;
  fs::permissions(at, fs::perms::none, ec);
  return !ec;
}

inline std::string launcher_log() {
  return testkit::read_text(paths::app_data_dir() / "logs" / "launcher.log");
}

inline ino_t inode_of(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}

}  // namespace gamedir_move::test_support
