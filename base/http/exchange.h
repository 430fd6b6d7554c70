#pragma once

// One hop's exchange as curl's callbacks see it: the reply's head read line
// by line, its body handed to the caller's reader, and the read time-out and
// the rate rules judged as bytes move. Internal to the client.

#include <curl/curl.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "base/http/http_client.h"
#include "base/http/url.h"

namespace http::detail {

// A status the client follows itself when the reply names where to go.
bool is_followed_redirect(int status);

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
                                         std::uint64_t moved, std::uint64_t sharing);
};

// Counts a request as under way, for the shared rate, for as long as it lives.
class UnderWay {
 public:
  UnderWay();
  ~UnderWay();
  UnderWay(const UnderWay&) = delete;
  UnderWay& operator=(const UnderWay&) = delete;
  // The requests of this process under way now.
  static std::uint64_t count();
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
  // The read time-out and both rates start counting now.
  void start_clocks(const ClientOptions& options);

  // The final head is complete: hands it to the reader unless it is a
  // redirect the client follows.
  void finish_head();

  static int on_progress(void* user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow);
  static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user);
  static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user);
};

}  // namespace http::detail
