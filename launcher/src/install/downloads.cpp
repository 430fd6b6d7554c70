/*
 * Streams a source through a size cap and an optional SHA-1 check into a sink, and wraps the
 * download pool for a list of files or for one document read back into memory. Chunks in
 * download_verified_to pass through one http::Delivery, restarted for each attempt, and its
 * failures become base::Error values in delivery_error. The pool calls work in a fixed order:
 * settle what is already in place, then fetch the rest.
 */
#include "launcher/src/install/downloads.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/async/job.h"
#include "base/crypto/crypto.h"
#include "base/http/transfer.h"
#include "base/result/result.h"
#include "launcher/src/install/download_steps.h"
#include "launcher/src/install/sources.h"

namespace install {

namespace fs = std::filesystem;

namespace {

// A failed delivery as a failure of its kind: the sink's own failure, a
// refused check (the server sent other bytes than announced), or a stop.
// Bytes refused (by the check, or past the size cap) are the game files'.
base::Error delivery_error(http::TransferError e, const http::CappedSink& sink) {
  using Kind = http::TransferError::Kind;
  switch (e.kind) {
    case Kind::Sink:
      if (!sink.failure()) return base::Error(base::ErrorKind::other, std::move(e.text));
      // A server kind in the sink's failure blames the bytes, not the disk. Other kinds, such as
      // disk_full, are kept and just take over the transfer's text.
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
  // An attached http error keeps its own kind; without one the failure counts as offline.
  if (e.http) return base::Error(*e.http).with_text(std::move(e.text));
  return base::Error(base::ErrorKind::offline, std::move(e.text));
}

}  // namespace

std::string sha1_mismatch_text(std::string_view expected, std::string_view actual) {
  return "SHA1 klopt niet voor {dest} (verwacht " + std::string(expected) + ", kreeg " +
         std::string(actual) + ")";
}

std::string size_cap_text(std::uint64_t max_bytes) {
  return "Download geweigerd: {dest} is groter dan " + std::to_string(max_bytes) + " bytes";
}

std::string cache_busting_address(std::string_view url, std::string_view expected_sha1) {
  std::string out(url);
  // "/a.jar?token=1" already has a query, so it becomes "/a.jar?token=1&v=<hash>"; a plain
  // "/a.jar" becomes "/a.jar?v=<hash>".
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

  // The options hold a pointer to this validator, so it is declared before the delivery and
  // outlives it.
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
    // Needed before the first attempt as well as later ones: a retry must not add its bytes to
    // those of the refused body.
    if (auto fresh = delivery.restart(); !fresh)
      return base::fail(delivery_error(std::move(fresh.error()), sink));
    // A chunk refused by the delivery also makes the stream call fail. This flag tells the two
    // causes apart, so that the delivery's own reason is returned and not the source's.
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
    // Lets the stream call begin the body again within one attempt, through the same restart that
    // opens an attempt.
    const StartOver start_over = [&delivery] { return delivery.restart().has_value(); };
    // Reading *expected_sha1 is valid on a retry: the loop comes round again only after a
    // validator mismatch, and a validator exists only when a hash was given.
    auto got = attempt == 1 ? stream_source(files, url, base, feed, base::Service::game_files,
                                            base::Area::none, announced, start_over)
                            : stream_http(files, cache_busting_address(url, *expected_sha1),
                                          no_cache, feed, base::Service::game_files,
                                          base::Area::none, announced, start_over);
    if (!got)
      return base::fail(refused ? delivery_error(delivery.failure(), sink)
                                : std::move(got.error()));
    auto checked = delivery.finish();
    if (checked) return {};
    // Read before the next line moves the error away.
    const bool mismatch = checked.error().kind == http::TransferError::Kind::Validator;
    last_failure = delivery_error(std::move(checked.error()), sink);
    if (!mismatch || !http_source) break;
  }
  // Set on both ways out of the loop, the break and the last attempt, since each passes the
  // assignment above.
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

base::Result<void> download_items(std::vector<DownloadItem> items, const http::Client& client,
                                  const fs::path& base, const InstallOptions& options,
                                  const async::JobContext& job,
                                  const std::optional<StageLabel>& stage) {
  auto pending = items_to_fetch(std::move(items), options.runtime);
  if (!pending) return base::fail(std::move(pending));
  return fetch_items(std::move(*pending), client, base, options, job, stage);
}

base::Result<std::string> download_item_bytes(DownloadItem item, const http::Client& client,
                                              const fs::path& base, const InstallOptions& options,
                                              std::size_t max_bytes, const async::JobContext& job) {
  // The smaller limit wins: with max_bytes 1000, a stated 500 stays 500, while a stated 5000 or no
  // size gives 1000. The item thus always states a size, and the options' cap for unstated sizes
  // does not come into play.
  item.size = std::min<std::uint64_t>(item.size.value_or(max_bytes), max_bytes);
  // A copy, because the list is moved into the pool while the item's destination is still needed
  // to read the file back.
  std::vector<DownloadItem> items{item};
  if (auto ok = prepare_pool(items); !ok) return base::fail(std::move(ok));
  if (auto bytes = current_bytes(item, max_bytes)) return std::move(*bytes);
  // Its one file is not worth a progress report.
  const async::JobContext quiet{nullptr, job.stop};
  if (auto ok = fetch_items(std::move(items), client, base, options, quiet, std::nullopt); !ok)
    return base::fail(std::move(ok));
  // The pool leaves its bytes on disk, so they are read back under the same limit; a failure here
  // is given the path in front.
  auto bytes = read_capped(item.dest, max_bytes);
  if (!bytes) return base::fail(bytes.error().with_lead(item.dest.path().string() + ": "));
  return bytes;
}

}  // namespace install
