// One hop through curl: a handle set up for the request, the exchange, and
// what went wrong said as the client's cause.

#include <curl/curl.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <memory>

#include "base/http/client_impl.h"
#include "base/http/url.h"

namespace http {

using detail::Connection;
using detail::Hop;
using detail::Transfer;
using detail::Url;

namespace {

// Every connection's socket closes when the process replaces its program (a
// restart in place): it never reaches the new run or what that run starts.
curl_socket_t open_socket_closed_on_exec(void*, curlsocktype, curl_sockaddr* address) {
  return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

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

// A reply that could not be read, or none at all, where a connection that an
// earlier request left open was used: what that request's server left on it
// (bytes past its announced length) may have been read as this reply.
bool spoiled_by_earlier_reply(CURLcode rc) {
  return rc == CURLE_UNSUPPORTED_PROTOCOL || rc == CURLE_WEIRD_SERVER_REPLY ||
         rc == CURLE_GOT_NOTHING || rc == CURLE_RECV_ERROR || rc == CURLE_SEND_ERROR;
}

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

long os_error_of(CURL* h) {
  long os_error = 0;
  curl_easy_getinfo(h, CURLINFO_OS_ERRNO, &os_error);
  return os_error;
}

// An error of the system's that says the line itself broke under an open
// connection; an error left from a connection attempt that another one
// replaced (refused on one address, taken on the next) says nothing of it.
bool line_broke(long os_error) {
  switch (os_error) {
    case ECONNRESET:
    case ECONNABORTED:
    case EPIPE:
    case ETIMEDOUT:
    case ENETRESET:
    case ENETDOWN:
    case ENETUNREACH:
    case EHOSTUNREACH:
    case EHOSTDOWN:
      return true;
    default:
      return false;
  }
}

// How the request gets its connection: anything that changes something on
// its own one, whatever the caller asked.
Connection connection_for(const Hop& hop) {
  if (!detail::only_asks(hop.method)) return Connection::own;
  return hop.again ? Connection::new_one : Connection::kept_or_new;
}

// The handle's settings of the client's options, the address and the time left.
void set_connection(CURL* h, const ClientOptions& options, CURLSH* share, const Hop& hop,
                    Connection connection, char* error_buffer) {
  curl_easy_setopt(h, CURLOPT_SHARE, share);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(h, CURLOPT_URL, hop.url.text().c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, &open_socket_closed_on_exec);
  if (connection == Connection::own) {
    // curl sends a request again by itself only when the connection it went
    // on was a kept one; on a new one, closed after it, a request that
    // changes something reaches the server at most once.
    curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
  }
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
  if (hop.time_left)
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(hop.time_left->count()));
  if (!options.user_agent.empty())
    curl_easy_setopt(h, CURLOPT_USERAGENT, options.user_agent.c_str());
}

// The method, the body and our headers exactly (curl's own Content-Type
// guess and Expect off); the list must live until the exchange ends.
Slist set_request(CURL* h, const Hop& hop) {
  const std::string& method = hop.method;
  const bool send_body =
      !hop.body.empty() || method == "POST" || method == "PUT" || method == "PATCH";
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
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(hop.body.size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, hop.body.data());
  }

  Slist list;
  auto append = [&list](const std::string& line) {
    curl_slist* next = curl_slist_append(list.get(), line.c_str());
    if (next) {
      (void)list.release();
      list.reset(next);
    }
  };
  for (const auto& [name, value] : hop.headers.entries()) {
    append(value.empty() ? name + ";" : name + ": " + value);
  }
  if (send_body && !hop.headers.contains("Content-Type")) append("Content-Type:");
  if (!hop.headers.contains("Expect")) append("Expect:");
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, list.get());
  return list;
}

void set_callbacks(CURL* h, const ClientOptions& options, Transfer& transfer) {
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &Transfer::on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Transfer::on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
  transfer.start_clocks(options);
  if (options.read_timeout.count() > 0 || options.min_rate.active() ||
      options.shared_rate.active()) {
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &Transfer::on_progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  }
}

