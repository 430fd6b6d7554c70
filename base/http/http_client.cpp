#include "base/http/http_client.h"

#include <curl/curl.h>
#include <poll.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <mutex>

#include "base/http/url.h"
#include "base/result/result.h"

namespace http {

using detail::Url;

ClientOptions launcher_client_options() {
  ClientOptions o;
  o.user_agent = "TavenMoorLauncher/0.3.39";
  o.connect_timeout = std::chrono::seconds(4);
  o.timeout = std::chrono::seconds(30);
  o.read_timeout = std::chrono::seconds(30);
  o.min_rate = kLauncherMinRate;
  o.shared_rate = kLauncherSharedRate;
  o.max_redirects = 10;
  o.proxy_from_environment = true;
  return o;
}

namespace {

constexpr std::size_t kMaxIdleHandles = 16;

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

std::string trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return std::string(s);
}

// An error with its text from the table; the cause in full goes to the
// failure log once the request has ended (report_failure).
Error make_error(Cause cause, const std::optional<Url>& url, std::string detail = {}) {
  Error e;
  e.cause = cause;
  e.message = cause_text(cause, url ? std::string_view(url->host()) : std::string_view());
  e.detail = std::move(detail);
  e.origin = url ? url->origin() : std::string();
  return e;
}

void report_failure(const ClientOptions& options, const Error& e) {
  // A reader that stops on purpose has its own reason.
  if (!options.failure_log || e.cause == Cause::stopped) return;
  options.failure_log("HTTP: " + e.message + " [" + (e.detail.empty() ? "-" : e.detail) + "] " +
                      e.origin);
}

Error builder_error(const std::optional<Url>& url, Cause cause, std::string detail) {
  return make_error(cause, url, std::move(detail));
}

// The table's cause of a failed curl transfer.
Cause cause_of(CURLcode rc) {
  switch (rc) {
    case CURLE_URL_MALFORMAT:
      return Cause::bad_address;
    case CURLE_COULDNT_RESOLVE_HOST:
      return Cause::host_not_found;
    case CURLE_COULDNT_RESOLVE_PROXY:
      return Cause::proxy_not_found;
    case CURLE_COULDNT_CONNECT:
      return Cause::no_connection;
    case CURLE_OPERATION_TIMEDOUT:
      return Cause::timed_out;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
      return Cause::secure_connection_failed;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
      return Cause::connection_lost;
    // The scheme is checked before curl sees the address, so curl's refusal
    // of a protocol is a reply that is not HTTP (an HTTP/0.9 answer).
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_HTTP2:
      return Cause::bad_reply;
    case CURLE_TOO_MANY_REDIRECTS:
      return Cause::too_many_redirects;
    default:
      return Cause::other;
  }
}

// A header name is an HTTP token; a value may hold tabs and any byte from
// the space up except DEL, but no other control byte. Anything else could
// end the header line and add lines of its own to the request.
bool is_header_name(std::string_view name) {
  if (name.empty()) return false;
  for (const unsigned char c : name) {
    const bool token =
        (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
        std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
    if (!token) return false;
  }
  return true;
}

bool is_header_value(std::string_view value) {
  for (const unsigned char c : value) {
    if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
  }
  return true;
}

// A reply that could not be read, or none at all, where a connection that an
// earlier request left open was used: what that request's server left on it
// (bytes past its announced length) may have been read as this reply.
bool spoiled_by_earlier_reply(CURLcode rc) {
  return rc == CURLE_UNSUPPORTED_PROTOCOL || rc == CURLE_WEIRD_SERVER_REPLY ||
         rc == CURLE_GOT_NOTHING || rc == CURLE_RECV_ERROR || rc == CURLE_SEND_ERROR;
}

// Asking again cannot do twice what the first request did.
bool is_idempotent(std::string_view method) { return method == "GET" || method == "HEAD"; }

// Whether the connection a finished exchange leaves open has nothing more to
// read: bytes past the reply's end (a server that sent more than its
// Content-Length) would be read as the next request's reply.
bool nothing_left_to_read(CURL* h) {
  curl_socket_t fd = CURL_SOCKET_BAD;
  if (curl_easy_getinfo(h, CURLINFO_ACTIVESOCKET, &fd) != CURLE_OK || fd == CURL_SOCKET_BAD)
    return true;  // curl closed it itself
  pollfd p{.fd = fd, .events = POLLIN, .revents = 0};
  return ::poll(&p, 1, 0) == 0;
}

bool is_followed_redirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The requests of this process under way, which share the shared rate.
std::atomic<std::uint64_t> requests_under_way{0};

// One rate rule over consecutive windows: each window must move at least the
// rule's bytes divided by the most requests that shared it.
struct RateWindow {
  MinimumRate rule;
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  std::uint64_t moved_at_start = 0;
  std::uint64_t most_sharing = 1;

  // When the window that just ended moved too little, the detail for the
  // log; otherwise starts the next window once this one is over.
  std::optional<std::string> ended_short(std::chrono::steady_clock::time_point now,
                                         std::uint64_t moved, std::uint64_t sharing) {
    if (!rule.active()) return std::nullopt;
    most_sharing = std::max({most_sharing, sharing, std::uint64_t{1}});
    if (now - start < rule.window) return std::nullopt;
    const std::uint64_t needed = rule.bytes / most_sharing;
    if (moved - moved_at_start < needed)
      return "under " + std::to_string(needed) + " bytes in " +
             std::to_string(rule.window.count()) + " ms" +
             (most_sharing > 1 ? " (" + std::to_string(most_sharing) + " requests under way)"
                               : std::string());
    start = now;
    moved_at_start = moved;
    most_sharing = sharing;
    return std::nullopt;
  }
};

// One request's progress through curl's callbacks.
struct Transfer {
  const StreamHandler* handler = nullptr;
  bool follow_redirects = true;
  const Url* url = nullptr;

  // Head of the reply block being read.
  int status = 0;
  Headers headers;
  bool head_done = false;    // the final (non-1xx) head has arrived
  bool redirecting = false;  // this reply is a redirect we follow: body ignored
  bool aborted = false;
  ResponseHead head;

  // Read time-out: the request ends when no byte has moved for this long.
  std::chrono::milliseconds read_timeout{0};
  std::chrono::steady_clock::time_point last_activity = std::chrono::steady_clock::now();
  curl_off_t last_down = 0, last_up = 0;
  bool stalled = false;

  // Bytes moved (head, body, request body), judged per window by the
  // minimum rate and by the shared rate.
  std::uint64_t moved = 0;
  RateWindow min_rate;
  RateWindow shared_rate;
  bool too_slow = false;
  std::string too_slow_detail;

  // The exchange failed before any reply was read, on a connection an
  // earlier request had left open: worth asking again on a new one.
  bool spoiled_connection = false;

  const base::Clock* clock = nullptr;  // the client's, for the spans above
  void touch() { last_activity = clock->steady_now(); }

  static int on_progress(void* user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
    auto* t = static_cast<Transfer*>(user);
    const auto now = t->clock->steady_now();
    if (ulnow > t->last_up) t->moved += static_cast<std::uint64_t>(ulnow - t->last_up);
    if (dlnow != t->last_down || ulnow != t->last_up) {
      t->last_down = dlnow;
      t->last_up = ulnow;
      t->touch();
    } else if (t->read_timeout.count() > 0 && now - t->last_activity > t->read_timeout) {
      t->stalled = true;
      return 1;
    }
    const std::uint64_t under_way = requests_under_way.load(std::memory_order_relaxed);
    for (RateWindow* w : {&t->min_rate, &t->shared_rate}) {
      if (auto short_by = w->ended_short(now, t->moved, w == &t->shared_rate ? under_way : 1)) {
        t->too_slow = true;
        t->too_slow_detail = std::move(*short_by);
        return 1;
      }
    }
    return 0;
  }

  void finish_head() {
    head_done = true;
    redirecting = follow_redirects && is_followed_redirect(status) && headers.contains("Location");
    if (redirecting) return;
    head.status = status;
    head.reason = std::string(reason_phrase(status).value_or("<unknown status code>"));
    head.headers = headers;
    head.url = url->text();
    head.content_length.reset();
    auto te = headers.get("Transfer-Encoding");
    auto cl = headers.get("Content-Length");
    if (cl && !(te && te->find("chunked") != std::string::npos)) {
      std::uint64_t n = 0;
      std::string v = trim(*cl);
      auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
      if (ec == std::errc() && end == v.data() + v.size()) head.content_length = n;
    }
    if (handler->on_head && !handler->on_head(head)) aborted = true;
  }

  static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    t->touch();
    t->moved += n;
    std::string_view line(data, n);
    if (line.starts_with("HTTP/")) {
      // A new reply block (after 1xx replies there is more than one).
      t->headers = Headers();
      t->status = 0;
      auto space = line.find(' ');
      if (space != std::string_view::npos) {
        std::string_view rest = line.substr(space + 1);
        std::from_chars(rest.data(), rest.data() + std::min<std::size_t>(3, rest.size()),
                        t->status);
      }
      return n;
    }
    if (line == "\r\n" || line == "\n") {
      // Trailers of a chunked body end with a blank line too.
      if (t->status >= 200 && !t->head_done) {
        t->finish_head();
        if (t->aborted) return 0;
      }
      return n;
    }
    auto colon = line.find(':');
    if (colon != std::string_view::npos) {
      t->headers.add(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
    }
    return n;
  }

  static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    t->touch();
    t->moved += n;
    if (!t->head_done) {
      t->finish_head();
      if (t->aborted) return 0;
    }
    if (t->redirecting || n == 0) return n;
    if (!t->handler->on_data(std::string_view(data, n))) {
      t->aborted = true;
      return 0;
    }
    return n;
  }
};

}  // namespace

