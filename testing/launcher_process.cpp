#include "testing/launcher_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <utility>

#include "testing/eventually.h"
#include "testing/temp_env.h"

extern char** environ;

namespace testkit {

LauncherProcess LauncherProcess::start(Options options) {
  LauncherProcess p;
  p.options_ = std::move(options);
  const Options& o = p.options_;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, o.stdin_file ? o.stdin_file->c_str() : "/dev/null",
                                   O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1,
                                   o.stdout_file ? o.stdout_file->c_str() : "/dev/null",
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, o.stderr_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  if (o.working_dir) posix_spawn_file_actions_addchdir_np(&actions, o.working_dir->c_str());
  std::vector<std::string> args = o.args;
  args.insert(args.begin(), o.program.string());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int rc = posix_spawn(&p.pid_, o.program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    ADD_FAILURE() << "cannot start " << o.program << ": " << std::strerror(rc);
    p.pid_ = -1;
    p.code_ = -1;
  }
  return p;
}

LauncherProcess::LauncherProcess(LauncherProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      code_(std::exchange(other.code_, std::nullopt)),
      options_(std::move(other.options_)) {}

LauncherProcess& LauncherProcess::operator=(LauncherProcess&& other) noexcept {
  if (this != &other) {
    end();
    pid_ = std::exchange(other.pid_, -1);
    code_ = std::exchange(other.code_, std::nullopt);
    options_ = std::move(other.options_);
  }
  return *this;
}

LauncherProcess::~LauncherProcess() { end(); }

void LauncherProcess::end() {
  if (pid_ > 0 && !code_) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  pid_ = -1;
}

std::optional<int> LauncherProcess::wait(std::chrono::milliseconds limit) {
  if (code_ || pid_ <= 0) return code_;
  eventually(
      [&] {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
        code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return true;
      },
      limit);
  return code_;
}

void LauncherProcess::signal(int signal_number) {
  if (pid_ > 0 && !code_) ::kill(pid_, signal_number);
}

std::string LauncherProcess::stderr_text() const { return read_text(options_.stderr_file); }

std::string LauncherProcess::stdout_text() const {
  return options_.stdout_file ? read_text(*options_.stdout_file) : std::string();
}

namespace {

std::string command_output(const std::string& command) {
  std::string out;
  if (FILE* f = ::popen(command.c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    ::pclose(f);
  }
  return out;
}

}  // namespace

LauncherWindows launcher_windows() {
  LauncherWindows w;
  std::istringstream tree(command_output("xwininfo -root -tree 2>/dev/null"));
  for (std::string line; std::getline(tree, line);) {
    if (line.find("\"ZELK RP Launcher\":") == std::string::npos) continue;
    std::istringstream words(line);
    std::string id, word;
    words >> id;
    int width = 0;
    int height = 0;
    int left = 0;
    int top = 0;
    while (words >> word) {
      // the geometry: <width>x<height>+<x>+<y>
      auto x = word.find('x');
      if (x == std::string::npos || x == 0 || !std::isdigit(static_cast<unsigned char>(word[0])) ||
          word.find_first_of("+-") == std::string::npos)
        continue;
      width = std::atoi(word.substr(0, x).c_str());
      height = std::atoi(word.substr(x + 1).c_str());
      const auto plus = word.find_first_of("+-", x);
      const auto second = word.find_first_of("+-", plus + 1);
      left = std::atoi(word.substr(plus, second - plus).c_str());
      if (second != std::string::npos) top = std::atoi(word.substr(second).c_str());
      break;
    }
    // The id comes from xwininfo's own listing ("0x" and hex digits), so it
    // is safe on the command line; anything else is skipped.
    if (!id.starts_with("0x") || id.find_first_not_of("0123456789abcdefx") != std::string::npos)
      continue;
    bool viewable = command_output("xwininfo -id " + id + " 2>/dev/null").find("IsViewable") !=
                    std::string::npos;
    if (viewable) w.viewable_sizes.emplace_back(width, height);
    if (width >= 1000) {
      w.main_viewable = w.main_viewable || viewable;
      w.main_id = id;
      w.main_x = left;
      w.main_y = top;
      w.main_width = width;
      w.main_height = height;
    } else if (width >= 300) {
      w.splash_exists = true;
      w.splash_viewable = w.splash_viewable || viewable;
    }
  }
  return w;
}

bool resize_launcher_main(int width, int height) {
  const std::string id = launcher_windows().main_id;
  if (id.empty()) return false;
  // The id is xwininfo's own ("0x" and hex digits, checked there).
  return std::system(("xdotool windowsize " + id + " " + std::to_string(width) + " " +
                      std::to_string(height) + " >/dev/null 2>&1")
                         .c_str()) == 0;
}

bool press_keys_in_launcher_main(const std::string& keys) {
  const std::string id = launcher_windows().main_id;
  if (id.empty()) return false;
  // Key names are letters, digits, "+" and "_" only, so they are safe on the command line.
  if (keys.empty() ||
      keys.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+_ ") !=
          std::string::npos)
    return false;
  return std::system(("xdotool windowfocus --sync " + id + " key --clearmodifiers " + keys +
                      " >/dev/null 2>&1")
                         .c_str()) == 0;
}

bool press_keys_until(const std::string& keys, const std::function<bool()>& arrived,
                      std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    // A press that finds no window yet is simply tried again.
    (void)press_keys_in_launcher_main(keys);
    // How long a press may take to show is no limit: the next press comes.
    if (eventually(arrived, std::chrono::seconds(3))) return true;
  }
  return false;
}

}  // namespace testkit
