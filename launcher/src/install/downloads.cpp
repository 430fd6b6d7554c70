#include "launcher/src/install/downloads.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

#include "base/async/job.h"
#include "base/async/runtime.h"
#include "base/crypto/crypto.h"
#include "base/files/files.h"
#include "base/files/safe_path.h"
#include "base/http/transfer.h"
#include "base/text/text.h"
#include "launcher/src/install/sources.h"

namespace install {

namespace fs = std::filesystem;

namespace {

std::atomic<std::uint32_t> g_parallelism{8};

constexpr std::uint32_t kFullSpeed = 8;
constexpr auto kPauseBelowFullSpeed = std::chrono::milliseconds(15);
// Files per hashing job of the current-file filter: large enough that the
// jobs for a folder of small assets do not cost more than the hashing.
constexpr std::size_t kFilterSlice = 64;
constexpr std::size_t kMaxFilterJobs = 8;

std::string exception_text(std::exception_ptr error) {
  try {
    std::rethrow_exception(std::move(error));
  } catch (const std::system_error& e) {
    return base::io_error_text(e.code());  // the system's report in players' words
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "onbekende fout in een achtergrondtaak";
  }
}

using Outcome = std::expected<void, std::string>;

// The shared end of one pool: finished downloads queue here for the task
// that runs the pool.
struct PoolState {
  std::mutex mutex;
  std::condition_variable cv;
  std::deque<Outcome> finished;
  std::stop_source stop;

