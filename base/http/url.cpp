#include "base/http/url.h"

#include <curl/curl.h>

#include <charconv>

#include "base/http/web_address.h"
#include "base/text/text.h"

namespace http::detail {

namespace {

struct UrlHandle {
  CURLU* h;
  UrlHandle() : h(curl_url()) {}
  explicit UrlHandle(CURLU* handle) : h(handle) {}
  ~UrlHandle() {
    if (h) curl_url_cleanup(h);
  }
  UrlHandle(const UrlHandle&) = delete;
  UrlHandle& operator=(const UrlHandle&) = delete;
};

std::optional<std::string> part(CURLU* h, CURLUPart which, unsigned flags = 0) {
  char* value = nullptr;
  if (curl_url_get(h, which, &value, flags) != CURLUE_OK || value == nullptr) return std::nullopt;
  std::string out(value);
  curl_free(value);
  return out;
}

// Bytes that may not stand raw in an address travel percent-encoded, as they
// do on the wire; existing escapes stay as they are.
std::string encode_unsafe(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (c <= 0x20 || c >= 0x7F || c == '"' || c == '<' || c == '>' || c == '`') {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

constexpr unsigned kSetFlags = CURLU_NON_SUPPORT_SCHEME | CURLU_ALLOW_SPACE;

}  // namespace

std::optional<Url> Url::from_handle(void* handle) {
  CURLU* h = static_cast<CURLU*>(handle);
  Url url;
  auto scheme = part(h, CURLUPART_SCHEME);
  auto host = part(h, CURLUPART_HOST);
  if (!scheme || !host || host->empty()) return std::nullopt;
  url.scheme_ = base::ascii_lower(*scheme);
  url.host_ = base::ascii_lower(*host);
  url.user_ = part(h, CURLUPART_USER).value_or("");
  url.password_ = part(h, CURLUPART_PASSWORD).value_or("");
  url.path_ = encode_unsafe(part(h, CURLUPART_PATH).value_or("/"));
  if (url.path_.empty()) url.path_ = "/";
  if (auto q = part(h, CURLUPART_QUERY)) {
    url.has_query_ = true;
    url.query_ = encode_unsafe(*q);
  }
  if (auto f = part(h, CURLUPART_FRAGMENT)) {
    url.has_fragment_ = true;
    url.fragment_ = encode_unsafe(*f);
  }
  auto explicit_port = part(h, CURLUPART_PORT, CURLU_NO_DEFAULT_PORT);
  auto any_port = part(h, CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (any_port) {
    std::from_chars(any_port->data(), any_port->data() + any_port->size(), url.port_);
  }
  url.default_port_ = !explicit_port.has_value();
  url.text_ = url.compose();
  return url;
}

std::optional<Url> Url::parse_once(std::string_view text) {
  UrlHandle h;
  if (!h.h) return std::nullopt;
  std::string copy(text);
  if (curl_url_set(h.h, CURLUPART_URL, copy.c_str(), kSetFlags) != CURLUE_OK) return std::nullopt;
  return from_handle(h.h);
}

// The address in the form the wire sees: the request hands our text to curl,
// which reads it again. A host that was percent-encoded is decoded on the
// first reading and may then read as something else ("1%36" gives "16",
// which reads as 0.0.0.16), so the text is read once more; an address that
// still changes after that is refused.
std::optional<Url> Url::settled(std::optional<Url> first) {
  if (!first) return std::nullopt;
  auto second = parse_once(first->text_);
  if (!second) return std::nullopt;
  if (second->text_ == first->text_) return first;
  auto third = parse_once(second->text_);
  if (!third || third->text_ != second->text_) return std::nullopt;
  return second;
}

std::optional<Url> Url::parse(std::string_view text) { return settled(parse_once(text)); }

std::optional<Url> Url::resolve(std::string_view reference) const {
  UrlHandle h;
  if (!h.h) return std::nullopt;
  if (curl_url_set(h.h, CURLUPART_URL, text_.c_str(), kSetFlags) != CURLUE_OK) return std::nullopt;
  std::string copy(reference);
  if (curl_url_set(h.h, CURLUPART_URL, copy.c_str(), kSetFlags) != CURLUE_OK) return std::nullopt;
  return settled(from_handle(h.h));
}

std::string Url::origin() const {
  const bool is_default =
      (scheme_ == "http" && port_ == 80) || (scheme_ == "https" && port_ == 443);
  return scheme_ + "://" + host_ + (is_default ? "" : ":" + std::to_string(port_));
}

std::string Url::compose() const {
  std::string out = scheme_ + "://";
  if (!user_.empty() || !password_.empty()) {
    out += user_;
    if (!password_.empty()) out += ":" + password_;
    out += "@";
  }
  out += host_;
  if (!default_port_) {
    // A port equal to the scheme's default is left out, as it is redundant.
    bool is_default = (scheme_ == "http" && port_ == 80) || (scheme_ == "https" && port_ == 443);
    if (!is_default) out += ":" + std::to_string(port_);
  }
  out += path_;
  if (has_query_) out += "?" + query_;
  if (has_fragment_) out += "#" + fragment_;
  return out;
}

bool Url::is_loopback_host() const { return http::is_loopback_host(host_); }

bool Url::is_secure() const { return is_secure_origin(scheme_, host_); }

}  // namespace http::detail
