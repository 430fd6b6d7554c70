#pragma once

// Address handling for the HTTP client (curl's URL parser underneath).

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace http::detail {

class Url {
 public:
  // An absolute address; none when it cannot be parsed.
  static std::optional<Url> parse(std::string_view text);
  // `reference` (absolute or relative, e.g. a Location header) against this one.
  std::optional<Url> resolve(std::string_view reference) const;

  const std::string& scheme() const { return scheme_; }  // lower-case
  const std::string& host() const { return host_; }      // lower-case; IPv6 in brackets
  int port() const { return port_; }                     // explicit or the scheme's default
  // Normalised text: lower-case scheme and host, no default port, "/" for an
  // empty path, spaces and other unsafe bytes percent-encoded.
  const std::string& text() const { return text_; }
  // Scheme, host and port only: credentials, path and query may carry a
  // secret (a webhook address holds its token in the path). For the log.
  std::string origin() const;

  bool is_loopback_host() const;
  // https, or http to the loopback host (see web_address.h).
  bool is_secure() const;
  bool same_origin_host_port(const Url& other) const {
    return host_ == other.host_ && port_ == other.port_;
  }
  // Whether credentials (Authorization, cookies) may travel on to `next`:
  // only to the same host and port, and never from https down to http.
  bool credentials_may_follow_to(const Url& next) const {
    return same_origin_host_port(next) && !(scheme_ == "https" && next.scheme_ != "https");
  }

 private:
  std::string scheme_, user_, password_, host_, path_, query_, fragment_;
  bool has_query_ = false, has_fragment_ = false;
  int port_ = 0;
  bool default_port_ = true;
  std::string text_;

  std::string compose() const;
  static std::optional<Url> from_handle(void* handle);
  static std::optional<Url> parse_once(std::string_view text);
  static std::optional<Url> settled(std::optional<Url> first);
};

}  // namespace http::detail
