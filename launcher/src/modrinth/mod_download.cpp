#include "launcher/src/modrinth/mod_download.h"

#include "base/http/transfer.h"
#include "base/result/result.h"

namespace modrinth {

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
  auto done = http::transfer(context.download_client, http::Request::get(url), sink, options);
  if (!done) return std::unexpected(done.error().text);
  return sink.commit();
}

}  // namespace modrinth
