/*
 * Turns a player name into a PNG data URL, from a cache file when that is recent and otherwise
 * through three requests in a row: name to id, id to texture address, address to image. Each step
 * checks the reply before its content is used in the next one. A failure at any step becomes an
 * empty optional rather than an error, and lookup_skin then falls back to an older cached image if
 * there is one. The cache files are the only state kept between calls, and their modification time
 * serves as the age.
 */
#include "launcher/src/skin/skin.h"

#include <cctype>
#include <filesystem>
#include <system_error>

#include "base/crypto/crypto.h"
#include "base/files/files.h"
#include "base/json/json.h"
#include "base/result/result.h"
#include "base/text/text.h"
#include "launcher/src/endpoints/endpoints.h"
#include "launcher/src/paths/paths.h"

namespace skin {

namespace fs = std::filesystem;
namespace json = base::json;

namespace {

// The file time is converted to system time so that it can be compared with the injected clock. An
// age of 1,000 ms is fresh and one of exactly 240,000 ms is not. A negative age, from a file dated
// in the future, is not fresh either; otherwise such a file could be served for far too long.
bool fresh(const fs::path& path, const base::Clock& clock) {
  std::error_code ec;
  auto modified = fs::last_write_time(path, ec);
  if (ec) return false;
  auto modified_sys = std::chrono::file_clock::to_sys(modified);
  auto modified_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(modified_sys.time_since_epoch())
          .count();
  auto age = clock.unix_millis() - modified_ms;
  return age >= 0 && age < kFreshMillis;
}

std::string data_url(std::string_view png) {
  return std::string(kDataUrlPrefix) + crypto::base64_encode(png);
}

// One GET with the look-up's own time limit; the body of a 2xx reply.
std::optional<std::string> get_body(const http::Client& client, const std::string& url,
                                    std::chrono::seconds limit = kRequestLimit) {
  auto request = http::Request::get(url);
  request.timeout_after(limit).for_service(base::Service::signin);
  auto reply = client.send(request);
  // No reply and a reply outside 2xx look the same to the callers.
  if (!reply || !reply->success()) return std::nullopt;
  return std::move(reply->body);
}

// Gives back objects only, so callers can use find() on the result without checking the type
// again.
std::optional<json::Value> get_json(const http::Client& client, const std::string& url,
                                    std::chrono::seconds limit = kRequestLimit) {
  auto body = get_body(client, url, limit);
  if (!body) return std::nullopt;
  auto value = json::parse(*body, {json::Duplicates::last_wins});
  if (!value || !value->is_object()) return std::nullopt;
  return std::move(*value);
}

bool is_player_id(std::string_view id) {
  if (id.size() != 32) return false;
  for (char c : id) {
    // The cast is needed because isxdigit is undefined for negative char values, which bytes above
    // 127 can be.
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

}  // namespace

// The name is percent-encoded, so characters such as "/" or "?" cannot change the address. The
// limit covers this single request.
std::optional<std::string> lookup_player_id(const http::Client& client,
                                            const endpoints::Endpoints& ep, std::string_view name,
                                            std::chrono::seconds limit) {
  auto profile = get_json(
      client, ep.mojang_profiles + "/users/profiles/minecraft/" + http::percent_encode(name),
      limit);
  if (!profile) return std::nullopt;
  auto id = json::text_member(*profile, "id");
  if (!id || !is_player_id(*id)) return std::nullopt;
  return id;
}

namespace {

// The PNG bytes from the services, or none.
std::optional<std::string> fetch_skin(const http::Client& client, const endpoints::Endpoints& ep,
                                      std::string_view name) {
  // The id goes into the next address: only the id form the service uses.
  auto id = lookup_player_id(client, ep, name);
  if (!id) return std::nullopt;

  auto textured = get_json(client, ep.mojang_sessions + "/session/minecraft/profile/" + *id);
  if (!textured) return std::nullopt;
  auto properties = textured->find("properties");
  if (properties == textured->end() || !properties->is_array()) return std::nullopt;
  // Points into textured, which therefore has to outlive every use of it below.
  const json::Value* textures = nullptr;
  // The first property named "textures" is taken; entries that are not objects are passed over.
  for (const auto& property : *properties) {
    if (property.is_object() &&
        json::text_member(property, "name") == std::optional<std::string>("textures")) {
      textures = &property;
      break;
    }
  }
  if (!textures) return std::nullopt;
  auto value = json::text_member(*textures, "value");
  if (!value) return std::nullopt;
  // The value is itself a JSON document in base64, of the form
  // {"textures":{"SKIN":{"url":"..."}}}.
  auto decoded = crypto::base64_decode(*value);
  if (!decoded) return std::nullopt;
  auto document = json::parse(*decoded, {json::Duplicates::last_wins});
  if (!document || !document->is_object()) return std::nullopt;
  auto tex = document->find("textures");
  if (tex == document->end() || !tex->is_object()) return std::nullopt;
  auto skin = tex->find("SKIN");
  if (skin == tex->end() || !skin->is_object()) return std::nullopt;
  auto url = json::text_member(*skin, "url");
  if (!url) return std::nullopt;

  // Only from the texture host itself. With an https host (the real one)
  // the announced http address is moved to https first.
  std::string address = ep.mojang_textures.starts_with("https://") ? https_texture_url(*url) : *url;
  if (!address.starts_with(ep.mojang_textures + "/")) return std::nullopt;

  auto png = get_body(client, address);
  // The size limit is the same one used for reading the cache, so an image accepted here can be
  // read back later.
  if (!png || png->size() < 4 || png->size() > kMaxPngBytes || !png->starts_with("\x89PNG"))
    return std::nullopt;
  return png;
}

}  // namespace

// The result serves as a file name, so path separators and dots must not get through: "St-eve!"
// gives "Steve".
std::string filtered_name(std::string_view name) {
  std::string out;
  for (char c : name) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')
      out += c;
  }
  return out;
}

std::string https_texture_url(std::string_view url) {
  std::string out(url);
  if (auto at = out.find("http://"); at != std::string::npos) out.replace(at, 7, "https://");
  return out;
}

std::optional<std::string> lookup_skin(const http::Client& client,
                                       const endpoints::Endpoints& endpoints, std::string_view name,
                                       const base::Clock& clock) {
  const std::string filtered = filtered_name(name);
  // Decided before the folder is made, so a name with nothing usable, or with more than 16
  // characters left, touches neither disk nor network.
  if (filtered.empty() || filtered.size() > 16) return std::nullopt;

  const fs::path folder = paths::app_data_dir() / kCacheFolder;
  (void)base::make_folders(folder, 0700);
  // Lower case lets "Steve" and "STEVE" share steve.png.
  const fs::path cache_file = folder / (base::to_lower(filtered) + ".png");

  // Whatever is there and is no picture we could have stored (a folder, a
  // FIFO, a link, too large) counts as no cache at all.
  std::optional<std::string> cached;
  if (auto bytes = base::read_file(cache_file, kMaxPngBytes)) cached = std::move(*bytes);
  if (cached && fresh(cache_file, clock)) return data_url(*cached);

  auto png = fetch_skin(client, endpoints, name);
  if (!png) {
    // The old file is not rewritten, so its age keeps growing and the next call tries the services
    // again.
    if (cached) return data_url(*cached);
    return std::nullopt;
  }
  // Replaced whole, so a reader never sees half an image.
  (void)base::write_file_atomic(cache_file, *png);
  // Answered from memory, so a failed cache write costs only a new look-up next time.
  return data_url(*png);
}

// The result always holds a value; a skin that was not found is an empty optional inside it, not
// an error.
base::Result<std::optional<std::string>> skin_of(const http::Client& client,
                                                 const endpoints::Endpoints& endpoints,
                                                 std::string_view name, const base::Clock& clock) {
  return lookup_skin(client, endpoints, name, clock);
}

}  // namespace skin
