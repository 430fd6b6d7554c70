#include "launcher/src/modrinth/mod_download.h"

#include "base/http/transfer.h"
#include "base/result/result.h"
#include "base/text/text.h"
#include "launcher/src/install/downloads.h"

namespace modrinth {

namespace {

// A transfer's failure with the kind of what ended it: the client's, a
// refused body (the site sent other bytes than it named, or more), or a stop.
base::Error transfer_kind(const http::TransferError& e, const http::CappedSink& sink) {
  using Kind = http::TransferError::Kind;
  switch (e.kind) {
    case Kind::Request:
      return e.http ? base::Error(*e.http).with_text(e.text)
                    : base::Error(base::ErrorKind::offline, e.text);
    case Kind::Validator:
    case Kind::Status:
      return base::Error(base::ErrorKind::server, e.text);
    case Kind::Stopped:
      return base::Error(base::ErrorKind::stopped, e.text);
    case Kind::Sink:
      if (sink.failure()) return sink.failure()->with_text(e.text);
      break;
  }
  return base::Error(base::ErrorKind::other, e.text);
}

// ... naming the mod site where the failure is its.
base::Error transfer_failure(const http::TransferError& e, const http::CappedSink& sink) {
  return transfer_kind(e, sink).from(e.service);
}

}  // namespace

base::Result<void> download_checked(const ModsContext& context, const std::string& url,
                                    const base::PathBelow& dest, const FileChecks& checks) {
  http::HashValidator sha512_check(
      crypto::HashAlgorithm::Sha512, checks.sha512,
      [&](std::string_view, std::string_view) { return checks.sha512_refusal; });
  http::HashValidator sha1_check(
      crypto::HashAlgorithm::Sha1, checks.sha1,
      [&](std::string_view, std::string_view) { return checks.sha1_refusal; });
  http::TransferOptions options;
  options.validators.push_back(&sha512_check);
  if (!checks.sha1.empty()) options.validators.push_back(&sha1_check);
  options.require_success = false;

  http::FileSink file(dest);
  if (auto opened = file.open(); !opened) return base::fail(opened);
  const std::uint64_t cap = checks.size.value_or(install::kUnstatedSizeCap);
  http::CappedSink sink(
      file, cap, base::replace_all(install::size_cap_text(cap), "{dest}", dest.path().string()));
  // Held to the game files' pace rather than to one exchange's time limit: a
  // large mod on a slow line that keeps coming arrives, a trickle still ends.
  auto done =
      http::transfer(context.download_client.without_total_limit(),
                     http::Request::get(url).for_service(base::Service::mods), sink, options);
  if (!done) return base::fail(transfer_failure(done.error(), sink));
  return file.commit();
}

}  // namespace modrinth
