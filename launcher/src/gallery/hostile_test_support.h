#pragma once

// Pieces of the gallery tests that plant what another program or person may
// put in a gallery folder: links to the player's files outside, dangling
// links, FIFOs and links to an endless device; and a thread that swaps a
// gallery file (and a gallery folder) for a link while commands run.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/crypto/crypto.h"
#include "testing/eventually.h"
#include "testing/temp_env.h"

namespace gallery::test_support {

namespace fs = std::filesystem;

// The player's files outside the game folder; no gallery command may change,
// remove or hand out any of them.
struct Canaries {
  fs::path folder;
  std::map<std::string, std::string> files = {{"x.png", "kanarie x"},
                                              {"geheim.png", "kanarie geheim"},
                                              {"film.mp4.png", "kanarie voorbeeld"}};

  explicit Canaries(fs::path where) : folder(std::move(where)) {
    for (const auto& [name, text] : files) testkit::write_text(folder / name, text);
  }
  void expect_unchanged() const {
    for (const auto& [name, text] : files) {
      EXPECT_EQ(testkit::read_text(folder / name), text) << name;
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()),
              static_cast<std::ptrdiff_t>(files.size()));
  }
  // Whether bytes (or a data URL) hold a canary's content.
  bool seen_in(std::string_view bytes) const {
    for (const auto& [name, text] : files) {
      if (bytes.find(text) != std::string_view::npos ||
          bytes.find(crypto::base64_encode(text)) != std::string_view::npos) {
        return true;
      }
    }
    return false;
  }
};

// Plants the hostile entries in `folder`; returns the FIFOs made.
inline std::vector<fs::path> plant_hostile(const fs::path& folder, const Canaries& canaries) {
  fs::create_directories(folder);
  fs::create_symlink(canaries.folder / "geheim.png", folder / "uit.png");
  fs::create_symlink(canaries.folder / "nieuw.png", folder / "weg.png");
  fs::create_symlink("/dev/zero", folder / "nul.png");
  fs::create_directory_symlink(canaries.folder, folder / "map.png");
  EXPECT_EQ(::mkfifo((folder / "pijp.png").c_str(), 0600), 0);
  return {folder / "pijp.png"};
}

inline const std::vector<std::string> kHostileNames = {"uit.png", "weg.png", "nul.png", "map.png",
                                                       "pijp.png"};

// Should a command wait on a FIFO, after a while a writer comes and goes so
// the wait ends and the test can fail instead of hanging.
class FifoRelease {
 public:
  explicit FifoRelease(std::vector<fs::path> fifos) : fifos_(std::move(fifos)) {
    thread_ = std::thread([this] {
      while (!testkit::eventually([this] { return done_.load(); })) {
        needed_ = true;
        for (const fs::path& fifo : fifos_) {
          const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
          if (fd >= 0) ::close(fd);
        }
      }
    });
  }
  ~FifoRelease() {
    done_ = true;
    thread_.join();
  }
  FifoRelease(const FifoRelease&) = delete;
  FifoRelease& operator=(const FifoRelease&) = delete;

  // True when some command waited on a FIFO until it was released.
  bool needed() const { return needed_; }

 private:
  std::vector<fs::path> fifos_;
  std::atomic<bool> done_ = false;
  std::atomic<bool> needed_ = false;
  std::thread thread_;
};

// Swaps, until it goes (and at most a million times): the gallery folder
// `folder` with a link to the canary folder, and inside the real folder the
// file x.png with a link to a canary. Whatever a check found is soon
// something else. x.png, when a command deleted it, comes back.
class Swapper {
 public:
  Swapper(fs::path folder, const Canaries& canaries)
      : folder_(std::move(folder)), alias_(folder_.string() + "-elders") {
    fs::create_directories(folder_);
    testkit::write_text(folder_ / "x.png", "echt");
    fs::create_symlink(canaries.folder / "geheim.png", folder_ / "x.lnk");
    fs::create_directory_symlink(canaries.folder, alias_);
    const fs::path canary = canaries.folder / "geheim.png";
    thread_ = std::thread([this, canary] {
      bool real_at_folder = true;
      for (int i = 0; i < 1'000'000 && !stop_; ++i) {
        const fs::path real = real_at_folder ? folder_ : alias_;
        struct stat st {};
        if (::lstat((real / "x.png").c_str(), &st) != 0) {
          testkit::write_text(real / "x.tmp", "echt");
          fs::rename(real / "x.tmp", real / "x.png");
        }
        if (::lstat((real / "x.lnk").c_str(), &st) != 0) fs::create_symlink(canary, real / "x.lnk");
        (void)::renameat2(AT_FDCWD, (real / "x.png").c_str(), AT_FDCWD, (real / "x.lnk").c_str(),
                          RENAME_EXCHANGE);
        if (::renameat2(AT_FDCWD, folder_.c_str(), AT_FDCWD, alias_.c_str(), RENAME_EXCHANGE) ==
            0) {
          real_at_folder = !real_at_folder;
        }
      }
      rounds_done_ = true;
    });
  }
  ~Swapper() {
    stop_ = true;
    thread_.join();
  }
  Swapper(const Swapper&) = delete;
  Swapper& operator=(const Swapper&) = delete;

  // Whether it has stopped swapping on its own.
  bool done() const { return rounds_done_; }

 private:
  fs::path folder_;
  fs::path alias_;
  std::atomic<bool> stop_ = false;
  std::atomic<bool> rounds_done_ = false;
  std::thread thread_;
};

}  // namespace gallery::test_support
