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

namespace {

std::string_view refusal_text(FolderProblem problem) {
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
      return kHoldsMinecraftFolderText;
    case shared:
      return kSharedFolderText;
    case not_ours:
      return kOtherUsersFolderText;
    case not_writable:
      break;
  }
  return kNotWritableText;
}

}  // namespace

std::string chosen_refusal(FolderProblem problem, const fs::path& chosen) {
  if (problem == FolderProblem::official && is_official_folder(chosen))
    return std::string(kMinecraftFolderText);
  std::string text(refusal_text(problem));
  if (problem != FolderProblem::shared) return text;
  if (auto group = group_write(chosen)) {
    text += " Hier mag de groep " + group->group + " schrijven in " + path_text(group->folder) +
            (group->fix ? ": haal dat schrijfrecht weg met " + *group->fix + ", of kies"
                        : std::string(". Kies")) +
            " een andere map.";
  }
  return text;
}

base::Error choice_refusal(std::string_view text) {
  return base::folder_refusal(base::ErrorKind::invalid, std::string(text));
}

base::Result<fs::path> judge_choice(std::string_view spelled) {
  fs::path chosen = chosen_spelling(spelled);
  if (auto refused = spelling_refusal(chosen)) return base::fail(choice_refusal(*refused));
  if (auto problem = game_dir_problem(chosen))
    return base::fail(choice_refusal(chosen_refusal(*problem, chosen)));
  return chosen;
}

}  // namespace gamedir
