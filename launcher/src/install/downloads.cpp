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
#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

#include "base/async/job.h"
#include "base/async/runtime.h"
#include "base/crypto/crypto.h"
#include "base/files/files.h"
#include "base/files/safe_path.h"
#include "base/files/unique_fd.h"
#include "base/http/transfer.h"
#include "base/result/result.h"
#include "base/text/text.h"
#include "launcher/src/install/sources.h"

namespace install {

namespace fs = std::filesystem;

namespace {

constexpr auto kPauseBelowFullSpeed = std::chrono::milliseconds(15);
// How often a pool reports the bytes of files on their way while none
// finishes.
constexpr auto kBytesReportEvery = std::chrono::milliseconds(250);
// Files per hashing job of the current-file filter: large enough that the
// jobs for a folder of small assets do not cost more than the hashing.
constexpr std::size_t kFilterSlice = 64;
constexpr std::size_t kMaxFilterJobs = 8;
constexpr std::size_t kHashChunk = 64 * 1024;

base::Error exception_error(std::exception_ptr error) {
  try {
    std::rethrow_exception(std::move(error));
  } catch (const std::system_error& e) {
    return base::io_error(e.code());  // the system's report in players' words
  } catch (const std::exception& e) {
    return base::Error(base::ErrorKind::other, e.what());
  } catch (...) {
    return base::Error(base::ErrorKind::other, "onbekende fout in een achtergrondtaak");
  }
}

using Outcome = base::Result<void>;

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
  explicit ByteTally(const std::vector<DownloadItem>& items) : files_(items.size()) {
    for (std::size_t i = 0; i < items.size(); ++i) {
      files_[i].stated = items[i].size;
      apply(files_[i], true);
    }
  }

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
  // file of unknown length counts as one of the known ones' mean size.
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
                 async::unknown_bytes_to_come(sums_.unknown_files, sums_.unknown_received, guess);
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
      put(sums_.unknown_received, f.received);
    }
  }

  mutable std::mutex mutex_;
  std::vector<File> files_;
  Sums sums_;
};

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

// A failed delivery as a failure of its kind: the sink's own failure, a
// refused check (the server sent other bytes than announced), or a stop.
// Bytes refused (by the check, or past the size cap) are the game files'.
base::Error delivery_error(http::TransferError e, const http::CappedSink& sink) {
  using Kind = http::TransferError::Kind;
  switch (e.kind) {
    case Kind::Sink:
      if (!sink.failure()) return base::Error(base::ErrorKind::other, std::move(e.text));
      if (sink.failure()->kind() == base::ErrorKind::server)
        return game_files_fault(std::move(e.text));
      return sink.failure()->with_text(std::move(e.text));
    case Kind::Validator:
      return game_files_fault(std::move(e.text));
    case Kind::Stopped:
      return base::Error(base::ErrorKind::stopped, std::move(e.text));
    case Kind::Request:
    case Kind::Status:
      break;
  }
  if (e.http) return base::Error(*e.http).with_text(std::move(e.text));
  return base::Error(base::ErrorKind::offline, std::move(e.text));
}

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

// Runs job(0) .. job(count - 1) on the blocking pool and waits for all of
// them (they may hold references into the caller's frame). The text of the
// first job that threw, if any.
std::optional<base::Error> run_jobs(async::Runtime& runtime, std::size_t count,
                                    const std::function<void(std::size_t)>& job) {
  std::vector<std::future<void>> futures;
  futures.reserve(count);
  for (std::size_t j = 0; j < count; ++j)
    futures.push_back(runtime.run_blocking([&job, j] { job(j); }));
  std::optional<base::Error> failure;
  for (auto& f : futures) {
    try {
      async::wait(f);
    } catch (...) {
      if (!failure) failure = exception_error(std::current_exception());
    }
  }
  return failure;
}

// The status of a destination, a link at its name followed (none on the way
// to it); none when it is no regular file.
std::optional<struct stat> regular_status(const base::PathBelow& dest) {
  auto dir = base::open_parent(dest);
  struct stat st {};
  if (!dir || ::fstatat(dir->get(), dest.name().c_str(), &st, 0) != 0 || !S_ISREG(st.st_mode))
    return std::nullopt;
  return st;
}