  void finish(Outcome outcome) {
    {
      std::lock_guard lock(mutex);
      finished.push_back(std::move(outcome));
    }
    cv.notify_one();
  }
  Outcome next() {
    std::unique_lock lock(mutex);
    cv.wait(lock, [this] { return !finished.empty(); });
    Outcome out = std::move(finished.front());
    finished.pop_front();
    return out;
  }
};

// Reports exactly once per download, also when the runtime drops the job
// without running it, so the pool never waits for a download that is gone.
struct Ticket {
  explicit Ticket(std::shared_ptr<PoolState> p) : pool(std::move(p)) {}
  Ticket(const Ticket&) = delete;
  Ticket& operator=(const Ticket&) = delete;
  std::shared_ptr<PoolState> pool;
  bool reported = false;
  ~Ticket() {
    if (!reported)
      pool->finish(
          std::unexpected(std::string("Download afgebroken: de taak werd niet uitgevoerd")));
  }
  void report(Outcome outcome) {
    reported = true;
    pool->finish(std::move(outcome));
  }
};

Outcome download_one(const http::Client& client, const fs::path& base, const DownloadItem& item,
                     std::stop_token stop) {
  http::FileSink sink(item.dest);
  if (auto opened = sink.open(); !opened) return opened;
  auto fetched = download_verified_to(client, item.url, base, item.expected_sha1, sink, stop);
  if (!fetched)
    return std::unexpected(
        base::replace_all(std::move(fetched.error()), "{dest}", item.dest.string()));
  // A pool that gave up meanwhile must not see files appear afterwards.
  if (stop.stop_requested()) return std::unexpected(std::string(http::kStoppedText));
  return sink.commit();
}

void start_download(const std::shared_ptr<PoolState>& pool, const http::Client& client,
                    const fs::path& base, const DownloadItem& item) {
  auto ticket = std::make_shared<Ticket>(pool);
  async::Runtime::shared().spawn_blocking([ticket, client, base, item] {
    Outcome outcome;
    try {
      outcome = download_one(client, base, item, ticket->pool->stop.get_token());
    } catch (...) {
      outcome = std::unexpected(exception_text(std::current_exception()));
    }
    if (outcome && download_parallelism() < kFullSpeed)
      std::this_thread::sleep_for(kPauseBelowFullSpeed);
    ticket->report(std::move(outcome));
  });
}

// The items whose file is not in place yet, in the given order.
std::expected<std::vector<DownloadItem>, std::string> keep_not_current(
    const std::vector<DownloadItem>& items) {
  const std::size_t jobs =
      std::clamp<std::size_t>((items.size() + kFilterSlice - 1) / kFilterSlice, 1, kMaxFilterJobs);
  const std::size_t slice = (items.size() + jobs - 1) / jobs;
  std::vector<std::future<std::vector<char>>> futures;
  for (std::size_t start = 0; start < items.size(); start += slice) {
    const std::size_t end = std::min(items.size(), start + slice);
    futures.push_back(async::Runtime::shared().run_blocking([&items, start, end] {
      std::vector<char> current;
      current.reserve(end - start);
      for (std::size_t i = start; i < end; ++i)
        current.push_back(is_file_current(items[i]) ? 1 : 0);
      return current;
    }));
  }
  // Every job is awaited before anything returns: they read `items`.
  std::vector<char> current;
  std::optional<std::string> failure;
  for (auto& f : futures) {
    try {
      auto part = async::wait(f);
      current.insert(current.end(), part.begin(), part.end());
    } catch (...) {
      if (!failure) failure = exception_text(std::current_exception());
    }
  }
  if (failure) return std::unexpected(std::move(*failure));
  std::vector<DownloadItem> kept;
  for (std::size_t i = 0; i < items.size(); ++i)
    if (!current[i]) kept.push_back(items[i]);
  return kept;
}

// Temporary files of downloads that a crash cut off: ours by their name, and
// old enough that no download of a running launcher still writes them.
void remove_stale_part_files(const std::vector<DownloadItem>& items) {
  constexpr auto kStaleAfter = std::chrono::hours(24);
  std::set<fs::path> folders;
  for (const auto& item : items) folders.insert(item.dest.parent_path());
  for (const auto& folder : folders)
    base::remove_stale_files(folder, http::FileSink::is_part_file_name, kStaleAfter);
}

}  // namespace

std::uint32_t download_parallelism() { return g_parallelism.load(std::memory_order_relaxed); }

void set_download_parallelism(std::uint32_t files) {
  g_parallelism.store(files, std::memory_order_relaxed);
}

bool hashes_equal(std::string_view a, std::string_view b) {
  return base::equals_ignore_ascii_case(a, b);
}

bool is_file_current(const DownloadItem& item) {
  struct stat st {};
  if (::stat(item.dest.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (!item.expected_sha1) return true;
  auto digest = crypto::hash_file_hex(crypto::HashAlgorithm::Sha1, item.dest);
  return digest && hashes_equal(*digest, *item.expected_sha1);
}

std::string sha1_mismatch_text(std::string_view expected, std::string_view actual) {
  return "SHA1 klopt niet voor {dest} (verwacht " + std::string(expected) + ", kreeg " +
         std::string(actual) + ")";
}

std::string cache_busting_address(std::string_view url, std::string_view expected_sha1) {
  std::string out(url);
  out += url.find('?') == std::string_view::npos ? "?" : "&";
  out += "v=";
  out += expected_sha1;
  return out;
}

std::expected<void, std::string> download_verified_to(
    const http::Client& client, std::string_view url, const fs::path& base,
    const std::optional<std::string>& expected_sha1, http::Sink& sink, std::stop_token stop) {
  constexpr int kAttempts = 3;
  const bool http_source = is_http_source(url);
  http::Headers no_cache;
  no_cache.add("Cache-Control", "no-cache");
  no_cache.add("Pragma", "no-cache");

  std::optional<http::HashValidator> sha1;
  http::TransferOptions options;
  options.stop = std::move(stop);
  if (expected_sha1) {
    options.validators.push_back(
        &sha1.emplace(crypto::HashAlgorithm::Sha1, *expected_sha1, sha1_mismatch_text));
  }
  http::Delivery delivery(sink, options);

  std::string last_failure;
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    if (auto fresh = delivery.restart(); !fresh) return std::unexpected(fresh.error().text);
    bool refused = false;
    const ChunkSink feed = [&](std::string_view chunk) {
      if (delivery.accept(chunk)) return true;
      refused = true;
      return false;
    };
    // Only a mismatch on an http source comes back for another attempt, and
    // that one must get past every cache on the way.
    auto got = attempt == 1 ? stream_source(client, url, base, feed)
                            : stream_http(client, cache_busting_address(url, *expected_sha1),
                                          no_cache, feed);
    if (!got) return std::unexpected(refused ? delivery.failure().text : std::move(got.error()));
    auto checked = delivery.finish();
    if (checked) return {};
    if (checked.error().kind != http::TransferError::Kind::Validator)
      return std::unexpected(std::move(checked.error().text));
    last_failure = std::move(checked.error().text);
    if (!http_source) break;
  }
  return std::unexpected(std::move(last_failure));
}

std::expected<std::string, std::string> download_verified(
    const http::Client& client, std::string_view url, const fs::path& base,
    const std::optional<std::string>& expected_sha1) {
  http::MemorySink sink;
  auto done = download_verified_to(client, url, base, expected_sha1, sink);
  if (!done) return std::unexpected(std::move(done.error()));
  return sink.take();
}

std::expected<void, std::string> download_items(const std::vector<DownloadItem>& items,
                                                const http::Client& client, const fs::path& base,
                                                const std::optional<StageProgress>& progress,
                                                std::stop_token stop) {
  for (const auto& item : items) {
    if (base::has_parent_step(item.dest.string()))
      return std::unexpected(base::unsafe_path_text(item.dest.string()));
  }
  remove_stale_part_files(items);
  auto pending = keep_not_current(items);
  if (!pending) return std::unexpected(std::move(pending.error()));

  const std::uint64_t total = pending->size();
  auto report = [&progress, total](std::uint64_t done) {
    if (progress) progress->reporter.report(progress->stage, progress->label, done, total);
  };
  report(0);
  if (pending->empty()) return {};

  if (stop.stop_requested()) return std::unexpected(std::string(async::kStoppedText));
  const std::size_t limit = std::max<std::uint32_t>(1, download_parallelism());
  auto pool = std::make_shared<PoolState>();
  // A stop of the job ends the pool as a failed download would.
  const std::stop_callback on_stop(
      stop, [pool] { pool->finish(std::unexpected(std::string(async::kStoppedText))); });
  Outcome result;
  async::block_in_place([&] {
    std::size_t next = 0;
    std::size_t running = 0;
    std::uint64_t done = 0;
    for (; next < pending->size() && running < limit; ++next, ++running)
      start_download(pool, client, base, (*pending)[next]);
    while (running > 0) {
      Outcome finished = pool->next();
      --running;
      if (!finished) {
        // Downloads still under way stop at their next piece and clean up
        // after themselves; nobody waits for them.
        pool->stop.request_stop();
        result = std::move(finished);
        return;
      }
      report(++done);
      if (next < pending->size()) {
        start_download(pool, client, base, (*pending)[next++]);
        ++running;
      }
    }
  });
  return result;
}

}  // namespace install
