#include "platform/folders/folders.h"

#include <cstdlib>
#include <string>
#include <string_view>
#include <system_error>

#include "base/files/files.h"
#include "base/text/text.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

// An environment variable's value, nullopt when unset or empty.
std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return std::nullopt;
  return std::string(v);
}

// XDG base-directory variables count only when they hold an absolute path.
std::optional<fs::path> absolute_env(const char* name) {
  auto v = env(name);
  if (!v || v->front() != '/') return std::nullopt;
  return fs::path(*v);
}

bool is_dir(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

// Reads the XDG_DESKTOP_DIR line of user-dirs.dirs. The value is a quoted
// text that starts with "$HOME" or "/", with backslash escapes. Returns the
// raw value text, or nullopt when the file or the line is absent. The file
// is the desktop's: it may be a link (kept with the user's other settings),
// but only to a regular file of a sane size.
std::optional<std::string> desktop_entry(const fs::path& file) {
  auto text = base::read_file(file, base::kRecordFileLimit, base::LinkStep::follow);
  if (!text) return std::nullopt;
  std::optional<std::string> found;
  for (const std::string& line : base::split_lines(*text)) {
    std::string_view s(line);
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    constexpr std::string_view key = "XDG_DESKTOP_DIR";
    if (!s.starts_with(key)) continue;
    s.remove_prefix(key.size());
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    if (s.empty() || s.front() != '=') continue;
    s.remove_prefix(1);
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    if (s.empty() || s.front() != '"') continue;
    s.remove_prefix(1);
    std::string value;
    bool closed = false;
    for (size_t i = 0; i < s.size(); ++i) {
      if (s[i] == '\\' && i + 1 < s.size()) {
        value += s[++i];
      } else if (s[i] == '"') {
        closed = true;
        break;
      } else {
        value += s[i];
      }
    }
    if (closed) found = value;  // the last definition wins, as in a shell
  }
  return found;
}

}  // namespace

std::optional<fs::path> find_roaming_app_data_dir() {
  if (auto d = absolute_env("XDG_DATA_HOME")) return d;
  if (auto h = home_dir()) return *h / ".local/share";
  return std::nullopt;
}

fs::path roaming_app_data_dir() { return find_roaming_app_data_dir().value_or(fs::path(".")); }

std::optional<fs::path> find_local_app_data_dir() { return find_roaming_app_data_dir(); }

fs::path temp_dir() { return fs::path(env("TMPDIR").value_or("/tmp")); }

std::optional<fs::path> executable_path() {
  std::error_code ec;
  fs::path p = fs::read_symlink("/proc/self/exe", ec);
  if (ec || p.empty()) return std::nullopt;
  // A program file deleted or replaced (by an update) while it runs shows as
  // "<path> (deleted)"; its path is still the one without the kernel's note.
  constexpr std::string_view kDeleted = " (deleted)";
  std::string text = p.string();
  if (text.ends_with(kDeleted) && !fs::exists(fs::symlink_status(p, ec))) {
    text.resize(text.size() - kDeleted.size());
    return fs::path(text);
  }
  return p;
}

fs::path executable_dir() {
  auto exe = executable_path();
  if (!exe || !exe->has_parent_path()) return fs::path(".");
  return exe->parent_path();
}

std::optional<fs::path> desktop_dir() {
  auto home = home_dir();
  std::optional<fs::path> config = absolute_env("XDG_CONFIG_HOME");
  if (!config && home) config = *home / ".config";

  std::optional<fs::path> desktop;
  if (config) {
    if (auto value = desktop_entry(*config / "user-dirs.dirs")) {
      std::string_view v(*value);
      if (v.starts_with("$HOME")) {
        std::string_view rest = v.substr(5);
        while (rest.starts_with("/")) rest.remove_prefix(1);
        // A desktop set to the home folder itself means "no desktop".
        if (home && !rest.empty()) desktop = *home / std::string(rest);
        if (rest.empty()) return std::nullopt;
      } else if (v.starts_with("/")) {
        desktop = fs::path(*value);
      }
    }
  }
  if (!desktop && home) desktop = *home / "Desktop";
  if (desktop && is_dir(*desktop)) return desktop;
  return std::nullopt;
}

std::optional<fs::path> applications_dir() {
  auto data = find_roaming_app_data_dir();
  if (!data) return std::nullopt;
  return *data / "applications";
}

std::optional<fs::path> home_dir() { return absolute_env("HOME"); }

std::vector<fs::path> personal_folders() {
  std::vector<fs::path> out;
  if (auto home = home_dir()) {
    out.push_back(*home);
    for (const char* rel : {".local/share", ".config", ".cache", ".local/state", ".local/bin"}) {
      out.push_back(*home / rel);
    }
  }
  for (const char* name :
       {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
    if (auto set = absolute_env(name)) out.push_back(*set);
  }
  if (auto desktop = desktop_dir()) out.push_back(*desktop);
  if (auto apps = applications_dir()) out.push_back(*apps);
  return out;
}

std::vector<fs::path> temporary_folders() {
  std::vector<fs::path> out;
  for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
    if (auto set = absolute_env(name)) out.push_back(*set);
  }
  out.emplace_back("/tmp");
  return out;
}

std::vector<fs::path> system_folders() {
  return {"/etc", "/usr", "/proc", "/sys", "/dev", "/run", "/dev/shm", "/var/tmp"};
}

std::optional<fs::path> minecraft_launcher_folder() {
  auto home = home_dir();
  if (!home) return std::nullopt;
  return *home / ".minecraft";
}

std::optional<fs::path> minecraft_flatpak_folder() {
  auto home = home_dir();
  if (!home) return std::nullopt;
  return *home / ".var/app" / std::string(kMinecraftFlatpakApp) / ".minecraft";
}

}  // namespace platform