// Opens a destination for reading, still a regular file when it is open (a
// FIFO put there meanwhile neither blocks the open nor gets read). Invalid,
// with errno set (EINVAL for another kind of entry), otherwise.
base::UniqueFd open_regular(const base::PathBelow& dest, struct stat* status = nullptr) {
  auto dir = base::open_parent(dest);
  if (!dir) {
    errno = dir.error().kind() == base::ErrorKind::not_found ? ENOENT : EINVAL;
    return {};
  }
  base::UniqueFd fd(::openat(dir->get(), dest.name().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  struct stat st {};
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0) return {};
  if (!S_ISREG(st.st_mode)) {
    errno = EINVAL;
    return {};
  }
  if (status) *status = st;
  return fd;
}

bool hashed_file_current(const base::PathBelow& dest, std::string_view expected_sha1) {
  const base::UniqueFd fd = open_regular(dest);
  return fd.valid() && has_sha1(fd.get(), expected_sha1);
}

// The items whose file is not in place yet, in the given order. First every
// destination's status (in slices), then the hashing of the regular files
// that expect a hash: largest first, each job taking the next file, so one
// big file (the client jar) does not start last and keep the pass waiting
// alone.
base::Result<void> keep_not_current(async::Runtime& runtime, std::vector<DownloadItem>& items) {
  enum : char { kNotCurrent, kCurrent, kToHash };
  std::vector<char> state(items.size(), kNotCurrent);
  std::vector<std::uint64_t> sizes(items.size(), 0);
  const std::size_t slices =
      std::clamp<std::size_t>((items.size() + kFilterSlice - 1) / kFilterSlice, 1, kMaxFilterJobs);
  const std::size_t slice = (items.size() + slices - 1) / slices;
  auto failure = run_jobs(runtime, slices, [&](std::size_t job) {
    const std::size_t end = std::min(items.size(), (job + 1) * slice);
    for (std::size_t i = job * slice; i < end; ++i) {
      const auto st = regular_status(items[i].dest);
      if (!st) continue;
      state[i] = items[i].expected_sha1 ? kToHash : kCurrent;
      sizes[i] = static_cast<std::uint64_t>(st->st_size);
    }
  });
  if (failure) return base::fail(std::move(*failure));

  std::vector<std::size_t> to_hash;
  for (std::size_t i = 0; i < items.size(); ++i)
    if (state[i] == kToHash) to_hash.push_back(i);
  std::ranges::stable_sort(to_hash, std::ranges::greater{},
                           [&sizes](std::size_t i) { return sizes[i]; });
  std::atomic<std::size_t> next{0};
  failure = run_jobs(runtime, std::min(to_hash.size(), kMaxFilterJobs), [&](std::size_t) {
    for (std::size_t k; (k = next.fetch_add(1, std::memory_order_relaxed)) < to_hash.size();) {
      const DownloadItem& item = items[to_hash[k]];
      state[to_hash[k]] =
          hashed_file_current(item.dest, *item.expected_sha1) ? kCurrent : kNotCurrent;
    }
  });
  if (failure) return base::fail(std::move(*failure));

  std::size_t kept = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (state[i] == kCurrent) continue;
    if (kept != i) items[kept] = std::move(items[i]);
    ++kept;
  }
  items.erase(items.begin() + static_cast<std::ptrdiff_t>(kept), items.end());
  return {};
}

// Temporary files of downloads that a crash cut off: ours by their name, and
// old enough that no download of a running launcher still writes them.
void remove_stale_part_files(const std::vector<DownloadItem>& items) {
  constexpr auto kStaleAfter = std::chrono::hours(24);
  std::set<base::PathBelow> folders;
  for (const auto& item : items) folders.insert(item.dest.parent());
  for (const auto& folder : folders)
    base::remove_stale_files(folder, http::FileSink::is_part_file_name, kStaleAfter);
}

}  // namespace

