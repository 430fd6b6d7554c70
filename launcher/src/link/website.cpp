#include "launcher/src/link/website.h"

#include "base/http/url.h"
#include "base/json/json.h"
#include "base/text/text.h"

namespace weblink {
namespace {

bool starts_with_ignore_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         base::equals_ignore_ascii_case(text.substr(0, prefix.size()), prefix);
}

bool is_loopback_http(std::string_view base) {
  constexpr std::string_view kHttp = "http://";
  if (!starts_with_ignore_case(base, kHttp)) return false;
  std::string_view rest = base.substr(kHttp.size());
  bool names_loopback = false;
  for (std::string_view host : {"127.0.0.1", "localhost", "[::1]"}) {
    if (!starts_with_ignore_case(rest, host)) continue;
    std::string_view after = rest.substr(host.size());
    if (after.empty() || after.front() == ':' || after.front() == '/') names_loopback = true;
  }
  // "http://127.0.0.1:1@other.host" starts like a loopback address but names
  // another host: the parser decides where the token would really go.
  if (!names_loopback) return false;
  auto parsed = http::detail::Url::parse(base);
  return parsed && parsed->scheme() == "http" && parsed->is_loopback_host();
}

}  // namespace

std::expected<std::string, std::string> website_url(std::string_view link_api_url,
                                                    std::string_view path) {
  if (base::trim(link_api_url).empty()) return std::unexpected(std::string(kLinkDisabledText));
  std::string_view base = link_api_url;
  while (base.ends_with('/')) base.remove_suffix(1);
  if (!starts_with_ignore_case(base, "https://") && !is_loopback_http(base)) {
    return std::unexpected(std::string(kInsecureWebsiteText));
  }
  return std::string(base) + std::string(path);
}

std::string website_error_text(const http::Response& reply) {
  auto body = base::json::parse(reply.body, {base::json::Duplicates::last_wins});
  if (body && body->is_object()) {
    auto it = body->find("error");
    if (it != body->end() && it->is_string()) return it->get<std::string>();
  }
  return "Server gaf HTTP " + http::status_text(reply.status);
}

}  // namespace weblink
