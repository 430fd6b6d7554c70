/*
 * Removes an installed launcher step by step: it stops the launcher, finds its folder, runs the
 * package's uninstaller when there is one, then deletes what is left, the shortcuts and the
 * uninstall entry, and on request the data too. The order carries the guarantees: a refused folder
 * and a failing uninstaller both return before this job deletes anything itself. Results of the
 * deletions are mostly ignored; whether the launcher file is still there at the end decides
 * between success and an error.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <set>

#include "base/files/files.h"
#include "base/result/result.h"
#include "base/text/text.h"
#include "platform/folders/folders.h"
#include "platform/process/process.h"
#include "platform/registry/registry.h"
#include "setup/src/common/folders.h"
#include "setup/src/common/install_dir.h"
#include "setup/src/common/names.h"
#include "setup/src/main/jobs.h"
#include "setup/src/main/steps.h"

namespace setup {

namespace fs = std::filesystem;

namespace {

// Looks at the link itself, so a dangling link still counts as present. Any lstat failure, not
// just a missing file, gives false.
bool exists_no_follow(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// A link to a regular file does not count, so a linked uninstaller is not run.
bool is_plain_file(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Runs the package's uninstaller in place and waits for it.
base::Result<void> run_package_uninstaller(const fs::path& dir) {
  platform::ProcessOptions options;
  options.program = dir / kPackageUninstaller;
  // The folder is part of one argument, so spaces in it do no harm; uninstall_dir_from_args in
  // package.cpp takes all that follows `_?=`.
  options.args = {"/S", "_?=" + dir.string()};
  options.stdout_to = platform::Output::inherit;
  options.stderr_to = platform::Output::capture;  // for Details, and passed on
  auto run = platform::run_process(options, {.max_output = kProgramOutputLimit});
  if (!run) return base::fail(run.error().with_lead("Verwijderen kon niet starten: "));
  const std::string said = pass_on_output(run->stderr_text);
  const int code = exit_code_of(run->status);
  if (code != 0) {
    return base::fail(base::Error(base::ErrorKind::other,
                                  "Verwijderen is mislukt (foutcode " + std::to_string(code) +
                                      "). Sluit de launcher en probeer het opnieuw.")
                          .with_details(exit_details(run->status, said)));
  }
  return {};
}

// An unset, empty or relative XDG_CACHE_HOME falls back to `.cache` under HOME; without an
// absolute HOME there is no cache folder, and webview_folders gives the data folder alone.
std::optional<fs::path> cache_home() {
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  if (xdg != nullptr && xdg[0] == '/') return fs::path(xdg);
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return fs::path(home) / ".cache";
  return std::nullopt;
}

}  // namespace

// The result names folders to delete, so a name has to be recognisable, whatever its case: of
// "ZELK-setup (1)", ".zelk" and "applications" only the first is kept, in its own spelling.
std::vector<std::string> setup_names(const std::vector<std::string>& names) {
  std::vector<std::string> kept;
  for (const auto& name : names) {
    const std::string lower = base::to_lower(name);
    if (lower.starts_with(".")) continue;
    if (lower.find("setup") != std::string::npos || lower.find("uninstall") != std::string::npos ||
        lower.find("tavenmoor") != std::string::npos) {
      kept.push_back(name);
    }
  }
  return kept;
}

std::vector<fs::path> webview_folders(std::string_view program) {
  std::vector<fs::path> folders;
  // Joined to the data folder, an empty name or "." would give that folder itself and ".." its
  // parent; a slash could lead elsewhere.
  if (program.empty() || program == "." || program == ".." ||
      program.find('/') != std::string_view::npos) {
    return folders;
  }
  if (auto data = platform::find_roaming_app_data_dir()) folders.push_back(*data / program);
  if (auto cache = cache_home()) folders.push_back(*cache / program);
  return folders;
}

void remove_webview_folders(const std::vector<std::string>& programs) {
  for (const auto& program : programs) {
    for (const auto& folder : webview_folders(program)) {
      struct stat st {};
      // Only a real folder of this user goes; a link is skipped, target and all.
      if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        continue;
      (void)base::remove_tree(folder);
    }
  }
}

base::Result<void> run_uninstall(async::ProgressSink& progress, bool remove_data,
                                 const UninstallJobOptions& options) {
  report_step(progress, 1, 10, kLabelClose);
  kill_launcher();
  const fs::path dir = resolve_install_dir();
  report_step(progress, 2, 30, kLabelRemove);

  // An entry that names a folder of someone else's (the home folder, a link
  // elsewhere) is refused whole: the shortcuts and the entry may belong to
  // an installation in another place, so they stay too. A folder that is
  // gone or empty holds nothing to remove; the rest still goes.
  if (auto reason = unusable_install_dir_reason(dir)) {
    return base::fail(base::ErrorKind::invalid,
                      "De map " + dir.string() + " is geen installatie van de ZELK RP " +
                          "Launcher (" + *reason + "). Er is niets verwijderd.");
  }
  // False for a folder that is gone or empty: it passed the check above, but no file in it is run
  // or unlinked.
  const bool ours = !unsafe_install_dir_reason(dir).has_value();
  std::set<std::string> names;
  if (ours) {
    // Read before the uninstaller runs, because that deletes the list as well.
    for (auto name : read_file_list(dir)) names.insert(std::move(name));
    if (is_plain_file(dir / kPackageUninstaller)) {
      // A failure ends the job here, so the shortcuts and the entry stay for another try.
      if (auto ran = run_package_uninstaller(dir); !ran) return ran;
    }
  }

  report_step(progress, 3, 70, kLabelCleanUp);
  if (ours) {
    for (std::string_view name :
         {kLauncherExe, kExampleConfig, kIconFile, kPackageUninstaller, kFileList, kSetupCopy}) {
      names.insert(std::string(name));
    }
    for (const auto& name : names) ::unlink((dir / name).c_str());
    ::rmdir(dir.c_str());  // only when nothing else is left in it
  }
  for (const auto& folder : shortcut_folders()) {
    for (std::string_view name : kShortcutNames) {
      ::unlink((folder / (std::string(name) + ".desktop")).c_str());
    }
  }
  if (auto apps = platform::applications_dir()) {
    ::unlink((*apps / (std::string(kUninstallShortcutName) + ".desktop")).c_str());
  }
  if (auto entry = find_uninstall_key()) {
    (void)platform::registry::delete_key_tree(entry->hive, entry->path);
  }

  if (remove_data) {
    report_step(progress, 3, 85, kLabelRemoveData);
    if (auto data = platform::find_roaming_app_data_dir()) {
      (void)base::remove_tree(*data / "ZELK RP");
      (void)base::remove_tree(*data / "TavenMoor");
    }
    // The web views of the launcher, the setup and its uninstaller copy.
    std::vector<std::string> programs{std::string(kLauncherExe), std::string(kSetupProgram),
                                      std::string(kSetupCopy)};
    for (auto& name : setup_names(options.own_names)) programs.push_back(std::move(name));
    remove_webview_folders(programs);
    // Set before the launcher check below, so the caller can tell that the data is gone even when
    // the job then fails.
    options.data_removed->store(true);
    if (options.clear_secrets) options.clear_secrets();
  }

  if (exists_no_follow(dir / kLauncherExe)) {
    return base::fail(base::ErrorKind::busy, "De launcher kon niet worden verwijderd uit " +
                                                 dir.string() +
                                                 ". Sluit de launcher en probeer het opnieuw.");
  }
  report_step(progress, 4, 100, kLabelDone);
  return {};
}

}  // namespace setup
