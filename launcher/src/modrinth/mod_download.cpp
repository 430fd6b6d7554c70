#include "launcher/src/modrinth/mod_download.h"

#include "base/http/transfer.h"
#include "base/result/result.h"

namespace modrinth {

namespace {

// A transfer's failure with the kind of what ended it: the client's, a
// refused body (the site sent other bytes than it named), or a stop.
base::Error transfer_kind(const http::TransferError& e) {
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
      break;
  }
  return base::Error(base::ErrorKind::other, e.text);
}

// ... naming the mod site where the failure is its.
base::Error transfer_failure(const http::TransferError& e) {
  return transfer_kind(e).from(e.service);
}

}  // namespace

base::Result<void> download_checked(const ModsContext& context, const std::string& url,
                                    const std::filesystem::path& dest, const DigestChecks& checks) {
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

  http::FileSink sink(dest);
  if (auto opened = sink.open(); !opened) return base::fail(opened);
  auto done =
      http::transfer(context.download_client,
                     http::Request::get(url).for_service(base::Service::mods), sink, options);
  if (!done) return base::fail(transfer_failure(done.error()));
  return sink.commit();
}

}  // namespace modrinth
