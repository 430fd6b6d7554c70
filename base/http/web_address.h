#pragma once

// The one parser of outside web addresses (links the launcher hands on to the
// browser or its updater, service addresses from configuration), and the one
// rule for which addresses may carry anything that matters: https anywhere,
// plain http only to this machine (localhost, 127.0.0.1, [::1]), where the
// test services run.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/result/result.h"

namespace http {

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
base::Result<WebAddress> parse_web_address(std::string_view text);

// localhost, 127.0.0.1 or [::1] (lower case, as the parsers leave a host).
bool is_loopback_host(std::string_view host);

// The rule itself, on a lower-case scheme and host.
bool is_secure_origin(std::string_view scheme, std::string_view host);

// https anywhere; plain http only to the loopback host; nothing else. Port,
// path and query play no part. The host is the one the address really names:
// "http://127.0.0.1:1@example.org/" is not loopback.
bool is_secure_address(const WebAddress& address);
// The same for a text; an address that does not parse is not secure.
bool is_secure_address(std::string_view text);

// "scheme://host[:port]" of a secure address (as above), e.g. for a page's
// content security policy; none for any other text.
std::optional<std::string> secure_origin(std::string_view text);

}  // namespace http
