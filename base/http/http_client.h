#pragma once

// The launcher's one HTTP client (libcurl underneath).
//
// A `Client` is a cheap, copyable handle: copies share one connection cache,
// DNS cache and TLS session cache, and any number of threads may send through
// the same client at once. Requests block the calling thread; run them on the
// task pool (base/async) rather than on the UI thread.
//
// Error texts are Dutch, in players' words, and name at most the host (an
// address's path or query may carry a secret), e.g. "geen verbinding met
// 127.0.0.1"; callers pass them on unchanged to the page. The cause in full
// goes to the client's failure log (ClientOptions::failure_log).
//
// A connection is kept for the next request only after a clean exchange; a
// GET whose kept connection held what an earlier server sent past its reply,
// or whose body the server cut short, is asked again, once, on a new
// connection. A request with any other method than GET or HEAD may change
// something on the server: it goes on a new connection of its own and
// reaches the server at most once (a failure is the caller's to say, never
// sent again by the client or by curl underneath).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/clock/clock.h"
#include "base/result/error.h"
#include "base/result/result.h"

namespace http {

// ---------------------------------------------------------------------------
// Header list: keeps order and duplicates; names compare ASCII case-insensitively.
class Headers {
 public:
  using Entry = std::pair<std::string, std::string>;

  // Appends a header (an existing one of the same name stays).
  void add(std::string name, std::string value);
  // Replaces every header of that name by this one.
  void set(std::string name, std::string value);
  void remove(std::string_view name);
  bool contains(std::string_view name) const;
  // First value of that name.
  std::optional<std::string> get(std::string_view name) const;
  std::vector<std::string> get_all(std::string_view name) const;
  const std::vector<Entry>& entries() const { return entries_; }
  bool empty() const { return entries_.empty(); }

 private:
  std::vector<Entry> entries_;
};

// ---------------------------------------------------------------------------
// Status codes.

// The standard reason phrase of a status code (IANA registry), or none.
std::optional<std::string_view> reason_phrase(int status);
// "404 Not Found"; "299 <unknown status code>" for a code without a phrase.
std::string status_text(int status);

// ---------------------------------------------------------------------------
// Encoding helpers.

// Query values: every byte other than ASCII letters, digits and "-._~" becomes
// "%XX" (upper-case hex), one escape per UTF-8 byte.
std::string percent_encode(std::string_view text);
// application/x-www-form-urlencoded component: letters, digits and "*-._"
// kept, space becomes "+", every other byte "%XX".
std::string form_urlencode(std::string_view text);
// "k1=v1&k2=v2" with both sides form-encoded, pairs in the given order.
std::string form_urlencoded_body(const std::vector<std::pair<std::string, std::string>>& pairs);
// `url` followed by "?" and the form-encoded pairs; `url` itself when empty.
std::string with_query(std::string url,
                       const std::vector<std::pair<std::string, std::string>>& pairs);

// ---------------------------------------------------------------------------
// Client settings.

// The least a request must move to go on: fewer than `bytes` (reply bytes in
// and request bytes out together) within any `window` ends it as a stall
// does, so a server that sends a byte now and then cannot hold it for ever.
// A zero field: no such check.
struct MinimumRate {
  std::uint64_t bytes = 0;
  std::chrono::milliseconds window{0};

