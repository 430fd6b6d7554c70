/*
 * Follows one exchange through curl's callbacks: on_header gathers the head, on_body passes data
 * to the reader, and on_progress ends an exchange that stalls or is too slow. They share one
 * Transfer, reached through the user pointer, and its moved count feeds the rate windows.
 * start_clocks must run before them, because touch and on_progress read the clock it sets. To end
 * an exchange, a callback sets a flag that says why and returns a value that curl takes as
 * failure.
 */
#include "base/http/exchange.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <string_view>

namespace http::detail {

namespace {

// The requests of this process under way, which share the shared rate.
std::atomic<std::uint64_t> requests_under_way{0};

// Header lines arrive with their line ending, so CR and LF are cut at the back as well as blanks.
std::string trim_header_text(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return std::string(s);
}

}  // namespace

bool is_followed_redirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::optional<std::string> RateWindow::ended_short(std::chrono::steady_clock::time_point now,
                                                   std::uint64_t moved, std::uint64_t sharing) {
  if (!rule.active()) return std::nullopt;
  // The peak counts for the whole window, even if other requests end sooner: with a rule of 3000
  // bytes and a peak of 3, this request must move 1000. The floor of 1 keeps the division below
  // from dividing by zero.
  most_sharing = std::max({most_sharing, sharing, std::uint64_t{1}});
  if (now - start < rule.window) return std::nullopt;
  const std::uint64_t needed = rule.bytes / most_sharing;
  if (moved - moved_at_start < needed)
    return "under " + std::to_string(needed) + " bytes in " + std::to_string(rule.window.count()) +
           " ms" +
           (most_sharing > 1 ? " (" + std::to_string(most_sharing) + " requests under way)"
                             : std::string());
  start = now;
  moved_at_start = moved;
  most_sharing = sharing;
  return std::nullopt;
}

// Relaxed order is enough, as the counter guards no other data.
UnderWay::UnderWay() { requests_under_way.fetch_add(1, std::memory_order_relaxed); }
UnderWay::~UnderWay() { requests_under_way.fetch_sub(1, std::memory_order_relaxed); }
std::uint64_t UnderWay::count() { return requests_under_way.load(std::memory_order_relaxed); }

void Transfer::start_clocks(const ClientOptions& options) {
  read_timeout = options.read_timeout;
  clock = options.clock.get();
  touch();
  min_rate = {.rule = options.min_rate, .start = last_activity};
  shared_rate = {.rule = options.shared_rate, .start = last_activity};
}

int Transfer::on_progress(void* user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
  auto* t = static_cast<Transfer*>(user);
  const auto now = t->clock->steady_now();
  // curl reports running totals, so only the growth is added. Downloaded bytes are left out
  // because on_header and on_body already count them.
  if (ulnow > t->last_up) t->moved += static_cast<std::uint64_t>(ulnow - t->last_up);
  if (dlnow != t->last_down || ulnow != t->last_up) {
    t->last_down = dlnow;
    t->last_up = ulnow;
    t->touch();
  } else if (t->read_timeout.count() > 0 && now - t->last_activity > t->read_timeout) {
    t->stalled = true;
    return 1;
  }
  const std::uint64_t under_way = UnderWay::count();
  for (RateWindow* w : {&t->min_rate, &t->shared_rate}) {
    // The minimum rate is judged as if this request were alone; only the shared rate is divided by
    // the requests under way.
    if (auto short_by = w->ended_short(now, t->moved, w == &t->shared_rate ? under_way : 1)) {
      t->too_slow = true;
      t->too_slow_detail = std::move(*short_by);
      return 1;
    }
  }
  return 0;
}

void Transfer::finish_head() {
  head_done = true;
  // A redirect status without a Location goes to the reader as an ordinary reply.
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
    std::string v = trim_header_text(*cl);
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
    // The length is kept only if the whole value is a number that fits: "12" gives 12, while "12x"
    // or an overflow leaves it unset.
    if (ec == std::errc() && end == v.data() + v.size()) head.content_length = n;
  }
  if (handler->on_head && !handler->on_head(head)) aborted = true;
}

std::size_t Transfer::on_header(char* data, std::size_t size, std::size_t count, void* user) {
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
      // From "HTTP/1.1 200 OK" the three characters after the space give 200; if they hold no
      // number, status stays 0.
      std::from_chars(rest.data(), rest.data() + std::min<std::size_t>(3, rest.size()), t->status);
    }
    return n;
  }
  // A 1xx block ends here without finishing the head, and head_done stops trailers from finishing
  // it twice.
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
    t->headers.add(trim_header_text(line.substr(0, colon)),
                   trim_header_text(line.substr(colon + 1)));
  }
  return n;
}

std::size_t Transfer::on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  t->touch();
  t->moved += n;
  if (!t->head_done) {
    // The reader must see the head before any data, so a head still open is finished first.
    t->finish_head();
    if (t->aborted) return 0;
  }
  // Reporting a redirect's body as taken lets curl read it to the end, and the exchange can still
  // succeed.
  if (t->redirecting || n == 0) return n;
  if (!t->handler->on_data(std::string_view(data, n))) {
    t->aborted = true;
    return 0;
  }
  return n;
}

}  // namespace http::detail
