/*
 * Edits two keys of Iris's settings file and reads one of them back. A write loads the whole text,
 * replaces or appends the launcher's lines and saves the result in one atomic step, so the other
 * settings survive. The pack name is checked before the file is touched, since it goes into a line
 * unescaped.
 */
#include "launcher/src/modrinth/iris_properties.h"

#include <system_error>
#include <utility>
#include <vector>

#include "base/files/files.h"
#include "base/result/result.h"
#include "base/text/text.h"
#include "launcher/src/paths/paths.h"

namespace modrinth {

namespace fs = std::filesystem;

base::PathBelow iris_properties_path(const paths::GameDir& game_dir) {
  return game_dir.below("config/iris.properties");
}

bool is_valid_shader_pack_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  // Unsigned, so that bytes from 0x80 up, as in UTF-8 names, are not negative and caught by the `<
  // 0x20` test.
  for (unsigned char c : name) {
    if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F) return false;
  }
  return true;
}

base::Result<void> write_iris_properties(const paths::GameDir& game_dir,
                                         const std::optional<std::string>& name, bool enabled) {
  if (name && !is_valid_shader_pack_name(*name)) {
    return base::fail(base::ErrorKind::invalid, std::string(kInvalidFileNameText));
  }
  const base::PathBelow path = iris_properties_path(game_dir);
  // Iris's other settings are in there: a file we cannot read is left
  // alone rather than replaced by our two lines.
  TM_ASSIGN_OR_RETURN(auto text, base::read_file_or_empty(path));

  // Holds the keys still to be written; what is left after the loop was not in the file.
  std::vector<std::pair<std::string, std::string>> pending{
      {"enableShaders", enabled ? "true" : "false"}};
  if (name) pending.emplace_back("shaderPack", *name);

  std::vector<std::string> lines = base::split_lines(text);
  for (auto& line : lines) {
    const std::size_t eq = line.find('=');
    const std::string_view key =
        base::trim(std::string_view(line).substr(0, eq == std::string::npos ? line.size() : eq));
    for (auto it = pending.begin(); it != pending.end(); ++it) {
      if (it->first != key) continue;
      line = it->first + "=" + it->second;
      // Erasing makes a second line with the same key stay as it is. The break is needed: `it` is
      // invalid now, and `key` pointed into the replaced line.
      pending.erase(it);
      break;
    }
  }
  for (const auto& [key, value] : pending) lines.push_back(key + "=" + value);
  return base::write_file_atomic(path, base::join_lines(lines), base::FileAccess::player_file,
                                 base::MakeFolders::yes);
}

bool iris_shaders_enabled(const paths::GameDir& game_dir) {
  auto text = base::read_file(iris_properties_path(game_dir), base::kEditableFileLimit);
  if (!text) return false;
  for (const auto& line : base::split_lines(*text)) {
    // Only the ends are trimmed, so "enableShaders = true" counts as off.
    if (base::trim(line) == "enableShaders=true") return true;
  }
  return false;
}

}  // namespace modrinth
