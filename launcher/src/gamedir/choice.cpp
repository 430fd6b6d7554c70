/*
 * Turns the text a player gives for a game folder into the path to store, or into a Dutch sentence
 * that says why it is refused. judge_choice leads: it makes the spelling plain, refuses what the
 * spelling alone rules out, and then has game_dir_problem judge where the folder really leads.
 * Only a problem found there goes on to chosen_refusal, which resolves the path again to name the
 * personal folder or the group concerned. No state is kept between calls.
 */
#include "launcher/src/gamedir/choice.h"

#include <string>

#include "base/files/path_below.h"
#include "base/text/text.h"
#include "launcher/src/gamedir/folders.h"
#include "launcher/src/gamedir/game_dir.h"
#include "launcher/src/paths/paths.h"
#include "platform/folders/folders.h"

namespace gamedir {

namespace fs = std::filesystem;

fs::path chosen_spelling(std::string_view spelled) {
  const std::string_view trimmed = base::trim(spelled);
  fs::path chosen = normalise_spelling(trimmed.empty() ? default_game_dir() : fs::path(trimmed));
  // Resolved at once, because a link such as /proc/self/cwd would lead elsewhere in a later run of
  // the launcher.
  if (lexically_within(chosen, "/proc")) chosen = resolve_path(chosen).real;
  return chosen;
}

std::optional<std::string_view> spelling_refusal(const fs::path& chosen) {
  if (!chosen.native().starts_with('/')) return kRelativeFolderText;
  if (is_minecraft_folder(chosen)) return kMinecraftFolderText;
  return std::nullopt;
}

namespace {

// The fixed sentence for each problem. not_writable leaves the switch, so that the function ends
// in a return for every value.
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

// What a folder of the player's is, as the refusal names it.
std::string personal_name(const fs::path& folder) {
  // A folder the platform does not know matches nothing. Both sides are normalised first, so that
  // a difference in spelling alone does not hide a match.
  const auto is = [&folder](const std::optional<fs::path>& known) {
    return known && same_path(normalise_spelling(*known), normalise_spelling(folder));
  };
  const std::optional<fs::path> home = platform::home_dir();
  const std::string at = " (" + path_text(folder) + ")";
  if (same_path(folder, "/")) return "de hoofdmap (/)";
  if (is(home)) return "je thuismap" + at;
  if (is(platform::desktop_dir())) return "je bureaublad" + at;
  if (is(paths::app_data_dir())) return "de map van de launcher" + at;
  if (is(platform::applications_dir()) || (home && is(*home / ".local/bin")))
    return "de map met je programma's" + at;
  return "een map met je instellingen of gegevens" + at;
}

// The refusal of a folder that is or holds one of the player's own: the
// outermost of those it holds, by name, and where to go instead.
std::string personal_refusal(const fs::path& chosen) {
  // Of the player's folders it holds, the outermost: the one it is, or the
  // one a step below it.
  const ResolvedPath where = resolve_path(chosen);
  // The folder as listed, for its name, with where it leads, for comparing. The fewest path
  // components win: for a chosen /home, /home/speler is kept over /home/speler/.config. On a tie
  // the first one listed stays.
  std::optional<std::pair<fs::path, ResolvedPath>> held;
  for (const fs::path& folder : personal_folders_and_ours()) {
    ResolvedPath real = resolve_path(folder);
    if (!leads_within(real, where)) continue;
    if (!held || path_components(real.real).size() < path_components(held->second.real).size())
      held.emplace(folder, std::move(real));
  }
  // The folders are resolved anew here, so what the earlier judgement found may have changed
  // meanwhile; the general sentence then serves.
  if (!held) return std::string(kPersonalFolderText);
  const std::optional<fs::path> home = platform::home_dir();
  const std::string instead =
      ", maar een map alleen voor het spel, bijvoorbeeld " +
      (home ? path_text(*home / "Spellen" / ".zelk") : std::string("/home/speler/Spellen/.zelk")) +
      ".";
  const std::string name = personal_name(held->first);
  // The held folder leads within the chosen one already; when the reverse is true too, they are
  // the same folder. A name with "een " loses those four characters, so that "een map met …"
  // becomes "Kies geen map met …".
  if (leads_within(where, held->second))
    return name.starts_with("een ") ? "Kies geen " + name.substr(4) + instead
                                    : "Kies niet " + name + instead;
  return "Kies geen map waarin " + name + " ligt" + instead;
}

}  // namespace

std::string chosen_refusal(FolderProblem problem, const fs::path& chosen) {
  // The same problem covers being the official folder and merely holding it; only the first gets
  // the sentence about the folder itself.
  if (problem == FolderProblem::official && is_official_folder(chosen))
    return std::string(kMinecraftFolderText);
  if (problem == FolderProblem::personal) return personal_refusal(chosen);
  std::string text(refusal_text(problem));
  if (problem != FolderProblem::shared) return text;
  // Only write permission of a group adds this part. Without a command to offer, the sentence ends
  // and a new one starts with "Kies".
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
  // Spelling comes first: a relative path or a .minecraft folder is refused without looking at the
  // disk.
  if (auto refused = spelling_refusal(chosen)) return base::fail(choice_refusal(*refused));
  if (auto problem = game_dir_problem(chosen))
    return base::fail(choice_refusal(chosen_refusal(*problem, chosen)));
  return chosen;
}

}  // namespace gamedir
