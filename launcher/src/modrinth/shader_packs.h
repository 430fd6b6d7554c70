#pragma once

// Shader packs for Iris: the search, and choosing a pack (download into the
// game's shaderpacks folder, record it in the extra-mods file, tell Iris).

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/files/path_below.h"
#include "base/json/json.h"
#include "base/result/result.h"
#include "launcher/src/modrinth/modrinth_api.h"
#include "launcher/src/modrinth/mods_context.h"
#include "launcher/src/paths/game_dir.h"

namespace modrinth {

// <game>/shaderpacks.
base::PathBelow shader_packs_dir(const paths::GameDir& game_dir);

// The query of the shader search: Iris shader packs for the game version,
// the first 24 by downloads.
Query shader_search_query(const ModsContext& context, std::string_view query);

// The file name a pack gets in shaderpacks: the mod site's file name, with
// the slug and "-" in front unless it already begins with them.
std::string shader_pack_name(std::string_view slug, std::string_view file_name);

// One shader pack hit as the page sees it. Installed when some entry of
// shaderpacks begins with its slug and "-"; selected when it is the
// extra-mods file's chosen pack and Iris has shaders on.
struct ShaderPackHit {
  std::string project_id;
  std::string slug;
  std::string title;
  std::string author;
  std::uint64_t downloads = 0;
  std::string description;
  std::optional<std::string> icon_url;
  std::optional<std::string> gallery_url;
  bool available = true;
  bool installed = false;
  bool selected = false;
  static const base::json::Table<ShaderPackHit>& table();
};

// Searches the mod site and answers one page of hits. Errors are
// modrinth_get's.
base::Result<std::vector<ShaderPackHit>> search_shader_packs(const ModsContext& context,
                                                             std::string_view query);

// Whether a digest differs from the expected one: true unless it is present,
// as long as the expected one and equal to it ignoring the case of letters.
bool digest_differs(const std::optional<std::string>& digest, std::string_view expected);

// Chooses the pack of this project, or clears the choice (none). Choosing
// switches shaders on first when Iris is off, takes the project's Iris
// version for the game version (else its first Iris version of any game
// version), downloads the version's file into shaderpacks unless it is there
// with its SHA-512 already, records the pack in the extra-mods file and has Iris
// use it. Another file under the pack's name is replaced only in a game
// folder the launcher made or when the extra-mods file's shaderFile names it; else
// the choice is refused and the file stays. Clearing keeps the pack's file
// name and switches shaders off in iris.properties. What was done before a
// failure stays done. The caller holds the mods lock.
base::Result<void> select_shader_pack(const ModsContext& context,
                                      const std::optional<std::string>& project_id);

}  // namespace modrinth
