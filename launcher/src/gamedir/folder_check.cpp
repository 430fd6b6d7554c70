/*
 * Decides whether a folder may serve as the game folder, and opens it for work once it may. Paths
 * are walked to an open descriptor, and problem_of judges what that walk found, both for the game
 * folder and for the targets of links inside it. GameDirMaker then makes the missing steps below
 * the judged descriptor, so that a path renamed meanwhile does not lead the work elsewhere. A
 * refusal becomes a Dutch sentence with an error kind. The last functions tell whether the
 * launcher made a folder and whether it may be taken as new.
 */
#include "launcher/src/gamedir/folder_check.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <vector>

#include "base/files/dir_fd.h"
#include "base/files/files.h"
#include "base/text/text.h"
#include "launcher/src/gamedir/folders.h"
#include "launcher/src/gamedir/game_dir.h"
#include "launcher/src/paths/paths.h"
#include "platform/folders/folders.h"

namespace gamedir {

namespace fs = std::filesystem;

namespace {

// Both endings follow a sentence from what_it_is, which has no full stop; hence the semicolon at
// their start.
constexpr std::string_view kNothingThere =
    "; daarin schrijft en verwijdert de launcher niets. Kies bij Instellingen › Opslag een "
    "andere map.";
constexpr std::string_view kNothingThroughTheLink =
    "; daarin schrijft en verwijdert de launcher niets. Laat de link naar een eigen map wijzen of "
    "zet er een gewone map neer.";

// For a step just made: a link in its place fails to open instead of being followed. O_PATH
// suffices for making the next step and asks for no read permission.
constexpr int kMadeStepFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// Opened for reading, since an O_PATH descriptor cannot list the folder's names.
constexpr int kWorkFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK;

std::vector<fs::path> official_folders() {
  std::vector<fs::path> out;
  for (auto folder : {platform::minecraft_launcher_folder(), platform::minecraft_flatpak_folder()})
    if (folder) out.push_back(std::move(*folder));
  return out;
}

// The launcher's own files that a folder it may take as new can hold.
bool is_marker_name(std::string_view name) {
  return name == kMadeMarker || name == kReadmeMarker || name == kMigratedMarker;
}

// The problem of the folder a walk found, judged on what the walk opened.
std::optional<FolderProblem> problem_of(const WalkedPath& walked) {
  // The first match decides, so the order of the checks sets which sentence the player sees. A
  // listed folder counts when it leads within `where`: for /home, the home folder /home/speler
  // does, which makes /home personal.
  const ResolvedPath& where = walked.where;
  const auto holds_any = [&where](const std::vector<fs::path>& folders) {
    return std::ranges::any_of(
        folders, [&where](const fs::path& f) { return leads_within(resolve_path(f), where); });
  };
  // "/" holds the temporary and system folders as well; checked first, it is refused as personal.
  if (holds_any(personal_folders_and_ours())) return FolderProblem::personal;
  if (holds_any(platform::temporary_folders())) return FolderProblem::temporary;
  if (holds_any(platform::system_folders())) return FolderProblem::system;
  if (holds_any(official_folders())) return FolderProblem::official;
  if (where.open_to_others) return FolderProblem::shared;
  // A folder of root's is the system's: whether we may write there says it.
  struct stat st {};
  // Ownership is judged only when the folder itself exists. Otherwise `deepest` is a folder above
  // it, where the write check below decides.
  if (where.identity && ::fstat(walked.deepest.get(), &st) == 0 && st.st_uid != ::geteuid() &&
      st.st_uid != 0)
    return FolderProblem::not_ours;
  // Making entries takes both write and search permission. AT_EACCESS asks for the effective user,
  // the one that open and mkdir act as. For a missing folder this tests the place where its first
  // step would be made.
  if (!walked.deepest.valid() ||
      ::faccessat(walked.deepest.get(), ".", W_OK | X_OK, AT_EACCESS) != 0)
    return FolderProblem::not_writable;
  return std::nullopt;
}

bool is_relative(const fs::path& folder) { return !folder.native().starts_with('/'); }

// `word` as one word of a shell's command line, quoted where it must be.
std::string shell_word(const std::string& word) {
  // An empty word must be quoted too, or it would vanish from the command line. The cast is needed
  // because isalnum is undefined for negative values, which the bytes of accented letters can
  // have.
  const bool plain = !word.empty() && std::ranges::all_of(word, [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) ||
           std::string_view("/._-+,:@%").find(c) != std::string_view::npos;
  });
  if (plain) return word;
  std::string out = "'";
  // A quote cannot stand within single quotes, so it closes them, adds an escaped quote and opens
  // them again: it's becomes 'it'\''s'.
  for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// What the folder called `subject` ("ZELK-map …") is, for `problem`, as
// the start of a sentence.
std::string what_it_is(FolderProblem problem, const std::string& subject) {
  // The result has no full stop, as callers add their own ending. Two problems need another word
  // order and build on `subject` instead.
  const std::string named = "De " + subject;
  switch (problem) {
    case FolderProblem::relative:
      return named + " is geen volledige map (zoals /home/speler/Spellen/.zelk)";
    case FolderProblem::personal:
      return named +
             " is of bevat een persoonlijke map (zoals je thuismap, een map met je instellingen of "
             "gegevens, of de map van de launcher)";
    case FolderProblem::temporary:
      return named + " is of bevat een map voor tijdelijke bestanden (zoals /tmp)";
    case FolderProblem::system:
      return named + " is of bevat een map van het systeem of een map die alle gebruikers delen";
    case FolderProblem::official:
      return named + " is of bevat de map van de officiële Minecraft Launcher";
    case FolderProblem::shared:
      return "In de " + subject +
             " kunnen ook andere gebruikers van deze computer bestanden neerzetten of vervangen";
    case FolderProblem::not_ours:
      return named + " is van een andere gebruiker van deze computer";
    case FolderProblem::not_writable:
      return "Je mag niet schrijven in de " + subject;
  }
  return named;
}

}  // namespace

// Shared by the judgement here and by the sentence that names the folder, so that both go by the
// same list.
std::vector<fs::path> personal_folders_and_ours() {
  std::vector<fs::path> out = platform::personal_folders();
  out.emplace_back("/");
  out.push_back(paths::app_data_dir());
  return out;
}

// A relative path is turned away before the walk, since its meaning would hang on the working
// directory.
std::optional<FolderProblem> game_dir_problem(const fs::path& folder) {
  if (is_relative(folder)) return FolderProblem::relative;
  return problem_of(walk_path(folder));
}

// Equal by resolved path or by identity, so that another way to the same folder is recognised. The
// identity must be present: two missing folders both have none, and would otherwise compare equal.
bool is_official_folder(const fs::path& folder) {
  const ResolvedPath where = resolve_path(folder);
  return std::ranges::any_of(official_folders(), [&where](const fs::path& f) {
    const ResolvedPath official = resolve_path(f);
    return same_path(where.real, official.real) ||
           (where.identity && where.identity == official.identity);
  });
}

std::optional<GroupWrite> group_write(const fs::path& folder) {
  const ResolvedPath where = resolve_path(folder);
  const auto& open = where.open_to_others;
  // Write permission for everyone is a different case: no single group can be named for it.
  if (!open || open->who != OpenTo::Who::group) return std::nullopt;
  // The folder reported is the one that is open, which need not be `folder` itself. The group
  // starts as its number, which stays when the lookup finds no name or fails.
  GroupWrite out{open->folder, std::to_string(open->group), std::nullopt};
  std::vector<char> buffer(65536);
  struct group entry {};
  struct group* found = nullptr;
  if (::getgrgid_r(open->group, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
    out.group = base::utf8_lossy(found->gr_name);
  // Only its owner may take the group's write away.
  struct stat st {};
  if (::lstat(open->folder.c_str(), &st) == 0 && st.st_uid == ::geteuid())
    out.fix = "chmod g-w " + shell_word(path_text(open->folder));
  return out;
}

base::Error game_dir_refusal(FolderProblem problem, const fs::path& game_dir) {
  // Shared by a group gets the group, the place and, where possible, the command. Not writable
  // gets advice about permissions, and every other problem the general ending.
  const std::string text = what_it_is(problem, "ZELK-map " + path_text(game_dir));
  if (problem == FolderProblem::shared) {
    if (auto group = group_write(game_dir)) {
      return base::folder_refusal(
          base::ErrorKind::no_access,
          text + ", want de groep " + group->group + " mag schrijven in " +
              path_text(group->folder) + ". De launcher schrijft en verwijdert daar niets. " +
              (group->fix ? "Haal dat schrijfrecht weg met " + *group->fix + ", of kies"
                          : std::string("Kies")) +
              " bij Instellingen › Opslag een andere map.");
    }
  }
  if (problem == FolderProblem::not_writable)
    return base::folder_refusal(base::ErrorKind::no_access,
                                text +
                                    ". Geef jezelf schrijfrechten of kies bij Instellingen › "
                                    "Opslag een andere map.");
  return base::folder_refusal(base::ErrorKind::no_access, text + std::string(kNothingThere));
}

// Names both the link and its target, because the player sees the link in the game folder while
// the problem lies where it leads.
base::Error link_refusal(FolderProblem problem, const fs::path& link, const fs::path& target) {
  const std::string text =
      what_it_is(problem, "map " + path_text(link) + " (een link naar " + path_text(target) + ")");
  return base::folder_refusal(base::ErrorKind::no_access,
                              text + std::string(kNothingThroughTheLink));
}

namespace {

// The refusal of a link of the player's whose target is missing.
base::Error missing_target(const fs::path& link, const fs::path& target) {
  // Kind not_found and not no_access: the folder may come back, for instance with a disk that is
  // connected again.
  return base::folder_refusal(base::ErrorKind::not_found,
                              "De map " + path_text(link) + " is een link naar " +
                                  path_text(target) +
                                  ", maar die map is er niet. Sluit de schijf met die map aan of "
                                  "zet er een gewone map neer.");
}

// The folder of a walk's deepest step opened for work (the walk keeps it as
// a path only).
base::Result<base::UniqueFd> open_for_work(int walked) {
  // Opening "." from the walked descriptor reaches the very folder that was judged, even when its
  // path names something else by now.
  base::UniqueFd folder(::openat(walked, ".", kWorkFolderFlags));
  if (!folder.valid()) return base::fail(base::os_error(errno));
  return folder;
}

// Judges where the player's link `name` in the game folder leads, and lets
// `root` follow it to that folder or refuse a use below it. Anything else at
// `name` is no link, and is never followed.
void judge_link(base::FolderRoot& root, const fs::path& game_real, const std::string& name) {
  const auto status = base::entry_status(root.fd(), name);
  if (!status || !S_ISLNK(status->st_mode)) return;
  const fs::path link = root.path() / name;
  // Walked from the open game folder and its real path, so that a relative target such as ../mods
  // is taken from where the game folder really lies.
  const WalkedPath target = walk_path_from(root.fd(), game_real, name);
  if (!target.where.identity) {
    // Where the way ends at something that is there, that is no folder;
    // else the folder is missing.
    const fs::path rest = target.where.real.lexically_relative(target.where.deepest);
    // With a target /mnt/schijf/mods and a walk that ended at /mnt, the rest is schijf/mods and
    // its first step schijf. When that name exists in /mnt it is something other than a folder;
    // otherwise it is missing. An empty rest has no first step to look up and counts as missing.
    const bool missing =
        rest.empty() || !base::entry_status(target.deepest.get(), rest.begin()->string());
    // The error is stored with the name and not returned, so one bad link does not stop the game
    // folder from opening.
    root.follow(name, base::fail(missing ? missing_target(link, target.where.real)
                                         : base::not_a_folder_error(link)));
    return;
  }
  // The target must meet the same demands as the game folder, since the launcher will write and
  // delete there too.
  if (auto problem = problem_of(target)) {
    root.follow(name, base::fail(link_refusal(*problem, link, target.where.real)));
    return;
  }
  root.follow(name, open_for_work(target.deepest.get()));
}

}  // namespace

// The one maker of paths::GameDir (a friend of it).
struct GameDirMaker {
  // Judges first, then makes what is missing, then opens for work, then settles the links. Any
  // failure along the way returns an error and no GameDir; steps already made stay on disk.
  static base::Result<paths::GameDir> open(const fs::path& game_dir, base::MakeFolders make) {
    if (is_relative(game_dir))
      return base::fail(game_dir_refusal(FolderProblem::relative, game_dir));
    WalkedPath walked = walk_path(game_dir);
    if (auto problem = problem_of(walked)) return base::fail(game_dir_refusal(*problem, game_dir));
    // From here on `at` is the folder reached and `real` its path; the two move down together.
    base::UniqueFd at = std::move(walked.deepest);
    fs::path real = walked.where.deepest;
    // What remains below the deepest existing folder. For /home/speler/Spellen/.zelk with only
    // /home/speler there, the steps are Spellen and .zelk. When all of it exists the rest is ".",
    // which is skipped.
    for (const std::string& step : path_components(walked.where.real.lexically_relative(real))) {
      if (step == ".") continue;
      // open_game_dir_if_present recognises a missing folder by exactly this error.
      if (make == base::MakeFolders::no) return base::fail(base::os_error(ENOENT));
      // Only the player writes in a game folder we make, whatever the umask.
      if (::mkdirat(at.get(), step.c_str(), 0755) != 0 && errno != EEXIST)
        return base::fail(base::os_error(errno));
      // Extended before the step is opened, so that an error names the step that failed.
      real /= step;
      base::UniqueFd next(::openat(at.get(), step.c_str(), kMadeStepFlags));
      struct stat st {};
      if (!next.valid() || ::fstat(next.get(), &st) != 0) {
        // Something that is no folder, or a link, stands at the name; mkdirat let it pass as
        // EEXIST.
        if (errno == ENOTDIR || errno == ELOOP) return base::fail(base::not_a_folder_error(real));
        return base::fail(base::os_error(errno));
      }
      // Made by someone else between our two steps (only root could).
      if (st.st_uid != ::geteuid() && st.st_uid != 0)
        return base::fail(game_dir_refusal(FolderProblem::not_ours, game_dir));
      // A step that was there already has a mode of its own, not the 0755 given above, so it is
      // checked as well.
      if (others_may_write(st))
        return base::fail(game_dir_refusal(FolderProblem::shared, game_dir));
      // Closes the folder above and goes on from the new one, so each step is made relative to a
      // folder already checked.
      at = std::move(next);
    }
    // The walk and the loop hold path-only descriptors; work in the folder needs a readable one.
    TM_ASSIGN_OR_RETURN(base::UniqueFd folder, open_for_work(at.get()));
    // The root keeps the folder as it was spelled, for messages and comparing, while GameDir also
    // receives the real path.
    auto root = std::make_shared<base::FolderRoot>(std::move(folder), game_dir);
    // Settled before the GameDir is handed out, so that its users find each link either followed
    // or refused.
    for (const std::string& name : paths::kMovableContentFolders) judge_link(*root, real, name);
    return paths::GameDir(std::move(root), std::move(real));
  }
};

base::Result<paths::GameDir> open_game_dir(const fs::path& game_dir, base::MakeFolders make) {
  return GameDirMaker::open(game_dir, make);
}

// Absence is a result here, not an error: an empty optional. Only ENOENT counts as absent; a
// refusal or another failure is passed on.
base::Result<std::optional<paths::GameDir>> open_game_dir_if_present(const fs::path& game_dir) {
  auto opened = open_game_dir(game_dir, base::MakeFolders::no);
  if (opened) return std::optional<paths::GameDir>(std::move(*opened));
  if (opened.error() == base::os_error(ENOENT)) return std::optional<paths::GameDir>();
  return base::fail(std::move(opened));
}

namespace {

// made_by_launcher for the folder open as `fd`, named `folder`.
bool made_at(int fd, const fs::path& folder) {
  // Only a regular file counts as the marker; a folder or link of that name proves nothing.
  const auto marker = base::entry_status(fd, std::string(kMadeMarker));
  if (marker && S_ISREG(marker->st_mode)) return true;
  struct stat opened {};
  struct stat named {};
  // Without a marker, the default game folder still counts as ours. lstat does not follow a link
  // at its name, and equal device and inode numbers show that the name still stands for the folder
  // opened as `fd`.
  return same_path(folder, default_game_dir()) && ::fstat(fd, &opened) == 0 &&
         ::lstat(folder.c_str(), &named) == 0 && S_ISDIR(named.st_mode) &&
         named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
}

// True for an empty folder too, as all_of holds for no names. A folder that cannot be listed
// counts as not empty.
bool only_markers(int fd) {
  auto names = base::folder_names(fd);
  return names && std::ranges::all_of(*names, is_marker_name);
}

}  // namespace

bool made_by_launcher(const paths::GameDir& game) { return made_at(game.fd(), game.root()); }

// A folder that cannot be opened counts as not made by the launcher.
bool made_by_launcher(const fs::path& folder) {
  const base::UniqueFd fd = base::open_folder_following_links(folder);
  return fd.valid() && made_at(fd.get(), folder);
}

// Safe to repeat: a marker already there is left as it is. It is written through the open folder,
// not through its path.
base::Result<void> mark_made(const paths::GameDir& game) {
  const auto marker = base::entry_status(game.fd(), std::string(kMadeMarker));
  if (marker && S_ISREG(marker->st_mode)) return {};
  return base::write_file_atomic_at(game.fd(), std::string(kMadeMarker), "1\n");
}

bool new_or_empty(const fs::path& folder) {
  const base::UniqueFd fd = base::open_folder_following_links(folder);
  // Only a missing folder counts as new. One that fails to open for another reason, such as
  // permissions, may hold files and is not taken as new.
  if (!fd.valid()) return errno == ENOENT;
  return only_markers(fd.get());
}

// The same question for a folder already open, without looking its path up again.
bool new_or_empty(const paths::GameDir& game) { return only_markers(game.fd()); }

}  // namespace gamedir
