/*
 * Turns version ids and Maven coordinates into checked names and paths, and gets the loader
 * profile from disk or the network. check_version_id guards ids before they become folder names,
 * and split feeds library_key and maven_path. fetch_fabric_profile hands a fresh profile to
 * plan_game_files, which comes back to library_key and maven_path for each library it plans. The
 * functions keep no state between calls; what lasts is the profile.json that a successful fetch
 * stores.
 */
#include "launcher/src/install/fabric.h"

#include <system_error>
#include <vector>

#include "base/result/result.h"
#include "base/text/text.h"
#include "launcher/src/endpoints/endpoints.h"
#include "launcher/src/install/game_install.h"
#include "launcher/src/install/sources.h"

namespace install {
namespace {

// Yields one part more than there are separators, empty ones included: "a::b" gives "a", "" and
// "b", and empty text gives one empty part, so callers may use parts[0] without asking. The parts
// are views into `text`, which must outlive them.
std::vector<std::string_view> split(std::string_view text, char sep) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    auto at = text.find(sep, start);
    parts.push_back(text.substr(start, at == std::string_view::npos ? at : at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

// No slash, backslash or colon passes, which keeps an id to one path component. The plain ranges
// do not depend on the locale.
bool id_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_' || c == '+' || c == '-';
}

}  // namespace

base::Result<void> check_version_id(std::string_view id) {
  bool ok = !id.empty() && id != "." && id != "..";
  for (char c : id) ok = ok && id_char(c);
  if (!ok)
    return base::fail(game_files_fault("Ongeldige versienaam geweigerd: " + std::string(id)));
  return {};
}

std::string library_key(std::string_view coordinate) {
  const auto parts = split(coordinate, ':');
  std::string key(parts[0]);
  if (parts.size() >= 2) key += ":" + std::string(parts[1]);
  if (parts.size() >= 4) key += ":" + std::string(parts[3]);
  return key;
}

base::Result<base::SafeRelativePath> maven_path(std::string_view coordinate) {
  const auto parts = split(coordinate, ':');
  if (parts.size() < 2)
    return base::fail(game_files_fault("Ongeldige bibliotheeknaam: " + std::string(coordinate)));
  const std::string_view artifact = parts[1];
  const std::string_view version = parts.size() >= 3 ? parts[2] : std::string_view();
  std::string path;
  // Only the dots of the group become folders: "org.x:lib:1.2:n" gives
  // "org/x/lib/1.2/lib-1.2-n.jar".
  for (auto piece : split(parts[0], '.')) path += std::string(piece) + "/";
  path += std::string(artifact) + "/";
  if (!version.empty()) path += std::string(version) + "/";
  path += std::string(artifact) + "-" + std::string(version);
  if (parts.size() >= 4) path += "-" + std::string(parts[3]);
  path += ".jar";
  // Group pieces, artifact and version come from outside: the shared check
  // refuses "..", roots and drive-like parts.
  return document_path(path);
}

base::Result<base::json::Value> fetch_fabric_profile(const http::Client& client,
                                                     const endpoints::Endpoints& ep,
                                                     const paths::GameDir& folders,
                                                     std::string_view minecraft,
                                                     std::string_view fabric_loader) {
  // Both ids go into a folder name and an address, so they are checked before either is built.
  if (auto ok = check_version_id(minecraft); !ok) return base::fail(ok);
  if (auto ok = check_version_id(fabric_loader); !ok) return base::fail(ok);
  const std::string folder_name =
      "fabric-" + std::string(minecraft) + "-" + std::string(fabric_loader);
  const auto file = folders.below("versions") / folder_name / "profile.json";

  // A copy that cannot be read or does not parse is no error; it falls through to the fetch, whose
  // write replaces it.
  if (auto bytes = base::read_file(file, kMaxDocumentBytes)) {
    if (auto value = base::json::parse(*bytes)) return std::move(*value);
  }

  const std::string address = ep.fabric_meta + "/" + std::string(minecraft) + "/" +
                              std::string(fabric_loader) + "/profile/json";
  TM_ASSIGN_OR_RETURN(auto bytes, fetch_source_bytes(client, address, folders.root()));
  auto parsed = base::json::parse(bytes);
  if (!parsed) return base::fail(unreadable_document(address, parsed.error().text()));
  base::json::Value value = std::move(*parsed);
  // A profile whose libraries the install would refuse (a local source, a
  // path out of the game folder) is not stored, so the next start asks again.
  TM_RETURN_IF_ERROR(
      plan_game_files(base::json::Value::object(), value, ep.fabric_maven, folders, minecraft));

  if (auto written =
          base::write_file_atomic(file, bytes, base::FileAccess::usual, base::MakeFolders::yes);
      !written)
    return base::fail(written);
  return value;
}

}  // namespace install
