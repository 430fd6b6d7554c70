// The client's public face: its settings, the shared handles and caches, and
// the ways a request is sent (whole body, kept head, streamed), with every
// outcome told to the failure log and the service watch.

#include "base/http/http_client.h"

#include "base/http/client_impl.h"
#include "base/http/url.h"
#include "base/result/result.h"

namespace http {

using detail::Url;

// Leaves the failure log and the service watch unset and the clock at its default, so a caller
// that wants reports fills them in before Client::create copies the options. As the total limit is
// also 30 s, the read time-out matters mainly to requests with a longer limit or none.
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

namespace detail {

// The comparison is exact: "get" in lower case counts as a method that may change something.
bool only_asks(std::string_view method) { return method == "GET" || method == "HEAD"; }

// Without a parsed address the text names no host and the origin stays empty. The service, area
// and in_body are left for the caller to set.
Error make_error(Cause cause, const std::optional<Url>& url, std::string detail) {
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

}  // namespace detail

// ---------------------------------------------------------------------------
// The shared handles and caches.

namespace {
// Caps the handles kept, not those in use: when 20 requests end together on an empty pool, 16
// handles stay and 4 are cleaned up.
constexpr std::size_t kMaxIdleHandles = 16;
}  // namespace

// The easy handles go first, because curl refuses to clean up a share that a handle still uses.
Client::Impl::~Impl() {
  for (CURL* h : idle) curl_easy_cleanup(h);
  if (share) curl_share_cleanup(share);
}

// One lock for each kind of data, so a DNS lookup does not wait for a TLS session. The access mode
// is ignored: readers lock exclusively too, which lets unlock_cb, which is told no mode, undo any
// lock.
void Client::Impl::lock_cb(CURL*, curl_lock_data data, curl_lock_access, void* user) {
  static_cast<Impl*>(user)->share_locks[static_cast<std::size_t>(data)].lock();
}

void Client::Impl::unlock_cb(CURL*, curl_lock_data data, void* user) {
  static_cast<Impl*>(user)->share_locks[static_cast<std::size_t>(data)].unlock();
}

// Takes the handle returned last, the likeliest to hold a connection that is still open.
CURL* Client::Impl::acquire() {
  {
    std::lock_guard lock(pool_mutex);
    if (!idle.empty()) {
      CURL* h = idle.back();
      idle.pop_back();
      return h;
    }
  }
  // Made outside the lock, so other threads need not wait for it; null when curl cannot make one.
  return curl_easy_init();
}

void Client::Impl::release(CURL* h) {
  // Clears the finished request's options but keeps the handle's live connections, which is what
  // makes pooling it worthwhile.
  curl_easy_reset(h);
  std::lock_guard lock(pool_mutex);
  if (idle.size() < kMaxIdleHandles) {
    idle.push_back(h);
    return;
  }
  curl_easy_cleanup(h);
}

base::Result<Client> Client::create(const ClientOptions& options) {
  static std::once_flag once;
  static CURLcode init_result = CURLE_OK;
  // Runs once per process; the result is static, so each later create sees the same failure.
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
  // A raw pointer suffices: the Impl stays at one address and cleans up the share in its own
  // destructor, while the locks still exist.
  curl_share_setopt(impl->share, CURLSHOPT_USERDATA, impl.get());
  // Only DNS entries and TLS sessions are shared; connections stay with their easy handle and are
  // reused through the idle pool.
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
  // Builds a separate Impl, with its own pool and caches, and starts with the total limit on even
  // if `shared` had it off.
  return Client::create(options);
}

Client Client::without_total_limit() const {
  Client copy = *this;
  // The flag belongs to the handle, not to the Impl, so the original keeps its limit.
  copy.total_limit_ = false;
  return copy;
}

// ---------------------------------------------------------------------------
// Sending.

namespace {

// Reads the reply body into memory, at most the request's cap of it; with
// `unless_success`, only a reply whose status is outside 200..299 has its
// body read.
base::Result<Response, Failure> collect(const Client& client, const Request& request,
                                        ReadBody read) {
  Response response;
  std::optional<ResponseHead> head;
  bool too_large = false;
  bool left_unread = false;
  StreamHandler handler;
  handler.on_head = [&](const ResponseHead& h) {
    head = h;
    left_unread = read == ReadBody::unless_success && h.success();
    return !left_unread;
  };
  handler.on_data = [&](std::string_view chunk) {
    // Subtracting cannot wrap, since the body never grows past the cap. With a cap of 10 and 8
    // bytes held, a chunk of 2 fits and one of 3 ends the request.
    if (chunk.size() > request.max_body_bytes - response.body.size()) {
      too_large = true;
      return false;
    }
    response.body.append(chunk);
    return true;
  };
  handler.on_restart = [&] {
    response.body.clear();
    head.reset();
    return true;
  };
  auto done = client.send_streaming(request, handler);
  // Tested before `done`, which holds a stopped error here because on_head returned false; for
  // this caller that is a success with an empty body.
  if (left_unread) {
    static_cast<ResponseHead&>(response) = std::move(*head);
    return response;
  }
  // send_streaming saw only a stop, which report_failure skips, so the real cause is built, named
  // and logged here.
  if (too_large) {
    Error e = detail::make_error(Cause::too_large, Url::parse(head ? head->url : ""),
                                 "body over " + std::to_string(request.max_body_bytes) + " bytes");
    e.in_body = true;
    e.service = request.service;
    e.area = request.area;
    detail::report_failure(client.options(), e);
    return std::unexpected(Failure{std::move(e), std::move(head)});
  }
  // Already logged by send_streaming, so it is only passed on.
  if (!done) return std::unexpected(Failure{std::move(done.error()), std::move(head)});
  // Assigns the head part alone; the body collected above stays.
  static_cast<ResponseHead&>(response) = std::move(*done);
  return response;
}

}  // namespace

base::Result<Response, Error> Client::send(const Request& request) const {
  auto done = collect(*this, request, ReadBody::always);
  if (!done) return std::unexpected(std::move(done.error().error));
  return std::move(*done);
}

base::Result<Response, Failure> send_keeping_head(const Client& client, const Request& request,
                                                  ReadBody read) {
  return collect(client, request, read);
}

base::Result<ResponseHead, Error> Client::send_streaming(const Request& request,
                                                         const StreamHandler& handler) const {
  StreamHandler safe = handler;
  if (!safe.on_data) safe.on_data = [](std::string_view) { return true; };
  std::optional<int> status;
  safe.on_head = [&](const ResponseHead& head) {
    // Noted before the caller's on_head can stop the request, so a stop after a 200 still tells
    // the watch that the service answered.
    status = head.status;
    if (!handler.on_head) return true;
    ResponseHead named = head;
    named.service = request.service;
    named.area = request.area;
    return handler.on_head(named);
  };
  if (handler.on_restart) {
    // The reply asked once more tells, not the one cut short.
    safe.on_restart = [&] {
      // If the second attempt gets no reply, the watch must hear that failure and not the first
      // reply's status.
      status.reset();
      return handler.on_restart();
    };
  }
  auto done = impl_->execute(request, safe, total_limit_);
  if (done) {
    done->service = request.service;
    done->area = request.area;
  } else {
    // Named before the report, so the log callback's error and the one returned are the same.
    done.error().service = request.service;
    done.error().area = request.area;
    detail::report_failure(impl_->options, done.error());
  }
  const ServiceWatch& watch = impl_->options.service_watch;
  if (watch && request.service != base::Service::none) {
    if (done) status = done->status;
    // A reply's status tells; without one, a failure of the exchange itself
    // does, but not a refusal before sending or a stop of our own.
    const bool told = status.has_value() || (!done.error().refused_before_sending() &&
                                             done.error().cause != Cause::stopped);
    if (told) {
      // Stays empty for a reachable service: a 404 leaves it empty, a 503 gives server, and a
      // refused connection gives the error's own kind.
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

}  // namespace http
