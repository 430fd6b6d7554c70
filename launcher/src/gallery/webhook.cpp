#include "launcher/src/gallery/webhook.h"

#include <algorithm>

#include "base/result/result.h"
#include "base/text/text.h"
#include "launcher/src/paths/paths.h"
#include "launcher/src/properties/properties.h"

namespace gallery {

base::PathBelow general_properties_path(const paths::GameDir& game_dir) {
  return game_dir.below("config/tavenmoor-general.properties");
}

bool is_discord_webhook(std::string_view text) {
  for (std::string_view prefix : kWebhookPrefixes) {
    if (text.size() >= prefix.size() && text.starts_with(prefix)) return true;
  }
  return false;
}

namespace {

// White space or control characters inside the address would put extra
// lines into a file the game client reads.
bool has_space_or_control(std::string_view text) {
  for (unsigned char c : text) {
    if (c <= 0x20 || c == 0x7F) return true;
  }
  std::string_view rest = text;
  while (!rest.empty()) {
    std::string_view trimmed = base::trim_start(rest);
    if (trimmed.size() != rest.size()) return true;  // Unicode white space
    if (rest.size() >= 2 && static_cast<unsigned char>(rest[0]) == 0xC2 &&
        static_cast<unsigned char>(rest[1]) <= 0x9F) {
      return true;  // C1 control
    }
    // step over one UTF-8 sequence
    std::size_t n = 1;
    unsigned char lead = static_cast<unsigned char>(rest[0]);
    if (lead >= 0xF0)
      n = 4;
    else if (lead >= 0xE0)
      n = 3;
    else if (lead >= 0xC0)
      n = 2;
    rest.remove_prefix(std::min(n, rest.size()));
  }
  return false;
}

}  // namespace

base::Result<events::Nothing> gallery_set_webhook_at(const base::PathBelow& file,
                                                     std::string_view url) {
  std::string value(base::trim(url));
  if (!value.empty() && (!is_discord_webhook(value) || has_space_or_control(value))) {
    return base::fail(base::ErrorKind::invalid, std::string(kNotAWebhookText));
  }
  // The webhook is a secret: the file is our own user's alone from its first byte.
  if (auto written = properties::upsert_properties(file, {{std::string(kWebhookKey), value}},
                                                   base::FileAccess::owner_only);
      !written) {
    return base::fail(written);
  }
  return events::Nothing{};
}

}  // namespace gallery
