#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "base/async/job.h"
#include "base/async/runtime.h"
#include "base/http/transfer.h"
#include "base/result/result.h"
#include "base/text/text.h"
#include "launcher/src/install/byte_tally.h"
#include "launcher/src/install/download_steps.h"
#include "launcher/src/install/downloads.h"

// The pool that fetches one stage's files side by side.
namespace install {

namespace fs = std::filesystem;

namespace {

constexpr auto kPauseBelowFullSpeed = std::chrono::milliseconds(15);
// How often a pool reports the bytes of files on their way while none
// finishes.
constexpr auto kBytesReportEvery = std::chrono::milliseconds(250);

using Outcome = base::Result<void>;

// One pool's downloads, shared by the pool's task and its workers: workers
// that outlive a pool that gave up still find everything they read.
struct PoolWork {
  PoolWork(std::vector<DownloadItem> pending, http::Client c, fs::path b,
           const InstallOptions& options)
      : items(std::move(pending)),
        client(std::move(c)),
        base(std::move(b)),
        pace(options.pace),
        unstated_size_cap(options.unstated_size_cap),
        tally(items) {}

  const std::vector<DownloadItem> items;
  const http::Client client;
  const fs::path base;
  const std::shared_ptr<const DownloadPace> pace;
  const std::uint64_t unstated_size_cap;
  std::atomic<std::size_t> next_item{0};
  std::stop_source stop;
  ByteTally tally;

  std::mutex mutex;
  std::condition_variable cv;
  std::deque<Outcome> finished;

  void finish(Outcome outcome) {
    {
      std::lock_guard lock(mutex);
      finished.push_back(std::move(outcome));
    }
    cv.notify_one();
  }
  // The next finished download's outcome; none when none finished within
  // `limit`.
  std::optional<Outcome> next_within(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex);
    if (!cv.wait_for(lock, limit, [this] { return !finished.empty(); })) return std::nullopt;
    Outcome out = std::move(finished.front());
    finished.pop_front();
    return out;
  }
};

// The temporary file of a download that fails goes with its sink.
Outcome download_one(PoolWork& work, std::size_t index, std::stop_token stop) {
  const DownloadItem& item = work.items[index];
  http::FileSink sink(item.dest);
  if (auto opened = sink.open(); !opened) return opened;
  // A reply may announce more than the download may bring: it counts as its cap.
  const std::uint64_t cap = item.size.value_or(work.unstated_size_cap);
  const http::TransferProgress count = [&work, index, cap](std::uint64_t received,
                                                           std::uint64_t announced) {
    work.tally.progress(index, received, std::min(announced, cap));
  };
  auto fetched = download_verified_to(work.client, item.url, work.base, item.expected_sha1, cap,
                                      sink, std::move(stop), count);
  if (!fetched)
    return std::unexpected(fetched.error().with_text(
        base::replace_all(fetched.error().text(), "{dest}", item.dest.path().string())));
  // A pool that gave up meanwhile must not see files appear afterwards.
  if (stop.stop_requested())
    return base::fail(base::ErrorKind::stopped, std::string(http::kStoppedText));
  return sink.commit();
}

// One of the pool's parallel slots: downloads the next item in list order
// until none is left or the pool stops, and reports each one as it ends. The
// next file starts on the same thread straight away, without a round trip
// through the pool's task. A worker that the runtime drops without running
// reports that once, so the pool never waits for downloads that are gone.
class Worker {
 public:
  explicit Worker(std::shared_ptr<PoolWork> work) : work_(std::move(work)) {}
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;
  ~Worker() {
    if (!ran_)
      work_->finish(base::fail(base::ErrorKind::stopped,
                               "Download afgebroken: de taak werd niet uitgevoerd"));
  }

  void run() {
    ran_ = true;
    PoolWork& w = *work_;
    const std::stop_token stop = w.stop.get_token();
    while (!stop.stop_requested()) {
      const std::size_t i = w.next_item.fetch_add(1, std::memory_order_relaxed);
      if (i >= w.items.size()) return;
      Outcome outcome;
      try {
        outcome = download_one(w, i, stop);
        if (outcome) w.tally.finished(i);
      } catch (...) {
        outcome = base::fail(exception_error(std::current_exception()));
      }
      if (outcome && w.pace->files() < kFullSpeed)
        std::this_thread::sleep_for(kPauseBelowFullSpeed);
      w.finish(std::move(outcome));
    }
  }

 private:
  std::shared_ptr<PoolWork> work_;
  bool ran_ = false;
};

void start_worker(async::Runtime& runtime, const std::shared_ptr<PoolWork>& work) {
  auto worker = std::make_shared<Worker>(work);
  runtime.spawn_blocking([worker] { worker->run(); });
}

}  // namespace

base::Result<void> fetch_items(std::vector<DownloadItem> pending, const http::Client& client,
                               const fs::path& base, const InstallOptions& options,
                               const async::JobContext& job,
                               const std::optional<StageLabel>& stage) {
  const std::uint64_t total = pending.size();
  const auto work = std::make_shared<PoolWork>(std::move(pending), client, base, options);
  auto report = [&](std::uint64_t done, bool between_files = false) {
    if (!stage) return;
    job.report_files(events::stage_name(stage->stage), stage->label, done, total,
                     work->tally.count(), between_files);
  };
  const std::stop_token& stop = job.stop;
  report(0);
  if (total == 0) return {};

  if (stop.stop_requested())
    return base::fail(base::ErrorKind::stopped, std::string(async::kStoppedText));
  const std::size_t limit = std::max<std::uint32_t>(1, options.pace->files());
  const std::size_t workers = std::min<std::size_t>(limit, work->items.size());
  // A stop of the job ends the pool as a failed download would.
  const std::stop_callback on_stop(stop, [work] {
    work->finish(base::fail(base::ErrorKind::stopped, std::string(async::kStoppedText)));
  });
  for (std::size_t k = 0; k < workers; ++k) start_worker(options.runtime, work);
  Outcome result;
  async::block_in_place([&] {
    std::uint64_t bytes_reported = 0;
    for (std::uint64_t done = 0; done < total;) {
      auto next = work->next_within(kBytesReportEvery);
      if (!next) {
        // A large file on its way: its bytes, while no file finishes.
        if (const std::uint64_t bytes = work->tally.received(); bytes != bytes_reported) {
          bytes_reported = bytes;
          report(done, true);
        }
        continue;
      }
      Outcome finished = std::move(*next);
      if (!finished) {
        // Downloads still under way stop at their next piece and clean up
        // after themselves; nobody waits for them.
        work->stop.request_stop();
        result = std::move(finished);
        return;
      }
      bytes_reported = work->tally.received();
      report(++done);
    }
  });
  return result;
}

}  // namespace install