  bool active() const { return bytes > 0 && window.count() > 0; }
};

// Where a client reports each failure in full: its text, curl's wording of
// the cause and the address's origin (never its path or query, which may
// hold a secret), e.g. to the launcher log.
using FailureLog = std::function<void(std::string_view line)>;

// Where a client tells, for every request that names a service, whether that
// service (and part) answered: reachable (no failure) when a reply came that
// is no server fault (a status below 500), unreachable when no reply came or
// it was a 5xx, with the kind of that failure: no_network when this computer
// reached no network, offline when the service did not answer (no
// connection, no answer in time, the reply broke off), server for a 5xx or a
// reply that could not be read. A request refused before it was sent, or
// stopped before any reply, tells nothing.
using ServiceWatch = std::function<void(base::Service service, base::Area area,
                                        std::optional<base::ErrorKind> failure)>;

struct ClientOptions {
  // Sent as User-Agent unless a request sets its own; empty: none sent.
  std::string user_agent;
  // Limit for establishing the connection (TCP and TLS); zero: curl's default.
  std::chrono::milliseconds connect_timeout{0};
  // Limit for the whole request, redirects and body included; zero: none.
  // A request may set its own; a handle from Client::without_total_limit()
  // leaves it out.
  std::chrono::milliseconds timeout{0};
  // Longest wait for further data (reply bytes in, or request bytes out);
  // zero: none. Unlike `timeout` it lets a long download run as long as data
  // keeps coming.
  std::chrono::milliseconds read_timeout{0};
  // Applies to every request, with or without a total limit.
  MinimumRate min_rate;
  // The least the line must carry over a longer span, shared by the requests
  // of this process under way at the same time: a request that moves fewer
  // than `bytes` divided by the most requests under way during a `window`
  // ends as too slow. Where min_rate ends a drip, this ends a reply that
  // keeps just above it and would take a day to arrive.
  MinimumRate shared_rate;
  // What read_timeout, min_rate and shared_rate measure their spans on (the
  // total limit is curl's own, on the system's clock). A client refuses to
  // be made without one.
  std::shared_ptr<const base::Clock> clock = base::shared_system_clock();
  // Redirects followed per request; the next one after this many fails.
  int max_redirects = 10;
  // true: proxy from http_proxy / https_proxy / all_proxy / no_proxy.
  bool proxy_from_environment = true;
  // true: only https addresses, plus http to 127.0.0.1, localhost and [::1].
  // Anything else fails before a connection is attempted. Whatever this says,
  // a request that has gone over https never goes on over plain http.
  bool https_only = false;
  // Authorities (PEM certificates) this client trusts in place of the
  // system's: for test servers of our own on this machine. Empty: the
  // system's.
  std::string trusted_certificates;
  // Hear this client's failures and outcomes, and those of every client made
  // from its options (https_only_client); none: not reported.
  FailureLog failure_log;
  ServiceWatch service_watch;
};

// The launcher's shared client: "TavenMoorLauncher/0.3.39", 4 s to connect,
// 30 s for a whole exchange (a request may set its own; large downloads go
// through Client::without_total_limit()), a read time-out of 30 s, at least
// kLauncherMinRate and kLauncherSharedRate moved, redirects followed, proxy
// from the environment.
ClientOptions launcher_client_options();

// 16 KiB per 30 s, some 550 bytes a second: far below any connection a game
// could be downloaded over, far above a server that drips bytes to hold a
// request open.
inline constexpr MinimumRate kLauncherMinRate{std::uint64_t{16} << 10, std::chrono::seconds(30)};

// 960 KiB per 2 minutes, 8 KiB (64 kbit) a second on average, shared by the
// downloads under way: a steady 256 kbit/s line carries four times as much,
// also split among a pass's parallel files, while a server that sends just
// above kLauncherMinRate ends within the first 2 minutes instead of holding a
// 50 MiB download (and the start waiting on it) for a day.
inline constexpr MinimumRate kLauncherSharedRate{std::uint64_t{960} << 10, std::chrono::minutes(2)};

// ---------------------------------------------------------------------------
// Request.
// The largest reply body Client::send and send_keeping_head hold in memory
// unless a request sets its own: JSON replies and small pictures are far
// smaller; an endless or huge body ends with Cause::too_large.
inline constexpr std::size_t kDefaultMaxBodyBytes = std::size_t{8} << 20;  // 8 MiB

struct Request {
  // Anything but GET and HEAD is taken to change something on the server:
  // sent on a connection of its own, at most once (see the top of this file).
  std::string method = "GET";
  std::string url;
  Headers headers;
  std::string body;  // raw bytes; sent when non-empty or when the method is POST/PUT/PATCH
  // Overrides the client's total limit for this request; zero: none.
  std::optional<std::chrono::milliseconds> timeout;
  // false: a 3xx reply is returned as it is.
  bool follow_redirects = true;
  // Names of headers that carry a credential of their own (besides
  // Authorization and cookies): dropped alike when a redirect leaves the
  // host or goes down from https to http.
  std::vector<std::string> credential_headers;
  // Client::send and send_keeping_head: the most body bytes kept in memory.
  std::size_t max_body_bytes = kDefaultMaxBodyBytes;
  // The outside service asked: every failure of the request, and the reply's
  // head (so a status or an unreadable body judged from it), names it.
  base::Service service = base::Service::none;
  // Which of the service's parts is asked (the website's news, its store),
  // where one service does several things that can be away on their own.
  base::Area area = base::Area::none;

