#include "setup/src/package/package.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <set>

#include "base/files/files.h"
#include "base/result/result.h"
#include "platform/folders/folders.h"
#include "platform/process/process.h"
#include "platform/registry/registry.h"
#include "setup/src/common/files.h"
#include "setup/src/common/folders.h"
#include "setup/src/common/install_dir.h"
#include "setup/src/common/names.h"

namespace setup::package {

namespace fs = std::filesystem;
namespace registry = platform::registry;

namespace {

std::string_view as_chars(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

bool cancelled(const InstallOptions& options) {
  return options.cancel != nullptr && options.cancel->load();
}

std::string entry_path() { return std::string(kUninstallRoot) + "\\" + std::string(kEntryKeyName); }

std::string quoted(const fs::path& p) { return "\"" + p.string() + "\""; }

// What this run has put in place, so that a failure before the install is
// whole takes it away again: the player is never left with a launcher folder
// that no entry names and nothing starts. What was there before (a file of
// an earlier install, or of the player's own) is set aside in a private
// folder beside it before it is replaced, and put back then.
class Added {
 public:
  // Whether nothing is at `path` yet (a link counts as something).
  static bool absent(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) != 0 && errno == ENOENT;
  }

  void folder(const fs::path& dir) { folder_ = dir; }
  void file(fs::path path) { files_.push_back(std::move(path)); }
  void entry() { entry_ = true; }

  // Keeps what is at `dir`/`name` aside (the entry itself: a link stays a
  // link), to be put back by undo. A folder there is left alone: no file
  // replaces it.
  base::Result<void> set_aside(const fs::path& dir, std::string_view name) {
    const fs::path path = dir / name;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return {};
    TM_ASSIGN_OR_RETURN(fs::path aside, aside_folder(dir));
    const fs::path kept = aside / name;
    // A second name keeps the file where it is until the new one replaces it;
    // where the file system has none, it moves aside.
    if (::link(path.c_str(), kept.c_str()) != 0 && ::rename(path.c_str(), kept.c_str()) != 0)
      return base::fail(base::os_error(errno));
    replaced_.push_back({path, kept});
    return {};
  }

  // Takes it all away again and puts back what it replaced; what cannot be
  // removed stays, unreported, and so does what cannot be put back, in its
  // aside folder.
  void undo() {
    for (auto it = files_.rbegin(); it != files_.rend(); ++it) ::unlink(it->c_str());
    for (const auto& [path, kept] : replaced_) ::rename(kept.c_str(), path.c_str());
    replaced_.clear();
    remove_aside_folders();
    if (entry_) (void)registry::delete_key_tree(registry::Hive::current_user, entry_path());
    if (!folder_.empty()) ::rmdir(folder_.c_str());  // only when nothing else is in it
  }

  // The install is whole: what it replaced goes.
  void done() {
    for (const auto& [path, kept] : replaced_) ::unlink(kept.c_str());
    replaced_.clear();
    remove_aside_folders();
  }

 private:
  struct Replaced {
    fs::path path, kept;
  };

  // The private folder for what is set aside from `dir`: in `dir` itself,
  // so that the file never leaves its file system.
  base::Result<fs::path> aside_folder(const fs::path& dir) {
    if (auto it = aside_.find(dir); it != aside_.end()) return it->second;
    std::string pattern = (dir / ".tavenmoor-replaced-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return base::fail(base::os_error(errno));
    return aside_.emplace(dir, fs::path(pattern)).first->second;
  }

  // Only an empty one goes.
  void remove_aside_folders() {
    for (const auto& [dir, aside] : aside_) ::rmdir(aside.c_str());
    aside_.clear();
  }

  fs::path folder_;
  std::vector<fs::path> files_;
  std::vector<Replaced> replaced_;
  std::map<fs::path, fs::path> aside_;
  bool entry_ = false;
};

// Writes `name` into `dir`, noting it in `added` when it is new and setting
// aside what it replaces.
base::Result<void> put_file(Added& added, const fs::path& dir, std::string_view name,
                            std::string_view bytes, mode_t mode) {
  const bool is_new = Added::absent(dir / name);
  if (!is_new) TM_RETURN_IF_ERROR(added.set_aside(dir, name));
  TM_RETURN_IF_ERROR(write_file_into(dir, name, bytes, mode));
  if (is_new) added.file(dir / name);
  return {};
}

base::Result<void> write_entry(Added& added, const fs::path& dir) {
  auto existing =
      registry::Key::open(registry::Hive::current_user, entry_path(), registry::Access::read);
  const bool is_new = !existing && existing.error().kind() == base::ErrorKind::not_found;
  auto key = registry::Key::create(registry::Hive::current_user, entry_path());
  if (is_new) added.entry();  // also a part of its path it made before it failed
  if (!key) return std::unexpected(key.error());
  const std::pair<std::string_view, std::string> values[] = {
      {"InstallLocation", dir.string()},
      {"UninstallString", quoted(dir / kPackageUninstaller)},
      {"DisplayName", std::string(kDisplayName)},
      {"DisplayIcon", quoted(dir / kLauncherExe)},
      {"Publisher", std::string(kPublisher)},
      {"DisplayVersion", std::string(kVersion)},
  };
  for (const auto& [name, value] : values) {
    if (auto set = key->set_text(name, value); !set) return set;
  }
  return {};
}

base::Result<void> write_shortcuts(Added& added, const fs::path& dir) {
  const fs::path exe = dir / kLauncherExe;
  const fs::path icon = dir / kIconFile;
  const std::string launcher =
      desktop_entry(kShortcutName, {exe.string()}, icon, "De launcher van ZELK RP");
  const std::string file = std::string(kShortcutName) + ".desktop";
  if (auto desktop = platform::desktop_dir()) {
    // Desktops only offer to start entries that are executable.
    TM_RETURN_IF_ERROR(put_file(added, *desktop, file, launcher, 0755));
  }
  auto apps = platform::applications_dir();
  if (!apps) return {};
  std::error_code ec;
  fs::create_directories(*apps, ec);
  if (ec) return std::unexpected(base::io_error(ec));
  TM_RETURN_IF_ERROR(put_file(added, *apps, file, launcher, 0644));
  const std::string remover =
      desktop_entry(kUninstallShortcutName, {(dir / kSetupCopy).string(), "--uninstall"}, icon,
                    "De ZELK RP Launcher van deze computer verwijderen");
  return put_file(added, *apps, std::string(kUninstallShortcutName) + ".desktop", remover, 0644);
}

}  // namespace

PackageArgs parse_package_args(const std::vector<std::string>& args) {
  const std::vector<std::string> given(args.begin() + (args.empty() ? 0 : 1), args.end());
  if (given == std::vector<std::string>{"/S"}) return {.run = PackageRun::install};
  if (given == std::vector<std::string>{"/P", "/R"})
    return {.run = PackageRun::install, .restart = true};
  if (given == std::vector<std::string>{"--help"}) return {.run = PackageRun::help};
  return {};
}

std::string package_usage() {
  return "Gebruik: TavenMoor-Launcher-installer /S | /P /R | --help\n"
         "  /S       installeert de ZELK RP Launcher stil voor deze gebruiker\n"
         "  /P /R    installeert zoals de updater dat doet en start de launcher daarna\n"
         "  --help   toont deze uitleg\n"
         "Afsluitcodes: 0 geïnstalleerd, 1 afgebroken, 2 een draaiende launcher kon niet\n"
         "worden gestopt, 3 elke andere fout.\n";
}

int run_package(const std::vector<std::string>& args, InstallOptions options, std::ostream& out,
                std::ostream& err) {
  const PackageArgs parsed = parse_package_args(args);
  switch (parsed.run) {
    case PackageRun::install:
      options.restart_launcher = parsed.restart;
      return install(options, err);
    case PackageRun::help:
      out << package_usage();
      return kInstalled;
    case PackageRun::refused:
      break;
  }
  err << "Onbekende opdracht; er is niets geïnstalleerd.\n" << package_usage();
  return kFailed;
}

int install(const InstallOptions& options, std::ostream& err) {
  // The entry may name any folder (the desktop, the home folder): files go
  // only into one that is new, empty or already ours.
  const InstallTarget target = choose_install_dir();
  const fs::path& dir = target.dir;
  if (target.passed_over) {
    err << "De map " << target.passed_over->first.string()
        << " uit de deïnstallatiegegevens wordt niet gebruikt (" << target.passed_over->second
        << "); de launcher komt in " << dir.string() << ".\n";
  }
  if (!stop_launcher(dir)) {
    err << "De ZELK RP Launcher draait nog en kon niet worden gesloten.\n";
    return kLauncherBusy;
  }
  Added added;
  const bool new_folder = Added::absent(dir);
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) {
    err << "De map " << dir.string() << " kan niet worden gemaakt: " << base::io_error_text(ec)
        << "\n";
    return kFailed;
  }
  if (new_folder) added.folder(dir);
  // Every way out before the install is whole.
  auto undo = [&](int code) {
    added.undo();
    err << "Wat deze installatie al had neergezet, is weer weggehaald.\n";
    return code;
  };

