#pragma once

// The shape of every long piece of work: the game install, the Java runtime
// download, the self-update, and the play flow, mod sync, folder move and
// setup that follow. A job is a plain blocking function that gets a
// JobContext and returns base::Result<T>:
//
//   base::Result<Path> fetch_runtime(..., const async::JobContext& job) {
//     job.report("java", "Java 25 downloaden", received, total);
//     if (job.stop_requested())
//       return base::fail(base::ErrorKind::stopped, std::string(async::kStoppedText));
//   }
//
// Contract:
// - The job reports through `progress` (which may be absent) from whichever
//   thread does the work; a sink that a job feeds from parallel steps must be
//   thread-safe. Reports are cheap to make: a sink that forwards them to the
//   page throttles them itself.
// - The job checks `stop` between steps and inside long transfers (the
//   transfer pipeline of base/http takes the same token) and then fails with
//   the kind `stopped` (text kStoppedText), leaving no half-written file under
//   a final name.
// - The job runs on the async runtime (a task, or the blocking pool for disk
//   work); it never runs on the UI thread.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <stop_token>
#include <string_view>
#include <utility>

#include "base/result/error.h"

namespace async {

// The text a job ends with when it stopped because it was asked to.
inline constexpr std::string_view kStoppedText = "gestopt";

// How far a file of unknown length that has begun is taken to be from its
// end: this many times what it brought so far, and never less than this
// many guesses. So it takes its share of a figure slowly, and never looks
// nearly done before its end tells its length.
inline constexpr std::uint64_t kUnknownAhead = 6;

// What may still come of files of unknown length: `waiting` ones that have
// not begun bring `guess` each; `started` ones, which brought `received`
// bytes so far, kUnknownAhead times the more of that and a guess each, so
// bytes that keep coming keep counting.
inline std::uint64_t unknown_bytes_to_come(std::uint64_t waiting, std::uint64_t started,
                                           std::uint64_t received, std::uint64_t guess) {
  const std::uint64_t begun = started == 0 ? 0 : std::max(started * guess, received);
  return waiting * guess + kUnknownAhead * begun;
}

// The bytes of a step that downloads: so far, in all (0: not known), and
// the best guess of the bytes in all (equal to `total` when that is known).
struct ByteCount {
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  std::uint64_t estimate = 0;

  // Bytes still to come, as far as can be told.
  std::uint64_t to_come() const {
    const std::uint64_t all = total > 0 ? total : estimate;
    return all > done ? all - done : 0;
  }
  // One file: its announced length when there is one, else `guess` before
  // it begins, and as unknown_bytes_to_come says once it has.
  static ByteCount of_file(std::uint64_t done, std::uint64_t total, std::uint64_t guess) {
    if (total > 0) return {done, total, total};
    const bool begun = done > 0;
    return {done, 0, done + unknown_bytes_to_come(begun ? 0 : 1, begun ? 1 : 0, done, guess)};
  }
};

// Where a job reports how far it is.
class ProgressSink {
 public:
  virtual ~ProgressSink() = default;
  // `stage`: a short fixed name of the step ("libraries", "java"); `label`:
  // the text the player sees; `done` of `total` units (total 0: not known).
  virtual void report(std::string_view stage, std::string_view label, std::uint64_t done,
                      std::uint64_t total) = 0;
  // The job ended in `error`: by default the stage "error" with its text.
  virtual void report_failure(const base::Error& error) {
    report("error", "Fout: " + error.text(), 0, 0);
  }
  // A step that downloads, with its bytes. `between_files`: bytes arrived
  // while no file finished (`done` as before). By default the file count
  // alone, and nothing between files.
  virtual void report_files(std::string_view stage, std::string_view label, std::uint64_t done,
                            std::uint64_t total, ByteCount, bool between_files) {
    if (!between_files) report(stage, label, done, total);
  }
  // A later step of the job will fetch about `bytes` (0: nothing), as far
  // as is known before it begins; said again when that changes. A sink
  // that weighs the whole job by its bytes shares its figure out by these.
  // By default nothing.
  virtual void expect_bytes(std::string_view /*stage*/, std::uint64_t /*bytes*/) {}
  // The job waits for other work that holds what it needs (`true`), or goes
  // on (`false`). A sink that can show that work shows it meanwhile, so the
  // wait is never a bar that stands still. By default nothing.
  virtual void waiting(bool /*waits*/) {}
};

// A sink that calls a function.
class ProgressFunction final : public ProgressSink {
 public:
  using Function = std::function<void(std::string_view stage, std::string_view label,
                                      std::uint64_t done, std::uint64_t total)>;
  explicit ProgressFunction(Function f) : f_(std::move(f)) {}
  void report(std::string_view stage, std::string_view label, std::uint64_t done,
              std::uint64_t total) override {
    if (f_) f_(stage, label, done, total);
  }

 private:
  Function f_;
};

// What a job is given: where to report and when to stop. Cheap to copy.
struct JobContext {
  ProgressSink* progress = nullptr;
  std::stop_token stop;

  void report(std::string_view stage, std::string_view label, std::uint64_t done,
              std::uint64_t total) const {
    if (progress) progress->report(stage, label, done, total);
  }
  void report_failure(const base::Error& error) const {
    if (progress) progress->report_failure(error);
  }
  void report_files(std::string_view stage, std::string_view label, std::uint64_t done,
                    std::uint64_t total, ByteCount bytes, bool between_files = false) const {
    if (progress) progress->report_files(stage, label, done, total, bytes, between_files);
  }
  void expect_bytes(std::string_view stage, std::uint64_t bytes) const {
    if (progress) progress->expect_bytes(stage, bytes);
  }
  void waiting(bool waits) const {
    if (progress) progress->waiting(waits);
  }
  bool stop_requested() const { return stop.stop_requested(); }
};

}  // namespace async
