/*
 * Builds website addresses from the configured base and turns failed replies into errors.
 * website_url refuses a blank or insecure base before joining, and website_error takes its text
 * from website_error_text and its kind from the status.
 */
#include "launcher/src/link/website.h"

#include "base/http/web_address.h"
#include "base/json/json.h"
#include "base/result/result.h"
#include "base/text/text.h"

namespace weblink {

base::Result<std::string> website_url(std::string_view link_api_url, std::string_view path) {
  if (base::trim(link_api_url).empty()) {
    return base::fail(base::Error(base::ErrorKind::not_configured, std::string(kLinkDisabledText))
                          .from(base::Service::website)
                          .because(base::Reason::link_off));
  }
  std::string_view base = link_api_url;
  while (base.ends_with('/')) base.remove_suffix(1);
  if (!http::is_secure_address(base)) {
    return base::fail(
        base::Error(base::ErrorKind::not_configured, std::string(kInsecureWebsiteText))
            .from(base::Service::website)
            .because(base::Reason::insecure_address));
  }
  return std::string(base) + std::string(path);
}

std::string website_error_text(const http::Response& reply) {
  auto body = base::json::parse(reply.body, {base::json::Duplicates::last_wins});
  if (body && body->is_object()) {
    // An empty "error" string still counts and gives an empty text.
    auto it = body->find("error");
    if (it != body->end() && it->is_string()) return it->get<std::string>();
  }
  return "Server gaf HTTP " + http::status_text(reply.status);
}

base::Error website_error(const http::Response& reply) {
  const auto failure = http::error_for_status(reply);
  // A status that yields no failure falls back to the server kind.
  return base::Error(failure ? failure->kind() : base::ErrorKind::server, website_error_text(reply))
      .from(base::Service::website, reply.area);
}

}  // namespace weblink