  static Request get(std::string url);
  static Request post(std::string url);
  static Request put(std::string url);
  static Request patch(std::string url);
  static Request del(std::string url);
  static Request head(std::string url);

  // Chainable setters.
  Request& header(std::string name, std::string value);             // replaces same name
  Request& bearer_auth(std::string_view token);                     // Authorization: Bearer <token>
  Request& credential_header(std::string name, std::string value);  // see credential_headers
  // Body of JSON text; Content-Type application/json unless already set.
  Request& json(std::string json_text);
  // Form body; Content-Type application/x-www-form-urlencoded unless already set.
  Request& form(const std::vector<std::pair<std::string, std::string>>& pairs);
  // Raw body; sets Content-Type only when `content_type` is not empty.
  Request& bytes(std::string data, std::string_view content_type = {});
  Request& timeout_after(std::chrono::milliseconds limit);
  Request& no_redirects();
  Request& max_body(std::size_t bytes);
  Request& for_service(base::Service asked, base::Area part = base::Area::none);
};

// ---------------------------------------------------------------------------
// Response.
struct ResponseHead {
  int status = 0;
  std::string reason;  // standard phrase of `status`, or "<unknown status code>"
  Headers headers;
  std::string url;  // final address, after redirects
  // The announced Content-Length; none when absent (e.g. chunked).
  std::optional<std::uint64_t> content_length;
  // The service (and part) the request named.
  base::Service service = base::Service::none;
  base::Area area = base::Area::none;

  bool success() const { return status >= 200 && status <= 299; }
  std::string status_text() const { return http::status_text(status); }
};

struct Response : ResponseHead {
  std::string body;
};

// ---------------------------------------------------------------------------
// Errors. A failure's kind is the program's own (base::ErrorKind, from the
// cause); the cause says what went wrong in the client's words, and whether
// the reply's head had come says where.

// What went wrong: each has one text in cause_text.
enum class Cause {
  bad_address,         // not an address we can read
  unsupported_scheme,  // neither http nor https
  plain_http_refused,  // the https-only rule, or http after https
  bad_header,          // a header that would split the request
  host_not_found,      // the name does not resolve
  proxy_not_found,
  no_connection,  // refused or unreachable
  timed_out,
  too_slow,                  // under the client's minimum or shared rate
  stalled,                   // the body stopped coming: nothing for the read time-out
  secure_connection_failed,  // TLS handshake or certificate
  connection_lost,           // reset, or closed without a reply
  bad_reply,                 // not HTTP as we know it
  too_many_redirects,
  bad_redirect,  // to a scheme we do not follow
  body_broken,   // the body broke off
  body_cut,      // the server closed before the length it announced
  too_large,     // the body is over the request's cap
  stopped,       // a streaming callback stopped it
  not_readable,  // the body is not in the expected format
  status_not_found,
  status_refused,  // another 4xx
  status_server,   // 5xx
  other,
};

// The one table of the client's texts: `host` fills "{host}", `status` the
// status code of the status causes.
std::string cause_text(Cause cause, std::string_view host = {}, int status = 0);

struct Error {
  Cause cause = Cause::other;
  // The reply's head had come: the body broke off, ran over its time or over
  // its cap (a failure of the exchange before the head has none).
  bool in_body = false;
  // The text shown and logged, e.g. "geen verbinding met api.example.org".
  std::string message;
  // curl's own wording of the cause, for diagnostics only; may be empty.
  std::string detail;
  // The address's scheme, host and port, for the failure log; may be empty.
  std::string origin;
  bool timed_out = false;       // a time limit, the read time-out or the minimum rate ended it
  bool connect_failed = false;  // no connection could be made (refused, unreachable, DNS)
  // This computer reached no network at all: the name did not resolve, or
  // there was no route to the address (the cable out, the wifi off), where
  // a server that refuses or never answers is the server's own doing.
  bool no_network = false;
  base::Service service = base::Service::none;  // the service the request named
  base::Area area = base::Area::none;           // and its part

