#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "base/async/job.h"
#include "launcher/src/install/downloads.h"

namespace install {

// What a file that states no size and whose reply announces none is taken
// to bring, while no file of the pool tells better.
constexpr std::uint64_t kUnknownFileGuess = std::uint64_t{1} << 20;

// The bytes of one pool's downloads: what each file brought so far (an
// attempt that starts again takes its bytes back) and how long it is, as far
// as is known: its stated size, else the length its reply announced, else,
// once it is in, what it brought. Kept as running sums, so a pool of many
// thousand files is counted as cheaply as one.
class ByteTally {
 public:
  explicit ByteTally(const std::vector<DownloadItem>& items);

  // File `i` has brought `received` bytes of this attempt; its reply
  // announced `announced` (0: nothing).
  void progress(std::size_t i, std::uint64_t received, std::uint64_t announced) {
    std::lock_guard lock(mutex_);
    apply(files_[i], false);
    files_[i].received = received;
    files_[i].announced = announced;
    apply(files_[i], true);
  }
  void finished(std::size_t i) {
    std::lock_guard lock(mutex_);
    apply(files_[i], false);
    files_[i].finished = true;
    apply(files_[i], true);
  }

  // The bytes in all are known once every file's length is; until then a
  // file of unknown length counts as one of the known ones' mean size, and
  // one under way as far longer than what it brought (unknown_bytes_to_come).
  async::ByteCount count() const {
    std::lock_guard lock(mutex_);
    async::ByteCount c{.done = sums_.received};
    const std::uint64_t known_to_come =
        sums_.known > sums_.known_received ? sums_.known - sums_.known_received : 0;
    if (sums_.unknown_files == 0) {
      c.total = sums_.known;
      c.estimate = c.done + known_to_come;
      return c;
    }
    const std::uint64_t guess = sums_.known_files > 0 && sums_.known > 0
                                    ? sums_.known / sums_.known_files
                                    : kUnknownFileGuess;
    c.estimate = c.done + known_to_come +
                 async::unknown_bytes_to_come(sums_.unknown_files - sums_.unknown_begun,
                                              sums_.unknown_begun, sums_.unknown_received, guess);
    return c;
  }
  std::uint64_t received() const {
    std::lock_guard lock(mutex_);
    return sums_.received;
  }

 private:
  struct File {
    std::optional<std::uint64_t> stated;
    std::uint64_t received = 0;
    std::uint64_t announced = 0;
    bool finished = false;
  };
  struct Sums {
    std::uint64_t received = 0;
    std::uint64_t known = 0;  // lengths of the files whose length is known
    std::uint64_t known_received = 0;
    std::uint64_t known_files = 0;
    std::uint64_t unknown_files = 0;
    std::uint64_t unknown_begun = 0;  // of those, the ones that brought bytes
    std::uint64_t unknown_received = 0;
  };

  // Adds a file's share to the sums, or takes it out again.
  void apply(const File& f, bool add) {
    const auto put = [add](std::uint64_t& sum, std::uint64_t value) {
      sum = add ? sum + value : sum - value;
    };
    std::optional<std::uint64_t> length = f.stated;
    if (!length && f.announced > 0) length = f.announced;
    if (!length && f.finished) length = f.received;
    put(sums_.received, f.received);
    if (length) {
      put(sums_.known, *length);
      put(sums_.known_received, std::min(f.received, *length));
      put(sums_.known_files, 1);
    } else {
      put(sums_.unknown_files, 1);
      if (f.received > 0) put(sums_.unknown_begun, 1);
      put(sums_.unknown_received, f.received);
    }
  }

  mutable std::mutex mutex_;
  std::vector<File> files_;
  Sums sums_;
};

}  // namespace install
