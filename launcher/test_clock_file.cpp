/*
 * Polls a file from a GLib timeout and pushes the seconds it holds, as milliseconds, into two
 * clocks. The caller gets both clocks and the timeout's data shares them, so each later reading
 * reaches whoever holds them. They move only while the default main context is being run.
 */
#include "launcher/test_clock_file.h"

#include <glib.h>

#include <atomic>
#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include "base/files/files.h"

namespace launcher_test {
namespace {

using Millis = std::chrono::milliseconds;

// How often the file is read: only to notice the test's moves.
constexpr guint kReadEveryMs = 20;

// Parsing stops at the first character after the number, so "1.5" with a newline gives 1500 ms.
// Text that does not start with a number gives nullopt, and the clocks stay put.
std::optional<Millis> read_seconds(const std::filesystem::path& file) {
  auto text = base::read_file(file, 64);
  if (!text) return std::nullopt;
  double seconds = 0;
  const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), seconds);
  if (ec != std::errc() || end == text->data()) return std::nullopt;
  return Millis(std::llround(seconds * 1000));
}

// The figure for the HTTP client's threads, which read it at any moment.
class StandingClock final : public base::Clock {
 public:
  int64_t unix_millis() const override { return started_ + at_.load(); }
  std::chrono::steady_clock::time_point steady_now() const override {
    return std::chrono::steady_clock::time_point(Millis(at_.load()));
  }
  void advance_to(Millis to) {
    int64_t was = at_.load();
    // A failed exchange reloads was, so the comparison runs again and time never goes back: 900
    // after 1500 changes nothing.
    while (to.count() > was && !at_.compare_exchange_weak(was, to.count())) {
    }
  }

 private:
  const int64_t started_ = base::system_clock().unix_millis();
  std::atomic<int64_t> at_{0};
};

// Owned by the timeout, whose destroy callback deletes it.
struct Follower {
  std::filesystem::path file;
  std::shared_ptr<webshell::ManualPageClock> pages;
  std::shared_ptr<StandingClock> http;
};

}  // namespace

TestClock test_clock_from_file(std::filesystem::path file) {
  auto pages = std::make_shared<webshell::ManualPageClock>();
  auto http = std::make_shared<StandingClock>();
  // On the default context, which the app's loop runs.
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, kReadEveryMs,
      +[](gpointer data) {
        auto* f = static_cast<Follower*>(data);
        if (auto to = read_seconds(f->file)) {
          f->http->advance_to(*to);
          f->pages->advance_to(*to);
        }
        return gboolean(G_SOURCE_CONTINUE);
      },
      new Follower{std::move(file), pages, http},
      +[](gpointer data) { delete static_cast<Follower*>(data); });
  return {pages, http};
}

}  // namespace launcher_test