// ---------------------------------------------------------------------------

struct Client::Impl {
  ClientOptions options;
  CURLSH* share = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> share_locks;
  std::mutex pool_mutex;
  std::vector<CURL*> idle;

  ~Impl() {
    for (CURL* h : idle) curl_easy_cleanup(h);
    if (share) curl_share_cleanup(share);
  }

  static void lock_cb(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<Impl*>(user)->share_locks[static_cast<std::size_t>(data)].lock();
  }
  static void unlock_cb(CURL*, curl_lock_data data, void* user) {
    static_cast<Impl*>(user)->share_locks[static_cast<std::size_t>(data)].unlock();
  }

  // Easy handles keep their live connections between requests, so a request
  // reuses a connection that an earlier one on the same handle left open.
  CURL* acquire() {
    {
      std::lock_guard lock(pool_mutex);
      if (!idle.empty()) {
        CURL* h = idle.back();
        idle.pop_back();
        return h;
      }
    }
    return curl_easy_init();
  }

  void release(CURL* h) {
    curl_easy_reset(h);
    std::lock_guard lock(pool_mutex);
    if (idle.size() < kMaxIdleHandles) {
      idle.push_back(h);
      return;
    }
    curl_easy_cleanup(h);
  }

  base::Result<ResponseHead, Error> execute(const Request& request, const StreamHandler& handler,
                                            bool total_limit);
  // One exchange; `fresh`: on a new connection, none of the pool's.
  base::Result<void, Error> perform_hop(const Url& url, const std::string& method,
                                        const Headers& headers, const std::string& body,
                                        std::chrono::milliseconds remaining, bool has_deadline,
                                        bool fresh, Transfer& transfer);
};

