#include "setup/src/common/folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "base/files/files.h"
#include "platform/folders/folders.h"
#include "platform/process/process.h"
#include "setup/src/common/install_dir.h"
#include "setup/src/common/names.h"

namespace setup {

namespace fs = std::filesystem;

std::uint64_t folder_size(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return 0;
  std::uint64_t total = 0;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      total += folder_size(it->path());
    } else {
      total += static_cast<std::uint64_t>(st.st_size);
    }
  }
  return total;
}

bool stop_launcher(const fs::path& install_dir, std::chrono::milliseconds wait) {
  const fs::path exe = install_dir / kLauncherExe;
  auto running = [&] {
    for (const auto& p : platform::list_processes()) {
      if (p.pid != ::getpid() && platform::runs_executable(p, exe)) return true;
    }
    return false;
  };
  if (!running()) return true;
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (true) {
    platform::end_processes_by_exe(exe, false);
    if (!running()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

void kill_launcher() { (void)stop_launcher(resolve_install_dir()); }

namespace {

// Whether two paths name the same folder: lexically (no trailing "/"), or on
// the file system (a path through a link to the home folder is the home
// folder).
bool same_folder(const fs::path& a, const fs::path& b) {
  auto norm = [](const fs::path& p) {
    std::string s = p.lexically_normal().string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
  };
  if (norm(a) == norm(b)) return true;
  struct stat sa {
  }, sb{};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// A "." or ".." in the path: what it names depends on the links on the way,
// so it is no place we recognise.
bool has_dot_parts(const fs::path& folder) {
  for (const auto& part : folder) {
    if (part == "." || part == "..") return true;
  }
  return false;
}

bool is_empty_folder(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, fs::directory_options::none, ec);
  return !ec && it == fs::directory_iterator();
}

// The one test both ways use. `may_be_new`: a folder that does not exist yet
// or is empty passes too (the package can install there; there is nothing in
// it to remove).
std::optional<std::string> install_dir_refusal(const fs::path& folder, bool may_be_new) {
  if (!folder.is_absolute() || has_dot_parts(folder)) return "geen volledig pad";
  std::vector<fs::path> refused = platform::personal_folders();
  refused.emplace_back("/");
  for (fs::path& temporary : platform::temporary_folders()) refused.push_back(std::move(temporary));
  for (fs::path& system : platform::system_folders()) refused.push_back(std::move(system));
  for (const auto& r : refused) {
    if (same_folder(folder, r)) return "een map van het systeem of de gebruiker";
  }
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) {
    if (may_be_new && errno == ENOENT) return std::nullopt;
    return base::os_error_text(errno);
  }
  if (S_ISLNK(st.st_mode)) return "een symbolische koppeling";
  if (!S_ISDIR(st.st_mode)) return "geen map";
  if (st.st_uid != ::getuid()) return "niet van deze gebruiker";
  for (std::string_view marker : {kLauncherExe, kFileList}) {
    if (::lstat((folder / marker).c_str(), &st) == 0 && S_ISREG(st.st_mode)) return std::nullopt;
  }
  if (may_be_new && is_empty_folder(folder)) return std::nullopt;
  return "geen launcher in de map";
}

}  // namespace

std::optional<std::string> unsafe_install_dir_reason(const fs::path& folder) {
  return install_dir_refusal(folder, false);
}

std::optional<std::string> unusable_install_dir_reason(const fs::path& folder) {
  return install_dir_refusal(folder, true);
}

InstallTarget choose_install_dir() {
  // The default folder carries our own name: it is used as it is (also when
  // the user moved it elsewhere with a link).
  const fs::path fallback = default_install_dir();
  InstallTarget target{resolve_install_dir(), std::nullopt};
  if (target.dir == fallback) return target;
  if (auto reason = unusable_install_dir_reason(target.dir)) {
    target.passed_over = {target.dir, *reason};
    target.dir = fallback;
  }
  return target;
}

std::vector<std::string> read_file_list(const fs::path& folder) {
  std::vector<std::string> names;
  struct stat st {};
  const fs::path list = folder / kFileList;
  if (::lstat(list.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return names;
  auto text = base::read_file(list, base::kRecordFileLimit);
  if (!text) return names;
  std::size_t start = 0;
  while (start < text->size()) {
    std::size_t end = text->find('\n', start);
    if (end == std::string::npos) end = text->size();
    std::string line = text->substr(start, end - start);
    start = end + 1;
    if (line.empty() || line == "." || line == ".." || line.find('/') != std::string::npos ||
        line.find('\0') != std::string::npos) {
      continue;
    }
    names.push_back(std::move(line));
  }
  return names;
}

std::vector<fs::path> shortcut_folders() {
  std::vector<fs::path> folders;
  if (auto desktop = platform::desktop_dir()) folders.push_back(*desktop);
  if (auto apps = platform::applications_dir()) folders.push_back(*apps);
  return folders;
}

std::string desktop_value(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string desktop_exec_arg(std::string_view arg) {
  // Inside double quotes the Exec rules want these four escaped with a
  // backslash, and "%" doubled; the value escapes (desktop_value) come on top.
  std::string quoted = "\"";
  for (char c : arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

std::string desktop_entry(std::string_view name, const std::vector<std::string>& exec,
                          const std::optional<fs::path>& icon, std::string_view comment) {
  std::string line;
  for (const auto& arg : exec) {
    if (!line.empty()) line += ' ';
    // Only our own switches go unquoted; paths are always quoted.
    line += arg.starts_with("--") ? arg : desktop_exec_arg(arg);
  }
  std::string text = "[Desktop Entry]\nType=Application\nVersion=1.0\n";
  text += "Name=" + desktop_value(name) + "\n";
  if (!comment.empty()) text += "Comment=" + desktop_value(comment) + "\n";
  text += "Exec=" + desktop_value(line) + "\n";
  if (icon) text += "Icon=" + desktop_value(icon->string()) + "\n";
  text += "Terminal=false\nCategories=Game;\n";
  return text;
}

}  // namespace setup
