#pragma once

// One way to download: a request, a sink for the bytes, validators that see
// every byte as it streams, and throttled progress.
//
//   http::FileSink sink(dest);                       // or MemorySink
//   if (auto ok = sink.open(); !ok) return ...;
//   http::HashValidator sha1(crypto::HashAlgorithm::Sha1, expected_hex);
//   http::TransferOptions options{.validators = {&sha1}, .progress = report, .stop = token};
//   auto done = http::transfer(client, http::Request::get(url), sink, options);
//   if (!done) return base::fail(base::Error(done.error()));  // or decide by its kind
//   if (auto ok = sink.commit(); !ok) return ...;    // only checked bytes get the real name
//
// The Java runtime, the self-update, and mods and shader packs download
// through `transfer`. The pieces also work without HTTP: a `Delivery` takes
// chunks from any source and runs the same sink, validators, progress and
// stop request; the install's downloads feed one from their own retry loop.
//
// Everything here blocks the calling thread for the whole transfer: run it on
// the task or blocking pool (base/async), never on the UI thread.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/async/job.h"
#include "base/crypto/crypto.h"
#include "base/files/files.h"
#include "base/files/unique_fd.h"
#include "base/http/http_client.h"
#include "base/result/result.h"

namespace http {

// ---------------------------------------------------------------------------
// Sinks: where the bytes go. Errors are displayable texts.
class Sink {
 public:
  virtual ~Sink() = default;
  // Before each attempt: the bytes of an earlier attempt are void.
  virtual base::Result<void> restart() = 0;
  virtual base::Result<void> write(std::string_view chunk) = 0;
};

// Holds the bytes in memory, at most `max_bytes` of them: more fails the
// transfer with "antwoord te groot (meer dan 8 MiB)" (or "… N bytes)").
class MemorySink final : public Sink {
 public:
  explicit MemorySink(std::size_t max_bytes = kDefaultMaxBodyBytes) : max_bytes_(max_bytes) {}
  base::Result<void> restart() override;
  base::Result<void> write(std::string_view chunk) override;
  const std::string& bytes() const { return bytes_; }
  std::string take() { return std::move(bytes_); }

 private:
  std::size_t max_bytes_;
  std::string bytes_;
};

// Writes into a temporary file of its own beside the destination,
// ".tm-<8 hex>.part" (short, whatever the destination's name), so two
// downloads never share one; commit() renames
// it onto the destination. A temporary file not committed is removed when the
// sink goes.
class FileSink final : public Sink {
 public:
  explicit FileSink(std::filesystem::path dest, base::FileAccess access = base::FileAccess::usual);
  // A destination below a root folder: its folders are entered (and made)
  // as base::open_parent does, never through a link on the way.
  explicit FileSink(base::PathBelow dest, base::FileAccess access = base::FileAccess::usual);
  ~FileSink() override;
  FileSink(const FileSink&) = delete;
  FileSink& operator=(const FileSink&) = delete;

  // Creates the destination's folders and the temporary file (never through
  // an existing file or link). Error: the os error text, or the refusal of a
  // folder on the way.
  base::Result<void> open();
  base::Result<void> restart() override;
  base::Result<void> write(std::string_view chunk) override;
  // Closes the temporary file and renames it onto the destination, both in
  // the folder open() opened.
  base::Result<void> commit();

  const std::filesystem::path& dest() const { return dest_; }
  std::filesystem::path temp_path() const { return dest_.parent_path() / temp_; }

  // Whether a file name has the form of our temporary files, so a clean-up
  // after a crash can find them: ".tm-<8 lower-case hex>.part", or the older
  // "<name>.<8 lower-case hex>.part".
  static bool is_part_file_name(std::string_view name);

 private:
  std::filesystem::path dest_;
  std::optional<base::PathBelow> below_;
  base::FileAccess access_;
  base::UniqueFd folder_;
  std::string temp_;  // its name in folder_; empty when there is none
  base::UniqueFd fd_;
};

// Passes at most `max_bytes` per attempt on to another sink: a source that
// sends more (an endless server, a device) is cut off before the excess is
// written, with `refusal` as the failure's text (kind server).
class CappedSink final : public Sink {
 public:
  CappedSink(Sink& inner, std::uint64_t max_bytes, std::string refusal)
      : inner_(inner), max_bytes_(max_bytes), refusal_(std::move(refusal)) {}
  base::Result<void> restart() override;
  base::Result<void> write(std::string_view chunk) override;
  // The last failure of this sink or the one it feeds, with its kind (a
  // transfer keeps only the text).
  const std::optional<base::Error>& failure() const { return failure_; }

 private:
  base::Result<void> kept(base::Result<void> done);

