/*
 * Turns the launcher manifest into the server's own mods: ids cut from download addresses, and
 * file names with readable titles. managed_mods tries the cache, then a fetch, then the stored
 * manifest copy, and hands what it reads to managed_mods_from, which fills both halves. Only a
 * manifest that could be read is cached, so after a failure the next call tries again. Apart from
 * this, ModsState makes one download client under its mutex and hands out copies of it.
 */
#include "launcher/src/modrinth/managed_mods.h"

#include "base/result/result.h"
#include "base/text/text.h"
#include "launcher/src/endpoints/endpoints.h"
#include "launcher/src/gamedir/game_dir.h"
#include "launcher/src/install/sources.h"

namespace modrinth {

namespace {

// The byte length of the first character of a UTF-8 text; none when invalid.
std::optional<std::size_t> first_char_length(std::string_view text) {
  // Reads text[0], so the text must not be empty; upper_first checks that. The top bits of the
  // first byte give the length: 0xC3 >> 5 is 0x6, so "é" takes 2 bytes, while a continuation byte
  // such as 0xA9 fits no row and gives 0.
  const auto b0 = static_cast<unsigned char>(text[0]);
  std::size_t len = b0 < 0x80           ? 1
                    : (b0 >> 5) == 0x6  ? 2
                    : (b0 >> 4) == 0xE  ? 3
                    : (b0 >> 3) == 0x1E ? 4
                                        : 0;
  if (len == 0 || len > text.size() || !base::is_valid_utf8(text.substr(0, len)))
    return std::nullopt;
  return len;
}

// The piece with its first character upper-cased by the full mapping (a
// capital may be more than one character: "ß" -> "SS", "ﬁ" -> "FI").
std::string upper_first(std::string_view piece) {
  if (piece.empty()) return {};
  auto first = first_char_length(piece);
  if (!first) return std::string(piece);
  return base::to_upper(piece.substr(0, *first)) + std::string(piece.substr(*first));
}

// Exact case, so "mcpatcher" stops a title but "MCmod" does not. An empty piece does not stop it
// either.
bool stops_title(std::string_view piece) {
  return !piece.empty() && ((piece[0] >= '0' && piece[0] <= '9') || piece.starts_with("mc"));
}

}  // namespace

std::string strip_jar_suffix(std::string_view name) {
  while (name.ends_with(".jar")) name.remove_suffix(4);
  return std::string(name);
}

// Example: "sodium-fabric-0.5.8+mc1.20.1.jar" gives the pieces "sodium" and "fabric", then stops
// at "0.5.8+mc1.20.1", so the title is "Sodium Fabric".
std::string title_words(std::string_view file_name) {
  const std::string stem = strip_jar_suffix(file_name);
  std::vector<std::string> taken;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = stem.find_first_of("-_", start);
    std::string_view piece = std::string_view(stem).substr(
        start, end == std::string::npos ? std::string::npos : end - start);
    if (stops_title(piece)) break;
    taken.push_back(upper_first(piece));
    if (end == std::string::npos) break;
    // After a separator at the very end, `start` equals the length of the stem; substr still
    // accepts that and gives one last empty piece.
    start = end + 1;
  }
  // Happens only when the very first piece stops the title; the name then comes back with its
  // ".jar".
  if (taken.empty()) return std::string(file_name);
  std::string title;
  for (std::size_t i = 0; i < taken.size(); ++i) {
    if (i > 0) title += ' ';
    title += taken[i];
  }
  return title;
}

std::vector<ManagedMod> managed_mod_list(const std::vector<install::ManifestFile>& files) {
  std::vector<ManagedMod> out;
  for (const auto& f : files) {
    std::string_view path = f.path;
    if (!path.starts_with("mods/")) continue;
    while (path.starts_with("mods/")) path.remove_prefix(5);
    // "/" does not separate pieces, so a subfolder stays in the title: "sub/iris.jar" becomes
    // "Sub/iris".
    out.push_back({std::string(path), title_words(path)});
  }
  return out;
}

std::optional<std::string> modrinth_file_id(std::string_view url) {
  const std::size_t at = url.find(kModrinthFileMarker);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = url.substr(at + kModrinthFileMarker.size());
  // The id ends at the next "/" or the next marker, whichever comes first. If neither is found,
  // both are npos and the whole rest is the id; an address that ends at the marker gives an empty
  // id, not none.
  rest = rest.substr(0, std::min(rest.find('/'), rest.find(kModrinthFileMarker)));
  return std::string(rest);
}

const base::json::Table<ManagedMod>& ManagedMod::table() {
  namespace json = base::json;
  static const json::Table<ManagedMod> table{
      "ManagedMod",
      {json::field("fileName", &ManagedMod::file_name), json::field("title", &ManagedMod::title)}};
  return table;
}

ManagedMods managed_mods_from(const install::Manifest& manifest) {
  ManagedMods out;
  for (const auto& f : manifest.files) {
    // Takes ids from files outside "mods/" too, unlike the list below; the set drops repeated ids.
    if (auto id = modrinth_file_id(f.url)) out.ids.insert(std::move(*id));
  }
  out.mods = managed_mod_list(manifest.files);
  return out;
}

ManagedMods managed_mods(const http::Client& client, const config::LoadedConfig& config,
                         ManagedModsCache& cache) {
  if (auto cached = cache.get()) return std::move(*cached);
  auto raw = install::fetch_json_source(client, config.values.manifest_url, config.base_dir);
  std::optional<base::json::Value> value;
  if (raw) {
    value = std::move(*raw);
  } else {
    // The stored copy stands in only for a failed fetch. A manifest that arrives but cannot be
    // read ends in the empty value below.
    value = install::load_manifest_cache();
  }
  if (!value) return {};
  auto manifest = install::read_manifest(*value);
  if (!manifest) return {};
  ManagedMods result = managed_mods_from(*manifest);
  cache.set(result);
  return result;
}

base::Result<http::Client> ModsState::download_client(const http::Client& shared) {
  // Held over both the check and the making, so that two callers cannot each make a client. A
  // failure leaves `downloads_` empty and the next call tries again.
  std::lock_guard lock(mutex_);
  if (!downloads_) {
    auto made = http::https_only_client(shared);
    if (!made) return made;
    downloads_ = std::move(*made);
  }
  return *downloads_;
}

}  // namespace modrinth
