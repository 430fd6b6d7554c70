/*
 * Streams the body of an HTTP reply into a sink while validators read the same chunks, and turns
 * failures into a TransferError. Control sits with the client: it calls back into a Delivery,
 * which passes a chunk first to the validators and then to the sink, and counts it only once the
 * sink took it. The validators give their verdict after the last byte, when the sink already holds
 * everything, so a file sink must be opened before the transfer and committed only after it
 * succeeds. A restart voids the bytes, digests and progress of the attempt before it.
 */
#include "base/http/transfer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "base/files/dir_fd.h"
#include "base/files/files.h"
#include "base/result/result.h"
#include "base/text/text.h"

namespace http {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPartPrefix = ".tm-";
constexpr std::string_view kPartSuffix = ".part";
// Counted in hex digits and halved in open() to get the number of random bytes, so it must stay
// even. is_part_file_name() reads the same three constants: changing one also changes which
// leftover files a clean-up recognises.
constexpr std::size_t kPartTagLength = 8;

bool is_part_tag(std::string_view tag) {
  if (tag.size() != kPartTagLength) return false;
  for (char c : tag) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

std::string algorithm_name(crypto::HashAlgorithm algorithm) {
  switch (algorithm) {
    case crypto::HashAlgorithm::Sha1:
      return "SHA1";
    case crypto::HashAlgorithm::Sha256:
      return "SHA256";
    case crypto::HashAlgorithm::Sha512:
      return "SHA512";
  }
  return "hash";
}

// Keeps the cause's kind beside its text, because transfer() later reads that kind to decide
// whether the failure belongs to the source or to the sink itself.
TransferError make_failure(TransferError::Kind kind, base::Error cause) {
  TransferError error;
  error.kind = kind;
  error.general = cause.kind();
  error.text = cause.text();
  return error;
}

}  // namespace

// ---- sinks -------------------------------------------------------------------

base::Result<void> MemorySink::restart() {
  bytes_.clear();
  return {};
}

base::Result<void> MemorySink::write(std::string_view chunk) {
  // The held size never exceeds the maximum, so this subtraction cannot wrap, whereas adding the
  // two sizes could. A chunk that does not fit is refused whole; no part of it is appended.
  if (chunk.size() > max_bytes_ - bytes_.size()) {
    // The limit is named in MiB only when that is exact: 8388608 gives "8 MiB", 1000 gives "1000
    // bytes".
    const bool whole_mib = max_bytes_ % (std::size_t{1} << 20) == 0;
    return base::fail(base::ErrorKind::server,
                      "antwoord te groot (meer dan " +
                          (whole_mib ? std::to_string(max_bytes_ >> 20) + " MiB"
                                     : std::to_string(max_bytes_) + " bytes") +
                          ")");
  }
  bytes_.append(chunk);
  return {};
}

base::Result<void> CappedSink::restart() {
  taken_ = 0;
  failure_.reset();
  return kept(inner_.restart());
}

base::Result<void> CappedSink::write(std::string_view chunk) {
  // Kind server marks the refusal as the source's doing, which makes transfer() put the request's
  // service on it. Bytes are counted before the inner sink takes them; if that sink then fails,
  // restart() sets the count back to zero.
  if (chunk.size() > max_bytes_ - taken_)
    return kept(base::fail(base::ErrorKind::server, refusal_));
  taken_ += chunk.size();
  return kept(inner_.write(chunk));
}

// Every result passes through here unchanged, leaving a copy of the error behind. A later success
// does not erase that copy; only restart() does.
base::Result<void> CappedSink::kept(base::Result<void> done) {
  if (!done) failure_ = done.error();
  return done;
}

FileSink::FileSink(fs::path dest, base::FileAccess access)
    : dest_(std::move(dest)), access_(access) {}

FileSink::FileSink(base::PathBelow dest, base::FileAccess access)
    : dest_(dest.path()), below_(std::move(dest)), access_(access) {}

// temp_ is non-empty only between a successful open() and a successful commit(), so nothing is
// removed after a commit or a failed open. The name is resolved in the folder held open, even if
// that folder has been moved since.
FileSink::~FileSink() {
  if (!temp_.empty()) {
    fd_.reset();
    ::unlinkat(folder_.get(), temp_.c_str(), 0);
  }
}

base::Result<void> FileSink::open() {
  if (below_) {
    TM_ASSIGN_OR_RETURN(folder_, base::open_parent(*below_, base::MakeFolders::yes));
  } else {
    // A bare file name such as "a.jar" has no parent path, so the current folder stands in for it.
    const fs::path parent = dest_.has_parent_path() ? dest_.parent_path() : fs::path(".");
    TM_RETURN_IF_ERROR(base::make_folders(parent, 0755));
    folder_ = base::open_folder_following_links(parent);
    if (!folder_.valid()) return std::unexpected(base::os_error(errno));
  }
  // Written by us alone, whatever the umask.
  const mode_t mode = access_ == base::FileAccess::owner_only ? 0600 : 0644;
  // A short name of fixed length, so any destination name the file system
  // takes also has a temporary file.
  std::string temp = std::string(kPartPrefix) +
                     crypto::hex_encode(crypto::random_bytes(kPartTagLength / 2)) +
                     std::string(kPartSuffix);
  auto fd = base::open_file_for_writing_at(folder_.get(), temp, base::WriteOpen::create_new, mode);
  if (!fd) return std::unexpected(base::os_error(fd.error()));
  fd_ = std::move(*fd);
  // Set only once the file exists, so the destructor never unlinks a name this sink did not
  // create.
  temp_ = std::move(temp);
  return {};
}

base::Result<void> FileSink::restart() {
  // Nothing written yet: leave the file alone. Truncating it, even while it
  // is empty, makes ext4 write it out to disk as soon as it is closed.
  const off_t at = ::lseek(fd_.get(), 0, SEEK_CUR);
  if (at == 0) return {};
  // Both steps are needed: after truncation alone the offset would stay where it was, and the next
  // write would leave a gap of zero bytes before it.
  if (at < 0 || ::ftruncate(fd_.get(), 0) != 0 || ::lseek(fd_.get(), 0, SEEK_SET) != 0)
    return std::unexpected(base::os_error(errno));
  return {};
}

base::Result<void> FileSink::write(std::string_view chunk) {
  if (!base::write_all(fd_.get(), chunk)) return std::unexpected(base::os_error(errno));
  return {};
}

base::Result<void> FileSink::commit() {
  // Closing comes first, so an error reported only at close leaves the destination as it was. On
  // any failure here temp_ stays set and the destructor removes the file.
  if (fd_.close() != 0) return std::unexpected(base::os_error(errno));
  const std::string name = dest_.filename().string();
  // Both names are in the same open folder, so the rename replaces an existing destination in one
  // step and readers see either the old file or the complete new one.
  if (::renameat(folder_.get(), temp_.c_str(), folder_.get(), name.c_str()) != 0)
    return std::unexpected(base::os_error(errno));
  temp_.clear();
  return {};
}

bool FileSink::is_part_file_name(std::string_view name) {
  if (!name.ends_with(kPartSuffix)) return false;
  name.remove_suffix(kPartSuffix.size());
  if (name.size() == kPartPrefix.size() + kPartTagLength && name.starts_with(kPartPrefix))
    return is_part_tag(name.substr(kPartPrefix.size()));
  // Older versions: "<name>.<8 hex>.part".
  if (name.size() < kPartTagLength + 2) return false;  // at least one character of the name
  // For "mod.jar.0123abcd.part" the suffix is already gone, leaving 16 characters: the dot must be
  // at index 16 - 8 - 1 = 7, and the last 8 are the tag.
  if (name[name.size() - kPartTagLength - 1] != '.') return false;
  return is_part_tag(name.substr(name.size() - kPartTagLength));
}

// ---- validators ----------------------------------------------------------------

HashValidator::HashValidator(crypto::HashAlgorithm algorithm, std::string expected_hex,
                             MismatchText mismatch)
    : algorithm_(algorithm),
      hasher_(algorithm),
      expected_(std::move(expected_hex)),
      mismatch_(std::move(mismatch)) {}

void HashValidator::restart() {
  hasher_ = crypto::Hasher(algorithm_);
  actual_.clear();
}

void HashValidator::update(std::string_view chunk) { hasher_.update(chunk); }

base::Result<void> HashValidator::finish() {
  actual_ = hasher_.finish_hex();
  // The digest is stored before this comparison, so actual() and the refusal text have it even
  // when nothing was expected.
  if (!expected_.empty() && base::equals_ignore_ascii_case(actual_, expected_)) return {};
  if (mismatch_) return base::fail(base::ErrorKind::server, mismatch_(expected_, actual_));
  return base::fail(base::ErrorKind::server, algorithm_name(algorithm_) + " klopt niet (verwacht " +
                                                 expected_ + ", kreeg " + actual_ + ")");
}

base::Result<void> SizeValidator::finish() {
  if (received_ == expected_) return {};
  return base::fail(base::ErrorKind::server, "Grootte klopt niet (verwacht " +
                                                 std::to_string(expected_) + " bytes, kreeg " +
                                                 std::to_string(received_) + ")");
}

// ---- delivery ---------------------------------------------------------------------

base::Result<void, TransferError> Delivery::restart() {
  received_ = 0;
  total_ = 0;
  last_step_.reset();
  failure_ = {};
  if (auto ok = sink_.restart(); !ok)
    return std::unexpected(make_failure(TransferError::Kind::Sink, std::move(ok.error())));
  for (Validator* v : options_.validators) v->restart();
  return {};
}

// Forced, so progress gets a report before the first byte, even when the step has not changed.
void Delivery::set_total(std::uint64_t total) {
  total_ = total;
  report(true);
}

void Delivery::report(bool force) {
  if (!options_.progress) return;
  if (options_.pace == ProgressPace::whole_percent) {
    // With a total of 1000, 15 and 19 bytes are both step 1 and the second is not reported, while
    // 20 is step 2. Without a total the step is the number of whole MiB received.
    const std::uint64_t step = total_ > 0 ? received_ * 100 / total_ : received_ >> 20;
    if (!force && last_step_ == step) return;
    last_step_ = step;
  }
  options_.progress(received_, total_);
}

bool Delivery::accept(std::string_view chunk) {
  if (options_.stop.stop_requested()) {
    failure_ = make_failure(TransferError::Kind::Stopped,
                            base::Error(base::ErrorKind::stopped, std::string(kStoppedText)));
    return false;
  }
  // The validators have already taken in a chunk the sink then refuses, so after a false return
  // the attempt cannot go on: restart() must come before more chunks.
  for (Validator* v : options_.validators) v->update(chunk);
  if (auto ok = sink_.write(chunk); !ok) {
    failure_ = make_failure(TransferError::Kind::Sink, std::move(ok.error()));
    return false;
  }
  received_ += chunk.size();
  report(false);
  return true;
}

base::Result<void, TransferError> Delivery::finish() {
  // Asked again here because accept() does not run after the last chunk, nor at all for an empty
  // body.
  if (options_.stop.stop_requested())
    return std::unexpected(
        make_failure(TransferError::Kind::Stopped,
                     base::Error(base::ErrorKind::stopped, std::string(kStoppedText))));
  // The first refusal ends the loop, so the validators' order decides which error the caller sees.
  for (Validator* v : options_.validators) {
    if (auto ok = v->finish(); !ok)
      return std::unexpected(make_failure(TransferError::Kind::Validator, std::move(ok.error())));
  }
  return {};
}

// ---- the transfer ----------------------------------------------------------------------

namespace {

base::Result<ResponseHead, TransferError> transfer_unnamed(const Client& client,
                                                           const Request& request, Sink& sink,
                                                           const TransferOptions& options) {
  Delivery delivery(sink, options);
  if (auto ok = delivery.restart(); !ok) return base::fail(std::move(ok));
  std::optional<TransferError> refused;
  StreamHandler handler;
  handler.on_head = [&](const ResponseHead& head) {
    // Refusing at the head keeps an error page's body out of the sink and the validators.
    if (options.require_success && !head.success()) {
      TransferError error;
      error.kind = TransferError::Kind::Status;
      auto status_error = error_for_status(head);
      error.text = status_error ? status_error->message
                                : "HTTP " + head.status_text() + " (" + head.url + ")";
      error.head = head;
      error.general = status_error ? status_error->kind() : base::ErrorKind::server;
      refused = std::move(error);
      return false;
    }
    delivery.set_total(head.content_length.value_or(0));
    return true;
  };
  bool sink_refused = false;
  handler.on_data = [&](std::string_view chunk) {
    if (delivery.accept(chunk)) return true;
    sink_refused = true;
    return false;
  };
  handler.on_restart = [&] { return delivery.restart().has_value(); };
  auto head = client.send_streaming(request, handler);
  // Returning false from a callback makes the client end with an error of its own, so the causes
  // noted by the callbacks are looked at first; otherwise a bad status or a full disk would be
  // reported as a failed request.
  if (refused) return std::unexpected(std::move(*refused));
  if (sink_refused) return std::unexpected(delivery.failure());
  if (!head) {
    TransferError error;
    error.kind = TransferError::Kind::Request;
    error.text = head.error().message;
    error.general = head.error().kind();
    error.http = std::move(head.error());
    return std::unexpected(std::move(error));
  }
  if (auto ok = delivery.finish(); !ok) return base::fail(std::move(ok));
  return std::move(*head);
}

}  // namespace

base::Result<ResponseHead, TransferError> transfer(const Client& client, const Request& request,
                                                   Sink& sink, const TransferOptions& options) {
  auto done = transfer_unnamed(client, request, sink, options);
  if (!done) {
    auto& error = done.error();
    // A sink that refuses the bytes (more than it may take) refuses the source's.
    const bool sink_own =
        error.kind == TransferError::Kind::Sink && error.general != base::ErrorKind::server;
    // A sink failure of kind server, such as a size cap, gets the request's service and area, as
    // do request, status and validator failures. A sink failure of another kind, or a stop, keeps
    // none.
    if (!sink_own && error.kind != TransferError::Kind::Stopped) {
      error.service = request.service;
      error.area = request.area;
    }
  }
  return done;
}

}  // namespace http
