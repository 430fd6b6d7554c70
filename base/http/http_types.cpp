// Header list, status phrases, encoding helpers and request builders.

#include "base/http/client_impl.h"
#include "base/http/http_client.h"
#include "base/http/url.h"
#include "base/text/text.h"

namespace http {

namespace {

// Tests ASCII ranges directly, so the result does not depend on the locale and bytes of 0x80 and
// up are false. Both encoders rely on that to escape each byte of a multi-byte UTF-8 character.
bool is_alnum(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Writes one byte as "%" and two uppercase hex digits, high half first: '/' is 0x2F, so kHex[2]
// and kHex[15] give "%2F". The parameter must stay unsigned, since a negative char would index
// before the start of kHex.
void append_escape(std::string& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out.push_back('%');
  out.push_back(kHex[c >> 4]);
  out.push_back(kHex[c & 15]);
}

}  // namespace

// --- Headers -------------------------------------------------------------------

void Headers::add(std::string name, std::string value) {
  // Appends without looking for the name, so a repeated name keeps all its values in the order
  // they were added.
  entries_.emplace_back(std::move(name), std::move(value));
}

// Leaves exactly one entry for the name, whatever its letter case. The entry goes to the end of
// the list, so replacing a value can change the header order.
void Headers::set(std::string name, std::string value) {
  // Must run before the move below, because it still reads name.
  remove(name);
  add(std::move(name), std::move(value));
}

// Drops every entry with this name, not just the first, and does nothing if there is none.
void Headers::remove(std::string_view name) {
  std::erase_if(entries_,
                [&](const Entry& e) { return base::equals_ignore_ascii_case(e.first, name); });
}

bool Headers::contains(std::string_view name) const { return get(name).has_value(); }

// Returns a copy of the first match. A header present with an empty value gives an empty string,
// which differs from nullopt for an absent one; contains() depends on that difference.
std::optional<std::string> Headers::get(std::string_view name) const {
  for (const auto& [key, value] : entries_) {
    if (base::equals_ignore_ascii_case(key, name)) return value;
  }
  return std::nullopt;
}

// For names that may occur more than once, where get() would show only the first value. Keeps list
// order and is empty when nothing matches.
std::vector<std::string> Headers::get_all(std::string_view name) const {
  std::vector<std::string> out;
  for (const auto& [key, value] : entries_) {
    if (base::equals_ignore_ascii_case(key, name)) out.push_back(value);
  }
  return out;
}

// --- status phrases ---------------------------------------------------------------

std::optional<std::string_view> reason_phrase(int status) {
  struct Phrase {
    int code;
    std::string_view text;
  };
  // The IANA HTTP status code registry (RFC 9110 names), without the
  // "(Unused)" codes 306 and 418.
  static constexpr Phrase kPhrases[] = {
      {100, "Continue"},
      {101, "Switching Protocols"},
      {102, "Processing"},
      {103, "Early Hints"},
      {200, "OK"},
      {201, "Created"},
      {202, "Accepted"},
      {203, "Non-Authoritative Information"},
      {204, "No Content"},
      {205, "Reset Content"},
      {206, "Partial Content"},
      {207, "Multi-Status"},
      {208, "Already Reported"},
      {226, "IM Used"},
      {300, "Multiple Choices"},
      {301, "Moved Permanently"},
      {302, "Found"},
      {303, "See Other"},
      {304, "Not Modified"},
      {305, "Use Proxy"},
      {307, "Temporary Redirect"},
      {308, "Permanent Redirect"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {402, "Payment Required"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {406, "Not Acceptable"},
      {407, "Proxy Authentication Required"},
      {408, "Request Timeout"},
      {409, "Conflict"},
      {410, "Gone"},
      {411, "Length Required"},
      {412, "Precondition Failed"},
      {413, "Content Too Large"},
      {414, "URI Too Long"},
      {415, "Unsupported Media Type"},
      {416, "Range Not Satisfiable"},
      {417, "Expectation Failed"},
      {421, "Misdirected Request"},
      {422, "Unprocessable Content"},
      {423, "Locked"},
      {424, "Failed Dependency"},
      {425, "Too Early"},
      {426, "Upgrade Required"},
      {428, "Precondition Required"},
      {429, "Too Many Requests"},
      {431, "Request Header Fields Too Large"},
      {451, "Unavailable For Legal Reasons"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Timeout"},
      {505, "HTTP Version Not Supported"},
      {506, "Variant Also Negotiates"},
      {507, "Insufficient Storage"},
      {508, "Loop Detected"},
      {510, "Not Extended"},
      {511, "Network Authentication Required"},
  };
  for (const auto& p : kPhrases) {
    if (p.code == status) return p.text;
  }
  return std::nullopt;
}

// Always starts with the number, so an unlisted code can still be recognised: 404 gives "404 Not
// Found", 299 gives "299 <unknown status code>".
std::string status_text(int status) {
  auto phrase = reason_phrase(status);
  return std::to_string(status) + " " + std::string(phrase ? *phrase : "<unknown status code>");
}

// --- encoding -------------------------------------------------------------------

std::string percent_encode(std::string_view text) {
  std::string out;
  // Only a lower bound: each escaped byte takes three characters, and the string then grows by
  // itself.
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (is_alnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      append_escape(out, c);
    }
  }
  return out;
}

// Differs from percent_encode in three characters: a space becomes '+', '*' stays as it is and '~'
// becomes "%7E". A literal '+' is escaped to "%2B", so it cannot be confused with a space.
std::string form_urlencode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (is_alnum(c) || c == '*' || c == '-' || c == '.' || c == '_') {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      append_escape(out, c);
    }
  }
  return out;
}

// Joins the pairs in the given order and keeps duplicates: {"a","1 2"} and {"b",""} give
// "a=1+2&b=". No pairs give an empty string.
std::string form_urlencoded_body(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string out;
  for (const auto& [key, value] : pairs) {
    // An empty out reliably marks the first pair, since each pair writes at least its '='.
    if (!out.empty()) out.push_back('&');
    out += form_urlencode(key);
    out.push_back('=');
    out += form_urlencode(value);
  }
  return out;
}

// Appends "?" without inspecting url, so url must not already hold a query or a fragment. With no
// pairs it comes back unchanged, without a trailing "?".
std::string with_query(std::string url,
                       const std::vector<std::pair<std::string, std::string>>& pairs) {
  if (pairs.empty()) return url;
  return url + "?" + form_urlencoded_body(pairs);
}

// --- errors ------------------------------------------------------------------------

namespace {

// Ties a cause to its message template. A new Cause needs a row here, or cause_text returns an
// empty string for it.
struct CauseRow {
  Cause cause;
  std::string_view text;  // "{host}" and "{status}" are filled in
};

// The one table of the client's texts.
constexpr CauseRow kCauseTexts[] = {
    {Cause::bad_address, "ongeldig adres"},
    {Cause::unsupported_scheme, "adres van een soort die niet wordt ondersteund ({host})"},
    {Cause::plain_http_refused, "onbeveiligde verbinding met {host} geweigerd (alleen https)"},
    {Cause::bad_header, "ongeldig verzoek"},
    {Cause::host_not_found, "server niet gevonden ({host})"},
    {Cause::proxy_not_found, "proxyserver niet gevonden"},
    {Cause::no_connection, "geen verbinding met {host}"},
    {Cause::timed_out, "{host} antwoordde niet op tijd"},
    {Cause::too_slow, "verbinding met {host} te traag"},
    {Cause::stalled, "antwoord van {host} stokt"},
    {Cause::secure_connection_failed, "beveiligde verbinding met {host} mislukt"},
    {Cause::connection_lost, "verbinding met {host} verbroken"},
    {Cause::bad_reply, "antwoord van {host} niet leesbaar"},
    {Cause::too_many_redirects, "te veel doorverwijzingen bij {host}"},
    {Cause::bad_redirect, "ongeldige doorverwijzing bij {host}"},
    {Cause::body_broken, "antwoord van {host} brak af"},
    {Cause::body_cut, "antwoord van {host} onvolledig"},
    {Cause::too_large, "antwoord te groot ({host})"},
    {Cause::stopped, kBodyErrorText},
    {Cause::not_readable, kDecodeErrorText},
    {Cause::status_not_found, "niet gevonden op {host} (HTTP {status})"},
    {Cause::status_refused, "{host} weigerde het verzoek (HTTP {status})"},
    {Cause::status_server, "storing bij {host} (HTTP {status})"},
    {Cause::other, "verzoek aan {host} mislukt"},
};

void fill(std::string& text, std::string_view name, std::string_view value) {
  // The search resumes after the inserted value, so a value that itself contains the placeholder
  // is not expanded again and cannot make the loop run forever.
  for (auto at = text.find(name); at != std::string::npos; at = text.find(name, at + value.size()))
    text.replace(at, name.size(), value);
}

}  // namespace

// Copies the matching template and fills in both placeholders; a template lacking one is left
// alone by that step. For example, status_not_found with host "example.com" and status 404 gives
// "niet gevonden op example.com (HTTP 404)".
std::string cause_text(Cause cause, std::string_view host, int status) {
  std::string text;
  for (const auto& row : kCauseTexts) {
    if (row.cause == cause) text = row.text;
  }
  // A failure before any address was read has no host to name.
  fill(text, "{host}", host.empty() ? std::string_view("de server") : host);
  fill(text, "{status}", std::to_string(status));
  return text;
}

// Looks at cause alone. bad_redirect is left out although kind() also maps it to invalid, because
// a redirect comes from a reply and so follows a request that was sent.
bool Error::refused_before_sending() const {
  return cause == Cause::bad_address || cause == Cause::unsupported_scheme ||
         cause == Cause::plain_http_refused || cause == Cause::bad_header;
}

base::ErrorKind Error::kind() const {
  // Takes precedence over the cause: host_not_found with no_network set reports no_network, not
  // offline.
  if (no_network) return base::ErrorKind::no_network;
  // There is no default label, so compilers that check enum switches can warn when a new Cause is
  // not sorted into a kind.
  switch (cause) {
    case Cause::bad_address:
    case Cause::unsupported_scheme:
    case Cause::plain_http_refused:
    case Cause::bad_header:
    case Cause::bad_redirect:
      return base::ErrorKind::invalid;
    case Cause::host_not_found:
    case Cause::proxy_not_found:
    case Cause::no_connection:
    case Cause::timed_out:
    case Cause::too_slow:
    case Cause::stalled:
    case Cause::secure_connection_failed:
    case Cause::connection_lost:
    // A body that broke off counts as a connection problem, whereas body_cut below is put down to
    // the server.
    case Cause::body_broken:
      return base::ErrorKind::offline;
    case Cause::bad_reply:
    case Cause::body_cut:
    case Cause::too_many_redirects:
    case Cause::too_large:
    case Cause::not_readable:
    case Cause::status_server:
      return base::ErrorKind::server;
    case Cause::stopped:
      return base::ErrorKind::stopped;
    case Cause::status_not_found:
      return base::ErrorKind::not_found;
    case Cause::status_refused:
      return base::ErrorKind::refused;
    case Cause::other:
      break;
  }
  // Reached for Cause::other, where the two flags are the remaining hint that the connection was
  // at fault.
  if (timed_out || connect_failed) return base::ErrorKind::offline;
  return base::ErrorKind::other;
}

base::Reason Error::reason() const {
  const bool ended_short = cause == Cause::stalled || cause == Cause::too_slow;
  // The condition groups as (in_body && ended_short), so a stalled or too_slow failure outside the
  // body yields none.
  return in_body && ended_short ? base::Reason::stalled : base::Reason::none;
}

// Builds the error for a reply that arrived but could not be decoded, which kind() reports as
// server. The message is the same constant that the not_readable row uses, and service and area
// come from the reply.
Error decode_error(const ResponseHead& reply) {
  Error e;
  e.cause = Cause::not_readable;
  e.message = std::string(kDecodeErrorText);
  e.service = reply.service;
  e.area = reply.area;
  return e;
}

// Builds a bad_reply error when only the address is at hand, not a ResponseHead, which is why the
// caller passes service and area. Setting in_body does not affect reason(), which needs a stalled
// or too_slow cause as well.
Error unreadable_reply(std::string_view address, std::string reader, base::Service service,
                       base::Area area) {
  Error e = detail::make_error(Cause::bad_reply, detail::Url::parse(address), std::move(reader));
  e.in_body = true;
  e.service = service;
  e.area = area;
  return e;
}

// Turns a 4xx or 5xx status into an error and returns nullopt for anything else, including codes
// above 599. An empty result therefore means "no error status", not "2xx".
std::optional<Error> error_for_status(const ResponseHead& head) {
  if (head.status < 400 || head.status > 599) return std::nullopt;
  Error e;
  e.service = head.service;
  e.area = head.area;
  // 404 and 410 are tested first because they also lie below 500: 410 gives status_not_found, 403
  // status_refused and 503 status_server.
  e.cause = head.status == 404 || head.status == 410 ? Cause::status_not_found
            : head.status < 500                      ? Cause::status_refused
                                                     : Cause::status_server;
  // If the URL does not parse, the error is still built: the message falls back to "de server" and
  // the parentheses in detail stay empty.
  const auto url = detail::Url::parse(head.url);
  e.message =
      cause_text(e.cause, url ? std::string_view(url->host()) : std::string_view(), head.status);
  e.detail = head.status_text() + " (" + (url ? url->origin() : std::string()) + ")";
  return e;
}

// --- Request builders -------------------------------------------------------------

namespace {
Request make(std::string method, std::string url) {
  Request r;
  r.method = std::move(method);
  r.url = std::move(url);
  return r;
}
}  // namespace

// Like the other builder methods, returns *this for chaining. On a temporary, as in
// Request::get(url).for_service(...), store the result in a Request value; a reference to it would
// dangle once the statement ends.
Request& Request::for_service(base::Service asked, base::Area part) {
  service = asked;
  area = part;
  return *this;
}

Request Request::get(std::string url) { return make("GET", std::move(url)); }
Request Request::post(std::string url) { return make("POST", std::move(url)); }
Request Request::put(std::string url) { return make("PUT", std::move(url)); }
Request Request::patch(std::string url) { return make("PATCH", std::move(url)); }
Request Request::del(std::string url) { return make("DELETE", std::move(url)); }
Request Request::head(std::string url) { return make("HEAD", std::move(url)); }

// Replaces an earlier header of that name, so a request built this way cannot carry one name
// twice.
Request& Request::header(std::string name, std::string value) {
  headers.set(std::move(name), std::move(value));
  return *this;
}

Request& Request::bearer_auth(std::string_view token) {
  headers.set("Authorization", "Bearer " + std::string(token));
  return *this;
}

Request& Request::credential_header(std::string name, std::string value) {
  // Copies the name before the next line moves it away; swapping the two lines could record an
  // empty name.
  credential_headers.push_back(name);
  headers.set(std::move(name), std::move(value));
  return *this;
}

Request& Request::json(std::string json_text) {
  // Adds the type only if none is set, so a caller's own Content-Type survives whether header() is
  // called before or after.
  if (!headers.contains("Content-Type")) headers.add("Content-Type", "application/json");
  body = std::move(json_text);
  return *this;
}

// Encodes the pairs as the body, replacing an earlier one. An existing Content-Type is kept,
// including the one json() adds, so calling form() after json() still sends "application/json".
Request& Request::form(const std::vector<std::pair<std::string, std::string>>& pairs) {
  if (!headers.contains("Content-Type"))
    headers.add("Content-Type", "application/x-www-form-urlencoded");
  body = form_urlencoded_body(pairs);
  return *this;
}

Request& Request::bytes(std::string data, std::string_view content_type) {
  // Unlike json() and form(), a non-empty type here overrides the one already set; an empty type
  // leaves the headers untouched.
  if (!content_type.empty()) headers.set("Content-Type", std::string(content_type));
  body = std::move(data);
  return *this;
}

Request& Request::timeout_after(std::chrono::milliseconds limit) {
  timeout = limit;
  return *this;
}

Request& Request::max_body(std::size_t bytes) {
  max_body_bytes = bytes;
  return *this;
}

Request& Request::no_redirects() {
  follow_redirects = false;
  return *this;
}

}  // namespace http