bool has_sha1(int fd, std::string_view expected_sha1) {
  crypto::Hasher hasher(crypto::HashAlgorithm::Sha1);
  const auto buffer = std::make_unique_for_overwrite<char[]>(kHashChunk);
  for (;;) {
    const ssize_t n = ::read(fd, buffer.get(), kHashChunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) break;
    hasher.update(std::string_view(buffer.get(), static_cast<std::size_t>(n)));
  }
  return hashes_equal(hasher.finish_hex(), expected_sha1);
}

bool hashes_equal(std::string_view a, std::string_view b) {
  return base::equals_ignore_ascii_case(a, b);
}

bool is_file_current(const DownloadItem& item) {
  if (!regular_status(item.dest)) return false;
  return !item.expected_sha1 || hashed_file_current(item.dest, *item.expected_sha1);
}

std::string sha1_mismatch_text(std::string_view expected, std::string_view actual) {
  return "SHA1 klopt niet voor {dest} (verwacht " + std::string(expected) + ", kreeg " +
         std::string(actual) + ")";
}

std::string size_cap_text(std::uint64_t max_bytes) {
  return "Download geweigerd: {dest} is groter dan " + std::to_string(max_bytes) + " bytes";
}

std::string cache_busting_address(std::string_view url, std::string_view expected_sha1) {
  std::string out(url);
  out += url.find('?') == std::string_view::npos ? "?" : "&";
  out += "v=";
  out += expected_sha1;
  return out;
}

base::Result<void> download_verified_to(const http::Client& client, std::string_view url,
                                        const fs::path& base,
                                        const std::optional<std::string>& expected_sha1,
                                        std::uint64_t max_bytes, http::Sink& target,
                                        std::stop_token stop, http::TransferProgress progress) {
  constexpr int kAttempts = 3;
  const bool http_source = is_http_source(url);
  http::Headers no_cache;
  no_cache.add("Cache-Control", "no-cache");
  no_cache.add("Pragma", "no-cache");

  std::optional<http::HashValidator> sha1;
  http::TransferOptions options;
  options.stop = std::move(stop);
  options.progress = std::move(progress);
  options.pace = http::ProgressPace::every_chunk;
  if (expected_sha1) {
    options.validators.push_back(
        &sha1.emplace(crypto::HashAlgorithm::Sha1, *expected_sha1, sha1_mismatch_text));
  }
  http::CappedSink sink(target, max_bytes, size_cap_text(max_bytes));
  http::Delivery delivery(sink, options);

  std::optional<base::Error> last_failure;
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    if (auto fresh = delivery.restart(); !fresh)
      return base::fail(delivery_error(std::move(fresh.error()), sink));
    bool refused = false;
    const ChunkSink feed = [&](std::string_view chunk) {
      if (delivery.accept(chunk)) return true;
      refused = true;
      return false;
    };
    // Only a mismatch on an http source comes back for another attempt, and
    // that one must get past every cache on the way.
    // Game files may be large: no total limit, but a trickle still ends.
    const http::Client files = client.without_total_limit();
    const LengthSink announced = [&delivery](std::uint64_t length) { delivery.set_total(length); };
    auto got = attempt == 1
                   ? stream_source(files, url, base, feed, base::Service::game_files,
                                   base::Area::none, announced)
                   : stream_http(files, cache_busting_address(url, *expected_sha1), no_cache, feed,
                                 base::Service::game_files, base::Area::none, announced);
    if (!got)
      return base::fail(refused ? delivery_error(delivery.failure(), sink)
                                : std::move(got.error()));
    auto checked = delivery.finish();
    if (checked) return {};
    const bool mismatch = checked.error().kind == http::TransferError::Kind::Validator;
    last_failure = delivery_error(std::move(checked.error()), sink);
    if (!mismatch || !http_source) break;
  }
  return base::fail(std::move(*last_failure));
}

base::Result<std::string> download_verified(const http::Client& client, std::string_view url,
                                            const fs::path& base,
                                            const std::optional<std::string>& expected_sha1) {
  http::MemorySink sink;  // capped by itself
  auto done = download_verified_to(client, url, base, expected_sha1,
                                   std::numeric_limits<std::uint64_t>::max(), sink);
  if (!done) return base::fail(std::move(done));
  return sink.take();
}

