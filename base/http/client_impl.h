#pragma once

// The client's inside, shared by its files: the handles and caches a
// `Client` and its copies share (http_client.cpp), a request's way through
// its hops (request_hops.cpp) and one hop through curl (hop.cpp).

#include <curl/curl.h>

#include <array>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/http/exchange.h"
#include "base/http/http_client.h"
#include "base/http/url.h"

namespace http {

namespace detail {

// Only a GET or a HEAD asks without changing anything, so only they may
// reach the server more than once. Any other method (POST, PUT, PATCH,
// DELETE, a name of the caller's own) changes something: it goes out at most
// once.
bool only_asks(std::string_view method);

// An error with its text from the table; the cause in full goes to the
// failure log once the request has ended (report_failure).
Error make_error(Cause cause, const std::optional<Url>& url, std::string detail = {});
void report_failure(const ClientOptions& options, const Error& e);

// How a hop gets its connection.
enum class Connection {
  // One the pool's handle kept from an earlier exchange, or a new one.
  kept_or_new,
  // A new one: a GET asked again after its kept connection failed it.
  new_one,
  // A new one of its own, closed after the exchange: a request that changes
  // something. On a kept connection that the server closed meanwhile, curl
  // would send it again on a new one by itself.
  own,
};

// One exchange of a request's way: its address after the redirects so far,
// and what the caller asked of that hop.
struct Hop {
  const Url& url;
  const std::string& method;
  const Headers& headers;
  const std::string& body;
  // Left of the request's total limit; none: no limit.
  std::optional<std::chrono::milliseconds> time_left;
  // Asked again after the first exchange failed.
  bool again = false;
};

}  // namespace detail

struct Client::Impl {
  ClientOptions options;
  CURLSH* share = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> share_locks;
  std::mutex pool_mutex;
  std::vector<CURL*> idle;

  ~Impl();

  static void lock_cb(CURL*, curl_lock_data data, curl_lock_access, void* user);
  static void unlock_cb(CURL*, curl_lock_data data, void* user);

  // Easy handles keep their live connections between requests, so a request
  // reuses a connection that an earlier one on the same handle left open.
  CURL* acquire();
  void release(CURL* h);

  // The request's hops, redirects followed, each asked again at most once
  // where that cannot do twice what it asks.
  base::Result<ResponseHead, Error> execute(const Request& request, const StreamHandler& handler,
                                            bool total_limit);
  // One exchange through curl.
  base::Result<void, Error> perform_hop(const detail::Hop& hop, detail::Transfer& transfer);
};

}  // namespace http
