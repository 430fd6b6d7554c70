#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <functional>
#include <future>
#include <memory>
#include <set>
#include <system_error>
#include <utility>

#include "base/async/job.h"
#include "base/async/runtime.h"
#include "base/crypto/crypto.h"
#include "base/files/files.h"
#include "base/files/safe_path.h"
#include "base/http/transfer.h"
#include "base/text/text.h"
#include "launcher/src/install/download_steps.h"

// Which planned files are in place already, and the checks on destinations
// that the downloads share.
namespace install {

namespace {

// Files per hashing job of the current-file filter: large enough that the
// jobs for a folder of small assets do not cost more than the hashing.
constexpr std::size_t kFilterSlice = 64;
constexpr std::size_t kMaxFilterJobs = 8;
constexpr std::size_t kHashChunk = 64 * 1024;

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

bool hashed_file_current(const base::PathBelow& dest, std::string_view expected_sha1) {
  const base::UniqueFd fd = open_regular(dest);
  return fd.valid() && has_sha1(fd.get(), expected_sha1);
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

base::UniqueFd open_regular(const base::PathBelow& dest, struct stat* status) {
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

base::Result<void> prepare_pool(const std::vector<DownloadItem>& items) {
  for (const auto& item : items) {
    if (const std::string dest = item.dest.path().string(); base::has_parent_step(dest))
      return base::fail(game_files_fault(base::unsafe_path_text(dest)));
  }
  remove_stale_part_files(items);
  return {};
}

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

std::optional<std::string> current_bytes(const DownloadItem& item, std::size_t max_bytes) {
  auto bytes = read_capped(item.dest, max_bytes);
  if (!bytes) return std::nullopt;
  if (item.expected_sha1 && !hashes_equal(crypto::sha1_hex(*bytes), *item.expected_sha1))
    return std::nullopt;
  return std::move(*bytes);
}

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

base::Result<std::vector<DownloadItem>> items_to_fetch(std::vector<DownloadItem> items,
                                                       async::Runtime& runtime) {
  if (auto ok = prepare_pool(items); !ok) return base::fail(std::move(ok));
  if (auto ok = keep_not_current(runtime, items); !ok) return base::fail(std::move(ok));
  return items;
}

}  // namespace install
