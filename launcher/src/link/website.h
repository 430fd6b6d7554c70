#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "base/http/http_client.h"
#include "base/result/result.h"

// Addresses of the community website and the texts of its failed replies.
// Every website address is the configured base (linkApiUrl) followed by a
// path; every failed reply becomes one Dutch text for the page.
namespace weblink {

inline constexpr std::string_view kLinkDisabledText =
    "Koppelen staat uit: linkApiUrl is niet ingesteld.";
// The link token travels as a bearer token, so the website is only spoken to
// over TLS (plain http only on this computer's loopback address, for tests).
inline constexpr std::string_view kInsecureWebsiteText =
    "Koppelen staat uit: linkApiUrl moet een https-adres zijn.";

// `link_api_url` without its trailing "/" characters, followed by `path`
// (which starts with "/"). Error: kLinkDisabledText when the base is blank,
// kInsecureWebsiteText when it is neither https nor http to 127.0.0.1,
// localhost or [::1].
base::Result<std::string> website_url(std::string_view link_api_url, std::string_view path);

// The text for a reply outside 200..299: the string member "error" of a JSON
// object body, else "Server gaf HTTP <code> <reason>".
std::string website_error_text(const http::Response& reply);
// The same text as a failure, its kind from the status (401/403 and other
// 4xx refused, 404 not found, 5xx server), from the part the request named.
base::Error website_error(const http::Response& reply);

}  // namespace weblink
