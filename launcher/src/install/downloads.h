#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/async/job.h"
#include "base/files/path_below.h"
#include "base/http/http_client.h"
#include "base/http/transfer.h"
#include "base/result/result.h"
#include "launcher/src/events/progress_vocabulary.h"
#include "launcher/src/install/progress.h"

namespace async {
class Runtime;
}

// Verified downloads into the game folder: the SHA-1 is computed while the
// body arrives, the bytes go to a temporary file of their own beside the
// destination, and only a verified file is renamed into place.
namespace install {

// One planned download.
struct DownloadItem {
  std::string url;  // http(s) address, "file://" address or path
  // Destination file below the checked game folder (paths::GameDir): no
  // folder on the way to it is gone through when it is a link.
  base::PathBelow dest;
  std::optional<std::string> expected_sha1;  // hex, any letter case; none: not checked
  // The size its document states: a longer body is refused. None: the
  // pass's cap for files of unstated size.
  std::optional<std::uint64_t> size;
  bool operator==(const DownloadItem&) const = default;
};

// The most a download whose document states no size may bring: far above
// any game file, library or server pack, far below a full disk.
inline constexpr std::uint64_t kUnstatedSizeCap = std::uint64_t{1} << 30;

// Text of a download that brought more than it may; "{dest}" stays for
// download_items to fill in.
std::string size_cap_text(std::uint64_t max_bytes);

inline constexpr std::uint32_t kFullSpeed = 8;
// The background pass keeps the machine and the line light.
inline constexpr std::uint32_t kBackgroundSpeed = 3;

// How many files an install pass fetches at once. Read when a pool starts
// and after every finished file, so a pass can be sped up while it runs (a
// play that waits for the install lock puts a running background pass back
// to full speed). Below kFullSpeed every finished file is followed by a
// 15 ms pause, so background work stays light. 0 counts as 1.
class DownloadPace {
 public:
  explicit DownloadPace(std::uint32_t files = kFullSpeed) : files_(files) {}
  std::uint32_t files() const { return files_.load(std::memory_order_relaxed); }
  void set(std::uint32_t files) { files_.store(files, std::memory_order_relaxed); }

 private:
  std::atomic<std::uint32_t> files_;
};

// What an install pass fetches with: the runtime whose blocking pool hashes
// the files in place and runs the downloads, and the pass's pace (shared:
// downloads that a pool which gave up leaves running still read it).
struct InstallOptions {
  async::Runtime& runtime;
  std::shared_ptr<const DownloadPace> pace = std::make_shared<const DownloadPace>();
  // The cap of a download whose item states no size.
  std::uint64_t unstated_size_cap = kUnstatedSizeCap;
};

// Same length and equal bytes once ASCII letters are lower-cased.
bool hashes_equal(std::string_view a, std::string_view b);

// Whether the rest of the open file's bytes have the expected SHA-1 (hex,
// any letter case). A read error answers false. Blocking.
bool has_sha1(int fd, std::string_view expected_sha1);

// Whether `dest` is a regular file (a link at its name followed, none on the
// way) that, when a hash is expected, has that SHA-1. Any failure answers
// false. Blocking, no network.
bool is_file_current(const DownloadItem& item);

// Text of a hash mismatch; "{dest}" stays for download_items to fill in.
std::string sha1_mismatch_text(std::string_view expected, std::string_view actual);

// `url` with "?v=" (or "&v=" when it has a query) and the expected hash as
// given: the address of a retry that must get past caches.
std::string cache_busting_address(std::string_view url, std::string_view expected_sha1);

// Fetches `url` into `sink` and checks its SHA-1 as the bytes arrive. The
// first attempt is a plain read whose failure is returned unchanged; an http
// source with a wrong hash is tried twice more at cache_busting_address with
// "Cache-Control: no-cache" and "Pragma: no-cache"; any other source fails at
// the first mismatch. Without an expected hash the bytes are not checked. An
// attempt that brings more than `max_bytes` ends at once with
// size_cap_text; nothing past the cap reaches the sink. A stop request ends
// the transfer with "gestopt". `progress` hears each attempt's bytes as they
// arrive. The sink is not committed.
base::Result<void> download_verified_to(const http::Client& client, std::string_view url,
                                        const std::filesystem::path& base,
                                        const std::optional<std::string>& expected_sha1,
                                        std::uint64_t max_bytes, http::Sink& sink,
                                        std::stop_token stop = {},
                                        http::TransferProgress progress = {});

// The same, with the bytes in memory.
base::Result<std::string> download_verified(const http::Client& client, std::string_view url,
                                            const std::filesystem::path& base,
                                            const std::optional<std::string>& expected_sha1);

// The stage and label each report of one pool carries.
struct StageLabel {
  events::Stage stage;
  std::string label;
};

// The download pool of one install stage:
// 1. a destination with a ".." part (either separator) fails the whole list
//    with "Onveilig pad in manifest geweigerd: {dest}" before anything else;
// 2. temporary files of earlier downloads (FileSink::is_part_file_name) older than
//    a day are removed from the folders of the items (a crash leaves them);
//    items already current are dropped (hashed on the blocking pool), the
//    order kept;
// 3. reports (0, total), then downloads the rest, at most
//    the pace's files at once, in list order, and reports (done, total)
//    to the job after each finished file (only when `stage` is given), with
//    the bytes received and the bytes in all (when every item states its
//    size), and the bytes alone every 250 ms while no file finishes;
// 4. the first failure ends the pool at once (downloads still running are
//    stopped and their temporary files removed) and is returned, "{dest}"
//    replaced by the item's destination. Files already in place stay.
// Each download is capped by its item's size, else the options' cap for an
// unstated size; a download past its cap fails and leaves no file.
// Blocks the calling task until the pool ends; reports come from this task.
// The job's stop request ends the pool as a failure does, with "gestopt".
// The list is taken, not copied: a pass of many thousand assets holds one
// copy of its work at a time.
base::Result<void> download_items(std::vector<DownloadItem> items, const http::Client& client,
                                  const std::filesystem::path& base, const InstallOptions& options,
                                  const async::JobContext& job = {},
                                  const std::optional<StageLabel>& stage = {});

// Steps 1 and 2 of download_items alone: the items still to fetch, in the
// given order (the rest dropped from the list). No network; hashes on the
// runtime's blocking pool. Blocks.
base::Result<std::vector<DownloadItem>> items_to_fetch(std::vector<DownloadItem> items,
                                                       async::Runtime& runtime);

// Steps 3 and 4 of download_items, for what items_to_fetch left.
base::Result<void> fetch_items(std::vector<DownloadItem> pending, const http::Client& client,
                               const std::filesystem::path& base, const InstallOptions& options,
                               const async::JobContext& job = {},
                               const std::optional<StageLabel>& stage = {});

// The bytes `items` will bring, as a pool counts them before its first
// byte: the sizes they state, and for each that states none the mean of the
// others (1 MiB when none states one) as the estimate.
async::ByteCount planned_bytes(const std::vector<DownloadItem>& items);

// download_items for one document of at most `max_bytes` (its item's size,
// when stated, caps it further), without progress, then its bytes: a file
// already current is read once and its hash checked on those bytes, so the
// caller need not read it again. Only a regular file no larger than
// `max_bytes` counts as current; a larger one is fetched again.
base::Result<std::string> download_item_bytes(DownloadItem item, const http::Client& client,
                                              const std::filesystem::path& base,
                                              const InstallOptions& options, std::size_t max_bytes,
                                              const async::JobContext& job = {});

}  // namespace install