  const std::string& text() const { return message; }
  // The kind follows the cause: no network at all is no_network; no
  // connection, a time limit or a stall is offline; 404 not found; another 4xx refused; 5xx,
  // unreadable or cut replies server; a refused address invalid; a stop of the reader stopped.
  base::ErrorKind kind() const;
  // stalled where a reply had begun and then stopped coming, or came too slowly to finish
  // (a download that stops is not a service that cannot be reached); none otherwise.
  base::Reason reason() const;
  // Nothing was sent: the address, its scheme or a header was refused first.
  bool refused_before_sending() const;
  // The failure as the rest of the program passes it on: its kind, its text
  // `message`, curl's wording the cause, and the service (and part) the
  // request named.
  operator base::Error() const {
    return base::Error(kind(), message, detail).from(service, area).because(reason());
  }
};

// The texts of errors raised outside the client (e.g. a JSON parser over a body).
inline constexpr std::string_view kDecodeErrorText = "antwoord niet leesbaar";
inline constexpr std::string_view kBodyErrorText = "overdracht afgebroken";
// The body of `reply` could not be read (kind server): it names the reply's
// service and part, so it takes the reply.
Error decode_error(const ResponseHead& reply);
// What came from `address` does not read as what was asked (a document that
// is not JSON): kind server, "antwoord van <host> niet leesbaar", naming the
// service and part asked, with the reader's own words as its detail.
Error unreadable_reply(std::string_view address, std::string reader,
                       base::Service service = base::Service::none,
                       base::Area area = base::Area::none);

// A 4xx/5xx reply as an error (Cause::status_*), e.g. "niet gevonden op
// example.org (HTTP 404)"; none for other statuses.
std::optional<Error> error_for_status(const ResponseHead& head);

// ---------------------------------------------------------------------------
// Streaming: the head of the final reply first, then the body in pieces.
// Either callback returns false to stop; the request then ends with a
// Cause::stopped error.
struct StreamHandler {
  std::function<bool(const ResponseHead&)> on_head;  // optional
  std::function<bool(std::string_view chunk)> on_data;
  // Optional: forgets what on_data took, before a GET whose body the server
  // cut short is asked once more; false, or none, ends the request with the
  // cut body's error.
  std::function<bool()> on_restart;
};

// ---------------------------------------------------------------------------
class Client {
 public:
  // Fails with curl's text when the library cannot be set up.
  static base::Result<Client> create(const ClientOptions& options);

  // Sends and reads the whole body.
  base::Result<Response, Error> send(const Request& request) const;
  // Sends and hands the body over piece by piece; the returned head has no body.
  base::Result<ResponseHead, Error> send_streaming(const Request& request,
                                                   const StreamHandler& handler) const;

  const ClientOptions& options() const;
  // Hands `line` to the options' failure log, when there is one: for a
  // request its caller refused before the client saw it.
  void log_failure(std::string_view line) const;

  // The same client (connections and caches shared) for large downloads:
  // its requests have no total limit unless they set their own; the read
  // time-out and the minimum rate still end a stall or a trickle.
  Client without_total_limit() const;

  struct Impl;

 private:
  explicit Client(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
  std::shared_ptr<Impl> impl_;
  bool total_limit_ = true;
};

// A client with the settings of `shared` that refuses plain http except to
// the loopback host, on the first request and on every redirect, for what
// must not travel in the clear (mod files, the log upload).
base::Result<Client> https_only_client(const Client& shared);

// A failed exchange, with the final reply's head when it arrived before the
// failure (its body could not be read), so callers can judge the status.
struct Failure {
  Error error;
  std::optional<ResponseHead> head;
};

// Which replies have their body read.
enum class ReadBody {
  always,
  // Only a reply whose status is outside 200..299: a success is judged by
  // its status alone, so one whose body breaks off still counts.
  unless_success,
};

// Client::send, keeping the head of a reply whose body could not be read.
base::Result<Response, Failure> send_keeping_head(const Client& client, const Request& request,
                                                  ReadBody read = ReadBody::always);

}  // namespace http
