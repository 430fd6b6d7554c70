/*
 * Parses outside web addresses and decides which of them count as secure. Text is trimmed and its
 * scheme read first; http and https then go to the curl-based Url, and only when that refuses does
 * http_fault read the text again to put a reason into words. The security checks all end in
 * is_secure_origin, which compares exactly and so relies on the lower-case scheme and host that
 * parsing leaves.
 */
#include "base/http/web_address.h"

#include "base/http/url.h"
#include "base/result/result.h"
#include "base/text/text.h"

namespace http {

namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The scheme before the first ":", when the text starts with one.
std::optional<std::string> leading_scheme(std::string_view text) {
  if (text.empty() || !is_alpha(text.front())) return std::nullopt;
  for (std::size_t i = 1; i < text.size(); ++i) {
    char c = text[i];
    // A host with a port but no scheme also ends here: "localhost:8080" gives the scheme
    // "localhost", which is then treated as an address of another scheme and is not secure.
    if (c == ':') return base::ascii_lower(text.substr(0, i));
    if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  return std::nullopt;
}

// Why an http(s) address did not parse, in the parser's usual words.
std::string http_fault(std::string_view rest) {
  // `rest` is what follows "scheme:".
  while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
  std::string_view authority = rest.substr(0, rest.find_first_of("/\\?#"));
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view host = authority;
  std::string_view port;
  // An IPv6 host has colons of its own, so the port is looked for only after the closing bracket.
  if (!authority.empty() && authority.front() == '[') {
    auto close = authority.find(']');
    if (close == std::string_view::npos) return "invalid IPv6 address";
    host = authority.substr(0, close + 1);
    port = authority.substr(close + 1);
    if (!port.empty() && port.front() == ':') port.remove_prefix(1);
  } else if (auto colon = authority.rfind(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  if (host.empty()) return "empty host";
  for (char c : port) {
    if (!is_digit(c)) return "invalid port number";
  }
  // The length is tested first, which keeps the number at 99999 or below and stoul from throwing.
  // An empty port, as in "host:", passes.
  if (port.size() > 5 || (!port.empty() && std::stoul(std::string(port)) > 65535))
    return "invalid port number";
  return "invalid domain character";
}

}  // namespace

base::Result<WebAddress> parse_web_address(std::string_view text) {
  // Surrounding C0 controls and spaces are not part of an address.
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
  auto scheme = leading_scheme(text);
  if (!scheme) return base::fail(base::ErrorKind::invalid, "relative URL without a base");
  if (*scheme != "http" && *scheme != "https") {
    return WebAddress{*scheme, std::nullopt, std::string(text)};
  }
  auto url = detail::Url::parse(text);
  if (!url)
    return base::fail(base::ErrorKind::invalid, http_fault(text.substr(scheme->size() + 1)));
  return WebAddress{url->scheme(), url->host(), url->text()};
}

bool is_loopback_host(std::string_view host) {
  return host == "localhost" || host == "127.0.0.1" || host == "[::1]";
}

bool is_secure_origin(std::string_view scheme, std::string_view host) {
  return scheme == "https" || (scheme == "http" && is_loopback_host(host));
}

bool is_secure_address(const WebAddress& address) {
  // The string made by value_or lasts until the call returns, so the view of it stays valid. An
  // empty host is not loopback.
  return is_secure_origin(address.scheme, address.host.value_or(""));
}

bool is_secure_address(std::string_view text) {
  auto address = parse_web_address(text);
  return address && is_secure_address(*address);
}

std::optional<std::string> secure_origin(std::string_view text) {
  auto address = parse_web_address(text);
  if (!address || !is_secure_address(*address)) return std::nullopt;
  // The normalised text always has a path after the authority.
  const std::size_t authority = address->scheme.size() + 3;
  return address->text.substr(0, address->text.find('/', authority));
}

}  // namespace http
