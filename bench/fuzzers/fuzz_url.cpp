// The HTTP client's address parser: a parsed address's normalised text reads
// back as the same address, and so does one resolved against it.
// Input: an address and a reference (as in a Location header) separated by a
// line feed.

#include "base/http/url.h"
#include "base/http/web_address.h"
#include "bench/fuzzers/fuzz_check.h"

using http::detail::Url;

namespace {

void check_stable(const Url& url) {
  auto again = Url::parse(url.text());
  fuzz_check(again.has_value(), "a normalised address does not parse");
  fuzz_check(again->text() == url.text(), "normalising twice changes the address");
  fuzz_check(again->port() == url.port(), "the port changes on a second parse");
  (void)url.is_secure();
  (void)url.is_loopback_host();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const auto [address, reference] = fuzz_halves(fuzz_text(data, size));
  (void)http::is_secure_address(address);
  auto base = Url::parse(address);
  if (!base) return 0;
  check_stable(*base);
  if (auto next = base->resolve(reference)) {
    check_stable(*next);
    (void)base->credentials_may_follow_to(*next);
  }
  return 0;
}