  std::string list;
  for (const auto& file : options.files) {
    if (cancelled(options)) return undo(kCancelled);
    if (auto w = put_file(added, dir, file.name, as_chars(file.bytes), file.mode); !w) {
      err << (dir / file.name).string() << " schrijven mislukt: " << w.error().text() << "\n";
      return undo(kFailed);
    }
    list += std::string(file.name) + "\n";
  }
  list += std::string(kFileList) + "\n";
  if (auto w = put_file(added, dir, kFileList, list, 0644); !w) {
    err << (dir / kFileList).string() << " schrijven mislukt: " << w.error().text() << "\n";
    return undo(kFailed);
  }
  if (cancelled(options)) return undo(kCancelled);

  if (auto w = write_entry(added, dir); !w) {
    err << "De deïnstallatiegegevens schrijven mislukt: " << w.error().text() << "\n";
    return undo(kFailed);
  }
  if (auto w = write_shortcuts(added, dir); !w) {
    err << "De snelkoppelingen maken mislukt: " << w.error().text() << "\n";
    return undo(kFailed);
  }
  added.done();

  if (options.restart_launcher) {
    platform::ProcessOptions start;
    start.program = dir / kLauncherExe;
    start.working_dir = dir;
    if (auto started = platform::start_detached(start); !started) {
      err << "De launcher starten lukt niet: " << started.error().text() << "\n";
    }
  }
  return kInstalled;
}

fs::path uninstall_dir_from_args(const std::vector<std::string>& args, const fs::path& own_dir) {
  constexpr std::string_view kDirSwitch = "_?=";
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i].starts_with(kDirSwitch) && args[i].size() > kDirSwitch.size()) {
      return fs::path(args[i].substr(kDirSwitch.size()));
    }
  }
  return own_dir;
}

