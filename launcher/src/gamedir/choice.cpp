#include "launcher/src/gamedir/choice.h"

#include <string>

#include "base/files/path_below.h"
#include "base/text/text.h"
#include "launcher/src/gamedir/folders.h"
#include "launcher/src/gamedir/game_dir.h"

namespace gamedir {

namespace fs = std::filesystem;

fs::path chosen_spelling(std::string_view spelled) {
  const std::string_view trimmed = base::trim(spelled);
  fs::path chosen = normalise_spelling(trimmed.empty() ? default_game_dir() : fs::path(trimmed));
  if (lexically_within(chosen, "/proc")) chosen = resolve_path(chosen).real;
  return chosen;
}

std::optional<std::string_view> spelling_refusal(const fs::path& chosen) {
  if (!chosen.native().starts_with('/')) return kRelativeFolderText;
  if (is_minecraft_folder(chosen)) return kMinecraftFolderText;
  return std::nullopt;
}

std::string_view chosen_refusal(FolderProblem problem) {
  using enum FolderProblem;
  switch (problem) {
    case relative:
      return kRelativeFolderText;
    case personal:
      return kPersonalFolderText;
    case temporary:
      return kTemporaryFolderText;
    case system:
      return kSystemFolderText;
    case official:
      return kMinecraftFolderText;
    case shared:
      return kSharedFolderText;
    case not_ours:
      return kOtherUsersFolderText;
    case not_writable:
      break;
  }
  return kNotWritableText;
}

base::Error choice_refusal(std::string_view text) {
  return base::folder_refusal(base::ErrorKind::invalid, std::string(text));
}

base::Result<fs::path> judge_choice(std::string_view spelled) {
  fs::path chosen = chosen_spelling(spelled);
  if (auto refused = spelling_refusal(chosen)) return base::fail(choice_refusal(*refused));
  if (auto problem = game_dir_problem(chosen))
    return base::fail(choice_refusal(chosen_refusal(*problem)));
  return chosen;
}

}  // namespace gamedir