  Sink& inner_;
  const std::uint64_t max_bytes_;
  const std::string refusal_;
  std::uint64_t taken_ = 0;
  std::optional<base::Error> failure_;
};

// ---------------------------------------------------------------------------
// Validators: checks over the streamed bytes, judged after the last one.
class Validator {
 public:
  virtual ~Validator() = default;
  // Before each attempt.
  virtual void restart() = 0;
  virtual void update(std::string_view chunk) = 0;
  // After the last byte. Error: why the bytes are refused.
  virtual base::Result<void> finish() = 0;
};

// A SHA-1, SHA-256 or SHA-512 digest compared with an expected hex text
// (letter case not significant). An empty expectation never matches.
class HashValidator final : public Validator {
 public:
  // The refusal text from the expected and actual digests.
  using MismatchText =
      std::function<std::string(std::string_view expected, std::string_view actual)>;

  // Default refusal: "<ALG> klopt niet (verwacht <hex>, kreeg <hex>)".
  HashValidator(crypto::HashAlgorithm algorithm, std::string expected_hex,
                MismatchText mismatch = {});
  void restart() override;
  void update(std::string_view chunk) override;
  base::Result<void> finish() override;
  // The digest of the last attempt, lower-case hex (after finish()).
  const std::string& actual() const { return actual_; }

 private:
  crypto::HashAlgorithm algorithm_;
  crypto::Hasher hasher_;
  std::string expected_;
  MismatchText mismatch_;
  std::string actual_;
};

// The exact number of bytes. Refusal: "Grootte klopt niet (verwacht N bytes,
// kreeg M)".
class SizeValidator final : public Validator {
 public:
  explicit SizeValidator(std::uint64_t expected) : expected_(expected) {}
  void restart() override { received_ = 0; }
  void update(std::string_view chunk) override { received_ += chunk.size(); }
  base::Result<void> finish() override;

 private:
  std::uint64_t expected_;
  std::uint64_t received_ = 0;
};

// A signature check is a Validator of its owner's kind (the self-update's
// minisign check is one).

// ---------------------------------------------------------------------------
// Progress: bytes received so far and the announced size (0: unknown).
using TransferProgress = std::function<void(std::uint64_t received, std::uint64_t total)>;

enum class ProgressPace {
  // After every chunk.
  every_chunk,
  // At the start, then whenever the whole percentage changes (per MiB when
  // the size is unknown): a few hundred reports at most, however large.
  whole_percent,
};

// ---------------------------------------------------------------------------
// The text of a stop request that ended a transfer: a job's (base/async/job.h).
inline constexpr std::string_view kStoppedText = async::kStoppedText;

struct TransferError {
  enum class Kind {
    Request,    // the client's error (`http` holds it): no answer, or the body broke off
    Status,     // the final reply's status is not 2xx (`head` holds it); no byte was kept
    Sink,       // the sink could not take the bytes
    Validator,  // a validator refused the bytes
    Stopped,    // a stop was requested
  };
  Kind kind = Kind::Request;
  // The client's, sink's or validator's text; kStoppedText; for a status:
  // "HTTP status client error (404 Not Found) for url (...)" and the like.
  std::string text;
  std::optional<Error> http;
  std::optional<ResponseHead> head;
  // The kind of failure as the rest of the program passes it on.
  base::ErrorKind general = base::ErrorKind::other;
  // The service the request named, when the failure is its (no answer, a
  // status, bytes refused by a validator or by a sink's cap, kind server);
  // none for the sink's own and a stop.
  base::Service service = base::Service::none;
  base::Area area = base::Area::none;

  // With the client's own wording of the cause and its reason (a reply that
  // stalled), when the client ended it.
  operator base::Error() const {
    return base::Error(general, text, http ? http->detail : "")
        .from(service, area)
        .because(http ? http->reason() : base::Reason::none);
  }
};

struct TransferOptions {
  // Run in order on every chunk; judged in order after the last one.
  std::vector<Validator*> validators;
  TransferProgress progress;
  ProgressPace pace = ProgressPace::whole_percent;
  // Checked before every chunk.
  std::stop_token stop;
  // false: any status streams into the sink (a caller that judges the body
  // itself).
  bool require_success = true;
};

// The receiving end of one transfer, for sources other than a single HTTP
// request. restart() before each attempt; accept() each chunk (false ends the
// attempt: see failure()); finish() runs the validators.
class Delivery {
 public:
  Delivery(Sink& sink, const TransferOptions& options) : sink_(sink), options_(options) {}

  // Error: the sink's text (kind Sink).
  base::Result<void, TransferError> restart();
  // The announced size, when it becomes known (0: unknown); reports progress.
  void set_total(std::uint64_t total);
  bool accept(std::string_view chunk);
  // Why accept() said no.
  const TransferError& failure() const { return failure_; }
  base::Result<void, TransferError> finish();
  std::uint64_t received() const { return received_; }

 private:
  void report(bool force);

  Sink& sink_;
  const TransferOptions& options_;
  std::uint64_t received_ = 0;
  std::uint64_t total_ = 0;
  std::optional<std::uint64_t> last_step_;
  TransferError failure_;
};

// Sends `request` and streams the reply's body through the validators into
// `sink`. The caller commits a FileSink afterwards. Returns the final reply's
// head.
base::Result<ResponseHead, TransferError> transfer(const Client& client, const Request& request,
                                                   Sink& sink, const TransferOptions& options = {});

}  // namespace http
