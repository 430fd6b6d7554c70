// A request's way through its hops: the address checked before curl sees
// it, each redirect followed by the client itself (credentials kept to their
// host, never down from https to plain http), and a hop asked once more on a
// new connection where that cannot do twice what the request asks.

#include "base/http/client_impl.h"
#include "base/http/url.h"
#include "base/result/result.h"

namespace http {

using detail::Url;

namespace {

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

// Why the address of the next hop is refused before curl sees it, so a
// refused address never gets a single packet.
std::optional<Error> refused_address(const Url& url, bool went_secure, bool https_only) {
  if (url.scheme() != "http" && url.scheme() != "https")
    return detail::make_error(Cause::unsupported_scheme, url, "unsupported scheme");
  // Once a request has gone over https it never goes on over plain http,
  // whatever the host: this machine, the local network and a link-local
  // address (a cloud's metadata service) are as open to a listener as any.
  if (went_secure && url.scheme() != "https")
    return detail::make_error(Cause::plain_http_refused, url, "redirect from https to plain http");
  if (https_only && !url.is_secure())
    return detail::make_error(Cause::plain_http_refused, url, "https required");
  return std::nullopt;
}

// Whether a failed hop is asked once more, on a new connection: only what
// asks without changing anything, and only where the reader has seen
// nothing of the failed reply or can start over.
bool ask_again(const Error& failed, const detail::Transfer& transfer, std::string_view method,
               const StreamHandler& handler) {
  if (!detail::only_asks(method)) return false;
  // What an earlier server left on the kept connection was read as this
  // reply, before any of it reached the reader.
  if (transfer.spoiled_connection) return true;
  // The server closed before the length it announced: the reader forgets
  // the part it had, as it does for bytes whose digest does not match.
  return failed.cause == Cause::body_cut && handler.on_restart && handler.on_restart();
}

// The request as the next hop sends it, after a redirect to `next`.
struct Redirected {
  std::string method;
  Headers headers;
  std::string body;

  void follow(const Request& request, const Url& from, const Url& next, int status) {
    if (status == 301 || status == 302 || status == 303) {
      body.clear();
      for (auto name :
           {"Transfer-Encoding", "Content-Encoding", "Content-Type", "Content-Length"}) {
        headers.remove(name);
      }
      if (method != "GET" && method != "HEAD") method = "GET";
    }
    if (!from.credentials_may_follow_to(next)) {
      for (auto name :
           {"Authorization", "Cookie", "Cookie2", "Proxy-Authorization", "WWW-Authenticate"}) {
        headers.remove(name);
      }
      for (const auto& name : request.credential_headers) headers.remove(name);
    }
  }
};

}  // namespace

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
    return std::unexpected(
        detail::make_error(Cause::bad_address, std::nullopt, "unparsable address"));
  for (const auto& [name, value] : request.headers.entries()) {
    if (!is_header_name(name) || !is_header_value(value)) {
      return std::unexpected(detail::make_error(Cause::bad_header, std::nullopt, "invalid header"));
    }
  }

  Redirected sent{request.method, request.headers, request.body};
  int redirects = 0;
  bool went_secure = false;
  while (true) {
    if (auto refused = refused_address(*url, went_secure, options.https_only))
      return std::unexpected(std::move(*refused));
    went_secure = went_secure || url->scheme() == "https";
    detail::Transfer transfer;
    auto exchange = [&](bool again) -> base::Result<void, Error> {
      auto remaining =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (has_deadline && remaining.count() <= 0) {
        Error e = detail::make_error(Cause::timed_out, url, "time limit reached");
        e.timed_out = true;
        return std::unexpected(std::move(e));
      }
      transfer = detail::Transfer{};
      transfer.handler = &handler;
      transfer.follow_redirects = request.follow_redirects;
      transfer.url = &*url;
      const detail::Hop hop{.url = *url,
                            .method = sent.method,
                            .headers = sent.headers,
                            .body = sent.body,
                            .time_left = has_deadline ? std::optional(remaining) : std::nullopt,
                            .again = again};
      return perform_hop(hop, transfer);
    };
    auto hop = exchange(false);
    if (!hop && ask_again(hop.error(), transfer, sent.method, handler)) hop = exchange(true);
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
        return std::unexpected(detail::make_error(Cause::stopped, url));
      }
      return std::move(transfer.head);
    }
    if (redirects >= options.max_redirects) {
      return std::unexpected(
          detail::make_error(Cause::too_many_redirects, url, "too many redirects"));
    }
    if (next->scheme() != "http" && next->scheme() != "https") {
      return std::unexpected(
          detail::make_error(Cause::bad_redirect, url, "redirect to unsupported scheme"));
    }
    ++redirects;
    sent.follow(request, *url, *next, transfer.status);
    url = std::move(next);
  }
}

}  // namespace http
