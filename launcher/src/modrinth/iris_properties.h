#pragma once

// Iris's own settings file, config/iris.properties in the game folder: the
// launcher sets whether shaders are on and which pack is chosen, and keeps
// every other line as Iris wrote it.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/files/path_below.h"
#include "base/result/result.h"
#include "launcher/src/paths/game_dir.h"

namespace modrinth {

inline constexpr std::string_view kInvalidFileNameText = "Ongeldige bestandsnaam";

// <game>/config/iris.properties.
base::PathBelow iris_properties_path(const paths::GameDir& game_dir);

// Whether a shader pack's name may be used as one file name in shaderpacks
// and on the shaderPack line: not empty, not "." or "..", no "/" or "\", no
// NUL or other control character (so it can never add a line).
bool is_valid_shader_pack_name(std::string_view name);

// Sets "enableShaders" to true or false and, when a name is given,
// "shaderPack" to it: the first line of each key (the trimmed text before
// its first "=", or the whole trimmed line) is replaced, later ones stay;
// keys the file lacks are appended. Line ends become line feeds. A missing
// file counts as empty. Errors: "Ongeldige bestandsnaam" for a name that
// fails is_valid_shader_pack_name, the I/O text when the folder cannot be
// made or an existing file cannot be read or written (it is then left as
// it was, never replaced by the two lines).
base::Result<void> write_iris_properties(const paths::GameDir& game_dir,
                                         const std::optional<std::string>& name, bool enabled);

// Whether some line, trimmed, is exactly "enableShaders=true"; false when the
// file cannot be read.
bool iris_shaders_enabled(const paths::GameDir& game_dir);

}  // namespace modrinth
