#pragma once

// Addresses that the launcher hands on (to the browser, to its updater) and
// the rule for which of them are safe to use.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace store {

// An absolute address as the parser left it: scheme and host lower-cased,
// an IPv6 host in brackets. Addresses of schemes other than http and https
// are only checked for a scheme; their host is left empty.
struct WebAddress {
  std::string scheme;
  std::optional<std::string> host;
  // The parser's normalised text (http and https only; else the text given).
  std::string text;
};

// Parses an absolute address. Error: the parser's English text, e.g.
// "relative URL without a base", "empty host", "invalid port number".
std::expected<WebAddress, std::string> parse_web_address(std::string_view text);

// https anywhere; plain http only to this machine (localhost, 127.0.0.1,
// [::1]); nothing else. Port, path and query play no part.
bool is_secure_url(const WebAddress& address);

}  // namespace store
