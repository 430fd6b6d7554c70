// The status text a game server answers with, read into the record the page
// shows. Kept apart from the exchange so it can be fuzzed on its own.

#include <algorithm>
#include <vector>

#include "base/json/json.h"
#include "base/text/text.h"
#include "launcher/src/ping/ping.h"

namespace ping {

namespace {

// Length of the UTF-8 sequence that starts with `lead` (1 for a stray byte).
std::size_t sequence_length(unsigned char lead) {
  if (lead >= 0xF0 && lead <= 0xF7) return 4;
  if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
  if (lead >= 0xC0) return 2;
  return 1;
}

std::string strip_formatting(std::string_view text) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t n = std::min(sequence_length(static_cast<unsigned char>(text[i])), text.size() - i);
    if (text.substr(i, n) == "\xC2\xA7") {
      i += n;  // the section sign, and the character after it
      if (i < text.size()) {
        i += std::min(sequence_length(static_cast<unsigned char>(text[i])), text.size() - i);
      }
      continue;
    }
    out.append(text.substr(i, n));
    i += n;
  }
  return out;
}

std::uint32_t count_of(const Json& players, const char* key) {
  if (!players.is_object()) return 0;
  auto it = players.find(key);
  if (it == players.end()) return 0;
  if (it->is_number_unsigned()) return static_cast<std::uint32_t>(it->get<std::uint64_t>());
  if (it->is_number_integer() && it->get<std::int64_t>() >= 0) {
    return static_cast<std::uint32_t>(it->get<std::int64_t>());
  }
  return 0;
}

}  // namespace

std::string flatten_motd(const Json& value) {
  // Depth first with a stack of our own: a status text from any server on
  // the network decides the nesting, the thread's stack must not.
  std::string out;
  std::vector<const Json*> pending{&value};
  auto push_reversed = [&pending](const Json& list) {
    for (auto it = list.rbegin(); it != list.rend(); ++it) pending.push_back(&*it);
  };
  while (!pending.empty()) {
    const Json& v = *pending.back();
    pending.pop_back();
    if (v.is_string()) {
      out += v.get_ref<const std::string&>();
    } else if (v.is_array()) {
      push_reversed(v);
    } else if (v.is_object()) {
      if (auto t = v.find("text"); t != v.end() && t->is_string())
        out += t->get_ref<const std::string&>();
      if (auto e = v.find("extra"); e != v.end() && e->is_array()) push_reversed(*e);
    }
  }
  return out;
}

std::string motd_text(const Json& description) {
  return std::string(base::trim(strip_formatting(flatten_motd(description))));
}

std::optional<ServerStatus> read_status(std::string_view text, std::uint32_t ping_ms) {
  // The strict reader refuses nesting deeper than 127 levels, so a hostile
  // server cannot run the parse off the stack; a repeated key keeps its
  // last value.
  auto parsed = base::json::parse(text, {base::json::Duplicates::last_wins});
  if (!parsed) return std::nullopt;
  const Json& j = *parsed;
  ServerStatus s;
  s.online = true;
  const Json empty;
  const Json& players = j.is_object() && j.contains("players") ? j["players"] : empty;
  s.players = count_of(players, "online");
  s.max = count_of(players, "max");
  s.motd = motd_text(j.is_object() && j.contains("description") ? j["description"] : empty);
  s.ping_ms = ping_ms;
  return s;
}

}  // namespace ping