int uninstall(const fs::path& dir, std::ostream& err) {
  if (auto reason = unsafe_install_dir_reason(dir)) {
    err << dir.string() << " is geen installatie van de launcher (" << *reason << ").\n";
    return kFailed;
  }
  if (!stop_launcher(dir)) {
    err << "De ZELK RP Launcher draait nog en kon niet worden gesloten.\n";
    return kLauncherBusy;
  }

  // What the list names, and the package's own files in case the list is gone.
  std::set<std::string> names;
  for (auto name : read_file_list(dir)) names.insert(std::move(name));
  for (std::string_view name :
       {kLauncherExe, kExampleConfig, kIconFile, kPackageUninstaller, kFileList}) {
    names.insert(std::string(name));
  }
  int result = kInstalled;
  for (const auto& name : names) {
    // unlink removes a link itself, never what it points to.
    if (::unlink((dir / name).c_str()) != 0 && errno != ENOENT) {
      err << (dir / name).string() << " verwijderen mislukt: " << base::os_error_text(errno)
          << "\n";
      result = kFailed;
    }
  }

  for (const auto& folder : shortcut_folders()) {
    ::unlink((folder / (std::string(kShortcutName) + ".desktop")).c_str());
  }
  if (auto apps = platform::applications_dir()) {
    ::unlink((*apps / (std::string(kUninstallShortcutName) + ".desktop")).c_str());
  }

  // The entry goes only when it describes this folder.
  if (auto key =
          registry::Key::open(registry::Hive::current_user, entry_path(), registry::Access::read)) {
    auto location = key->get_text("InstallLocation");
    const std::string text = location && *location ? **location : std::string();
    if (text.empty() || fs::path(text).lexically_normal() == dir.lexically_normal()) {
      (void)registry::delete_key_tree(registry::Hive::current_user, entry_path());
    }
  }

  ::rmdir(dir.c_str());  // only when nothing else is left in it
  return result;
}

}  // namespace setup::package