namespace {

// Steps 1 and 2 of a pool before its filter: the path check, then the clean-up.
base::Result<void> prepare_pool(const std::vector<DownloadItem>& items) {
  for (const auto& item : items) {
    if (const std::string dest = item.dest.path().string(); base::has_parent_step(dest))
      return base::fail(game_files_fault(base::unsafe_path_text(dest)));
  }
  remove_stale_part_files(items);
  return {};
}

// The bytes of a regular file of at most `max_bytes`; the os error text
// otherwise (a larger file is not read at all).
base::Result<std::string> read_capped(const base::PathBelow& path, std::size_t max_bytes) {
  struct stat st {};
  const base::UniqueFd fd = open_regular(path, &st);
  if (!fd.valid()) return std::unexpected(base::os_error(errno));
  if (static_cast<std::uint64_t>(st.st_size) > max_bytes)
    return std::unexpected(base::os_error(EFBIG));
  std::string bytes;
  if (int err = base::read_to_end(fd.get(), bytes, max_bytes); err != 0)
    return std::unexpected(base::os_error(err));
  return bytes;
}

// The bytes of a current file of at most `max_bytes`; none when it is not
// current, not readable or larger.
std::optional<std::string> current_bytes(const DownloadItem& item, std::size_t max_bytes) {
  auto bytes = read_capped(item.dest, max_bytes);
  if (!bytes) return std::nullopt;
  if (item.expected_sha1 && !hashes_equal(crypto::sha1_hex(*bytes), *item.expected_sha1))
    return std::nullopt;
  return std::move(*bytes);
}

}  // namespace

base::Result<std::vector<DownloadItem>> items_to_fetch(std::vector<DownloadItem> items,
                                                       async::Runtime& runtime) {
  if (auto ok = prepare_pool(items); !ok) return base::fail(std::move(ok));
  if (auto ok = keep_not_current(runtime, items); !ok) return base::fail(std::move(ok));
  return items;
}

base::Result<void> fetch_items(std::vector<DownloadItem> pending, const http::Client& client,
                               const fs::path& base, const InstallOptions& options,
                               const async::JobContext& job, const std::optional<Stage>& stage) {
  const std::uint64_t total = pending.size();
  const auto work = std::make_shared<PoolWork>(std::move(pending), client, base, options);
  auto report = [&](std::uint64_t done, bool between_files = false) {
    if (!stage) return;
    job.report_files(stage->stage, stage->label, done, total, work->tally.count(), between_files);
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

async::ByteCount planned_bytes(const std::vector<DownloadItem>& items) {
  return ByteTally(items).count();
}

base::Result<void> download_items(std::vector<DownloadItem> items, const http::Client& client,
                                  const fs::path& base, const InstallOptions& options,
                                  const async::JobContext& job, const std::optional<Stage>& stage) {
  auto pending = items_to_fetch(std::move(items), options.runtime);
  if (!pending) return base::fail(std::move(pending));
  return fetch_items(std::move(*pending), client, base, options, job, stage);
}

base::Result<std::string> download_item_bytes(DownloadItem item, const http::Client& client,
                                              const fs::path& base, const InstallOptions& options,
                                              std::size_t max_bytes, const async::JobContext& job) {
  item.size = std::min<std::uint64_t>(item.size.value_or(max_bytes), max_bytes);
  std::vector<DownloadItem> items{item};
  if (auto ok = prepare_pool(items); !ok) return base::fail(std::move(ok));
  if (auto bytes = current_bytes(item, max_bytes)) return std::move(*bytes);
  // Its one file is not worth a progress report.
  const async::JobContext quiet{nullptr, job.stop};
  if (auto ok = fetch_items(std::move(items), client, base, options, quiet, std::nullopt); !ok)
    return base::fail(std::move(ok));
  auto bytes = read_capped(item.dest, max_bytes);
  if (!bytes) return base::fail(bytes.error().with_lead(item.dest.path().string() + ": "));
  return bytes;
}

}  // namespace install
