#include "launcher/page_clock_file.h"

#include <glib.h>

#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include "base/files/files.h"

namespace launcher_test {
namespace {

// How often the file is read: only to notice the test's moves.
constexpr guint kReadEveryMs = 20;

std::optional<webshell::PageClock::Duration> read_seconds(const std::filesystem::path& file) {
  auto text = base::read_file(file, 64);
  if (!text) return std::nullopt;
  double seconds = 0;
  const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), seconds);
  if (ec != std::errc() || end == text->data()) return std::nullopt;
  return webshell::PageClock::Duration(std::llround(seconds * 1000));
}

struct Follower {
  std::filesystem::path file;
  std::shared_ptr<webshell::ManualPageClock> clock;
};

}  // namespace

std::shared_ptr<webshell::PageClock> page_clock_from_file(std::filesystem::path file) {
  auto clock = std::make_shared<webshell::ManualPageClock>();
  // On the default context, which the app's loop runs.
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, kReadEveryMs,
      +[](gpointer data) {
        auto* f = static_cast<Follower*>(data);
        if (auto to = read_seconds(f->file)) f->clock->advance_to(*to);
        return gboolean(G_SOURCE_CONTINUE);
      },
      new Follower{std::move(file), clock},
      +[](gpointer data) { delete static_cast<Follower*>(data); });
  return clock;
}

}  // namespace launcher_test