base::Result<Client> Client::create(const ClientOptions& options) {
  static std::once_flag once;
  static CURLcode init_result = CURLE_OK;
  std::call_once(once, [] { init_result = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (init_result != CURLE_OK)
    return base::fail(base::ErrorKind::other, std::string(curl_easy_strerror(init_result)));

  if (!options.clock) return base::fail(base::ErrorKind::invalid, "HTTP client without a clock");
  auto impl = std::make_shared<Impl>();
  impl->options = options;
  impl->share = curl_share_init();
  if (!impl->share)
    return base::fail(base::ErrorKind::other, std::string("curl_share_init failed"));
  curl_share_setopt(impl->share, CURLSHOPT_LOCKFUNC, &Impl::lock_cb);
  curl_share_setopt(impl->share, CURLSHOPT_UNLOCKFUNC, &Impl::unlock_cb);
  curl_share_setopt(impl->share, CURLSHOPT_USERDATA, impl.get());
  curl_share_setopt(impl->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  curl_share_setopt(impl->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  return Client(std::move(impl));
}

const ClientOptions& Client::options() const { return impl_->options; }

void Client::log_failure(std::string_view line) const {
  if (impl_->options.failure_log) impl_->options.failure_log(line);
}

base::Result<Client> https_only_client(const Client& shared) {
  ClientOptions options = shared.options();
  options.https_only = true;
  return Client::create(options);
}

Client Client::without_total_limit() const {
  Client copy = *this;
  copy.total_limit_ = false;
  return copy;
}

namespace {

// Reads the whole reply body into memory, at most the request's cap of it.
base::Result<Response, Failure> collect(const Client& client, const Request& request) {
  Response response;
  std::optional<ResponseHead> head;
  bool too_large = false;
  StreamHandler handler;
  handler.on_head = [&head](const ResponseHead& h) {
    head = h;
    return true;
  };
  handler.on_data = [&](std::string_view chunk) {
    if (chunk.size() > request.max_body_bytes - response.body.size()) {
      too_large = true;
      return false;
    }
    response.body.append(chunk);
    return true;
  };
  auto done = client.send_streaming(request, handler);
  if (too_large) {
    Error e = make_error(Cause::too_large, Url::parse(head ? head->url : ""),
                         "body over " + std::to_string(request.max_body_bytes) + " bytes");
    e.in_body = true;
    e.service = request.service;
    e.area = request.area;
    report_failure(client.options(), e);
    return std::unexpected(Failure{std::move(e), std::move(head)});
  }
  if (!done) return std::unexpected(Failure{std::move(done.error()), std::move(head)});
  static_cast<ResponseHead&>(response) = std::move(*done);
  return response;
}

}  // namespace

base::Result<Response, Error> Client::send(const Request& request) const {
  auto done = collect(*this, request);
  if (!done) return std::unexpected(std::move(done.error().error));
  return std::move(*done);
}

base::Result<Response, Failure> send_keeping_head(const Client& client, const Request& request) {
  return collect(client, request);
}

base::Result<ResponseHead, Error> Client::send_streaming(const Request& request,
                                                         const StreamHandler& handler) const {
  StreamHandler safe = handler;
  if (!safe.on_data) safe.on_data = [](std::string_view) { return true; };
  std::optional<int> status;
  safe.on_head = [&](const ResponseHead& head) {
    status = head.status;
    if (!handler.on_head) return true;
    ResponseHead named = head;
    named.service = request.service;
    named.area = request.area;
    return handler.on_head(named);
  };
  auto done = impl_->execute(request, safe, total_limit_);
  if (done) {
    done->service = request.service;
    done->area = request.area;
  } else {
    done.error().service = request.service;
    done.error().area = request.area;
    report_failure(impl_->options, done.error());
  }
  const ServiceWatch& watch = impl_->options.service_watch;
  if (watch && request.service != base::Service::none) {
    if (done) status = done->status;
    // A reply's status tells; without one, a failure of the exchange itself
    // does, but not a refusal before sending or a stop of our own.
    const bool told = status.has_value() || (!done.error().refused_before_sending() &&
                                             done.error().cause != Cause::stopped);
    if (told) {
      std::optional<base::ErrorKind> failure;
      if (!status) {
        failure = done.error().kind();
      } else if (*status >= 500) {
        failure = base::ErrorKind::server;
      }
      watch(request.service, request.area, failure);
    }
  }
  return done;
}

base::Result<ResponseHead, Error> Client::Impl::execute(const Request& request,
                                                        const StreamHandler& handler,
                                                        bool total_limit) {
  using Clock = std::chrono::steady_clock;
  const auto limit =
      request.timeout.value_or(total_limit ? options.timeout : std::chrono::milliseconds(0));
  const bool has_deadline = limit.count() > 0;
  const auto deadline = Clock::now() + limit;

  std::optional<Url> url = Url::parse(request.url);
  if (!url)
    return std::unexpected(builder_error(std::nullopt, Cause::bad_address, "unparsable address"));
  for (const auto& [name, value] : request.headers.entries()) {
    if (!is_header_name(name) || !is_header_value(value)) {
      return std::unexpected(builder_error(std::nullopt, Cause::bad_header, "invalid header"));
    }
  }

  std::string method = request.method;
  Headers headers = request.headers;
  std::string body = request.body;
  int redirects = 0;
  // Once a request has gone over https it never goes on over plain http,
  // whatever the host: this machine, the local network and a link-local
  // address (a cloud's metadata service) are as open to a listener as any.
  bool went_secure = false;

  while (true) {
    if (url->scheme() != "http" && url->scheme() != "https") {
      return std::unexpected(builder_error(url, Cause::unsupported_scheme, "unsupported scheme"));
    }
    // Checked before curl sees the address, so a refused address never gets
    // a single packet.
    if (went_secure && url->scheme() != "https") {
      return std::unexpected(
          builder_error(url, Cause::plain_http_refused, "redirect from https to plain http"));
    }
    if (options.https_only && !url->is_secure()) {
      return std::unexpected(builder_error(url, Cause::plain_http_refused, "https required"));
    }
    went_secure = went_secure || url->scheme() == "https";
    Transfer transfer;
    auto exchange = [&](bool fresh) -> base::Result<void, Error> {
      auto remaining =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (has_deadline && remaining.count() <= 0) {
        Error e = make_error(Cause::timed_out, url, "time limit reached");
        e.timed_out = true;
        return std::unexpected(std::move(e));
      }
      transfer = Transfer{};
      transfer.handler = &handler;
      transfer.follow_redirects = request.follow_redirects;
      transfer.url = &*url;
      return perform_hop(*url, method, headers, body, remaining, has_deadline, fresh, transfer);
    };
    auto hop = exchange(false);
    // Nothing of this reply reached the handler yet, so asking again on a new
    // connection is unseen by the caller.
    if (!hop && transfer.spoiled_connection && is_idempotent(method)) hop = exchange(true);
    if (!hop) return base::fail(std::move(hop));
    if (!transfer.redirecting) return std::move(transfer.head);

    // Follow the redirect ourselves, so credentials never travel to a host
    // they were not meant for.
    std::optional<Url> next = url->resolve(*transfer.headers.get("Location"));
    if (!next) {
      // Location we cannot read: hand the reply itself back.
      transfer.follow_redirects = false;
      transfer.redirecting = false;
      transfer.finish_head();
      if (transfer.aborted) {
        return std::unexpected(make_error(Cause::stopped, url));
      }
      return std::move(transfer.head);
    }
    if (redirects >= options.max_redirects) {
      return std::unexpected(make_error(Cause::too_many_redirects, url, "too many redirects"));
    }
    if (next->scheme() != "http" && next->scheme() != "https") {
      return std::unexpected(
          make_error(Cause::bad_redirect, url, "redirect to unsupported scheme"));
    }
    ++redirects;
    if (transfer.status == 301 || transfer.status == 302 || transfer.status == 303) {
      body.clear();
      for (auto name :
           {"Transfer-Encoding", "Content-Encoding", "Content-Type", "Content-Length"}) {
        headers.remove(name);
      }
      if (method != "GET" && method != "HEAD") method = "GET";
    }
    if (!url->credentials_may_follow_to(*next)) {
      for (auto name :
           {"Authorization", "Cookie", "Cookie2", "Proxy-Authorization", "WWW-Authenticate"}) {
        headers.remove(name);
      }
      for (const auto& name : request.credential_headers) headers.remove(name);
    }
    url = std::move(next);
  }
}

base::Result<void, Error> Client::Impl::perform_hop(const Url& url, const std::string& method,
                                                    const Headers& headers, const std::string& body,
                                                    std::chrono::milliseconds remaining,
                                                    bool has_deadline, bool fresh,
                                                    Transfer& transfer) {
  CURL* h = fresh ? curl_easy_init() : acquire();
  if (!h) return std::unexpected(make_error(Cause::other, url, "curl_easy_init failed"));
  // The handle, and the connection it keeps open, serves another request only
  // after a clean exchange: a reply cut short, over-long or refused by us
  // leaves its connection in a state the next reply would be read from.
  struct Release {
    Impl* impl;
    CURL* h;
    bool keep = false;
    ~Release() {
      if (keep) {
        impl->release(h);
      } else {
        curl_easy_cleanup(h);
      }
    }
  } release{this, h};

  std::array<char, CURL_ERROR_SIZE> error_buffer{};
  curl_easy_setopt(h, CURLOPT_SHARE, share);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_buffer.data());
  curl_easy_setopt(h, CURLOPT_URL, url.text().c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  if (!options.proxy_from_environment) curl_easy_setopt(h, CURLOPT_PROXY, "");
  if (!options.trusted_certificates.empty()) {
    curl_blob authorities{const_cast<char*>(options.trusted_certificates.data()),
                          options.trusted_certificates.size(), CURL_BLOB_COPY};
    curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &authorities);
  }
  if (options.connect_timeout.count() > 0) {
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(options.connect_timeout.count()));
  }
  if (has_deadline) curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(remaining.count()));
  if (!options.user_agent.empty())
    curl_easy_setopt(h, CURLOPT_USERAGENT, options.user_agent.c_str());

  // Method and body.
  const bool send_body = !body.empty() || method == "POST" || method == "PUT" || method == "PATCH";
  if (method == "HEAD") {
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else if (method == "GET" && !send_body) {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else if (method == "POST") {
    curl_easy_setopt(h, CURLOPT_POST, 1L);
  } else {
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
  }
  if (send_body && method != "HEAD") {
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
  }

  // Headers: ours exactly; curl's own Content-Type guess and Expect are off.
  Slist list;
  auto append = [&list](const std::string& line) {
    curl_slist* next = curl_slist_append(list.get(), line.c_str());
    if (next) {
      (void)list.release();
      list.reset(next);
    }
  };
  for (const auto& [name, value] : headers.entries()) {
    append(value.empty() ? name + ";" : name + ": " + value);
  }
  if (send_body && !headers.contains("Content-Type")) append("Content-Type:");
  if (!headers.contains("Expect")) append("Expect:");
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, list.get());

  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &Transfer::on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Transfer::on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
  transfer.read_timeout = options.read_timeout;
  transfer.clock = options.clock.get();
  transfer.touch();
  transfer.min_rate = {.rule = options.min_rate, .start = transfer.last_activity};
  transfer.shared_rate = {.rule = options.shared_rate, .start = transfer.last_activity};
  if (options.read_timeout.count() > 0 || options.min_rate.active() ||
      options.shared_rate.active()) {
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &Transfer::on_progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  }

  requests_under_way.fetch_add(1, std::memory_order_relaxed);
  CURLcode rc = curl_easy_perform(h);
  requests_under_way.fetch_sub(1, std::memory_order_relaxed);
  if (rc == CURLE_OK && !transfer.head_done) transfer.finish_head();
  release.keep = rc == CURLE_OK && !transfer.aborted && nothing_left_to_read(h);
  if (transfer.aborted) {
    return std::unexpected(make_error(Cause::stopped, url, "stopped by the reader"));
  }
  if (rc == CURLE_OK) return {};
  long connections_made = 0;
  curl_easy_getinfo(h, CURLINFO_NUM_CONNECTS, &connections_made);
  transfer.spoiled_connection =
      connections_made == 0 && !transfer.head_done && spoiled_by_earlier_reply(rc);

  std::string detail =
      error_buffer[0] != '\0' ? std::string(error_buffer.data()) : curl_easy_strerror(rc);
  if (transfer.too_slow) detail = std::move(transfer.too_slow_detail);
  const bool timed_out = rc == CURLE_OPERATION_TIMEDOUT || transfer.stalled || transfer.too_slow;
  const bool in_body = transfer.head_done && !transfer.redirecting;
  Cause cause = cause_of(rc);
  if (transfer.too_slow) {
    cause = Cause::too_slow;
  } else if (transfer.stalled && in_body) {
    cause = Cause::stalled;
  } else if (timed_out) {
    cause = Cause::timed_out;
  } else if (in_body && cause != Cause::bad_reply) {
    // Closed before the announced length is the server's doing; a reset, the line's.
    cause = rc == CURLE_PARTIAL_FILE ? Cause::body_cut : Cause::body_broken;
  }
  Error e;
  if (rc == CURLE_URL_MALFORMAT) {
    e = builder_error(url, cause, std::move(detail));
  } else if (in_body) {
    e = make_error(cause, url, std::move(detail));
    e.in_body = true;
  } else {
    e = make_error(cause, url, std::move(detail));
    e.connect_failed = rc == CURLE_COULDNT_CONNECT || rc == CURLE_COULDNT_RESOLVE_HOST ||
                       rc == CURLE_COULDNT_RESOLVE_PROXY || (rc == CURLE_OPERATION_TIMEDOUT && [h] {
                         curl_off_t connect_time = 0;
                         curl_easy_getinfo(h, CURLINFO_CONNECT_TIME_T, &connect_time);
                         return connect_time == 0;
                       }());
    e.no_network =
        rc == CURLE_COULDNT_RESOLVE_HOST || rc == CURLE_COULDNT_RESOLVE_PROXY ||
        (rc == CURLE_COULDNT_CONNECT && [h] {
          long os_error = 0;
          curl_easy_getinfo(h, CURLINFO_OS_ERRNO, &os_error);
          return os_error == ENETUNREACH || os_error == EHOSTUNREACH || os_error == ENETDOWN;
        }());
  }
  e.timed_out = timed_out;
  return std::unexpected(std::move(e));
}

}  // namespace http