// The cause of a failed exchange: curl's code, judged by where in the reply
// it came and by what ended it (a time limit, a stall, a rate).
Cause cause_of_failure(CURL* h, CURLcode rc, const Transfer& transfer, bool in_body) {
  if (transfer.too_slow) return Cause::too_slow;
  if (transfer.stalled && in_body) return Cause::stalled;
  if (rc == CURLE_OPERATION_TIMEDOUT || transfer.stalled) return Cause::timed_out;
  const Cause cause = cause_of(rc);
  if (!in_body || cause == Cause::bad_reply) return cause;
  // Closed before the announced length is the server's doing.
  if (rc == CURLE_PARTIAL_FILE) return Cause::body_cut;
  // curl ends a body whose bytes break HTTP's framing (a chunk that holds
  // more than it announced) as it ends a read the line broke, but without
  // an error of the system's: then the bytes are at fault, not the line.
  if (rc == CURLE_RECV_ERROR && !line_broke(os_error_of(h))) return Cause::bad_reply;
  return Cause::body_broken;
}

// Whether no connection could be made, and whether that is because this
// computer reached no network at all.
void judge_connection(CURL* h, CURLcode rc, Error& e) {
  e.connect_failed = rc == CURLE_COULDNT_CONNECT || rc == CURLE_COULDNT_RESOLVE_HOST ||
                     rc == CURLE_COULDNT_RESOLVE_PROXY || (rc == CURLE_OPERATION_TIMEDOUT && [h] {
                       curl_off_t connect_time = 0;
                       curl_easy_getinfo(h, CURLINFO_CONNECT_TIME_T, &connect_time);
                       return connect_time == 0;
                     }());
  e.no_network =
      rc == CURLE_COULDNT_RESOLVE_HOST || rc == CURLE_COULDNT_RESOLVE_PROXY ||
      (rc == CURLE_COULDNT_CONNECT && [h] {
        const long os_error = os_error_of(h);
        return os_error == ENETUNREACH || os_error == EHOSTUNREACH || os_error == ENETDOWN;
      }());
}

Error failure_of(CURL* h, CURLcode rc, const Url& url, const char* error_buffer,
                 Transfer& transfer) {
  long connections_made = 0;
  curl_easy_getinfo(h, CURLINFO_NUM_CONNECTS, &connections_made);
  transfer.spoiled_connection =
      connections_made == 0 && !transfer.head_done && spoiled_by_earlier_reply(rc);

  std::string detail = error_buffer[0] != '\0' ? std::string(error_buffer) : curl_easy_strerror(rc);
  if (transfer.too_slow) detail = std::move(transfer.too_slow_detail);
  const bool in_body = transfer.head_done && !transfer.redirecting;
  Error e = detail::make_error(cause_of_failure(h, rc, transfer, in_body), url, std::move(detail));
  if (in_body) {
    e.in_body = true;
  } else if (rc != CURLE_URL_MALFORMAT) {
    judge_connection(h, rc, e);
  }
  e.timed_out = rc == CURLE_OPERATION_TIMEDOUT || transfer.stalled || transfer.too_slow;
  return e;
}

}  // namespace

base::Result<void, Error> Client::Impl::perform_hop(const Hop& hop, Transfer& transfer) {
  const Connection connection = connection_for(hop);
  CURL* h = connection == Connection::kept_or_new ? acquire() : curl_easy_init();
  if (!h)
    return std::unexpected(detail::make_error(Cause::other, hop.url, "curl_easy_init failed"));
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
  set_connection(h, options, share, hop, connection, error_buffer.data());
  const Slist headers = set_request(h, hop);
  set_callbacks(h, options, transfer);

  CURLcode rc = CURLE_OK;
  {
    const detail::UnderWay under_way;
    rc = curl_easy_perform(h);
  }
  if (rc == CURLE_OK && !transfer.head_done) transfer.finish_head();
  release.keep = rc == CURLE_OK && !transfer.aborted && nothing_left_to_read(h);
  if (transfer.aborted) {
    return std::unexpected(detail::make_error(Cause::stopped, hop.url, "stopped by the reader"));
  }
  if (rc == CURLE_OK) return {};
  return std::unexpected(failure_of(h, rc, hop.url, error_buffer.data(), transfer));
}

}  // namespace http
