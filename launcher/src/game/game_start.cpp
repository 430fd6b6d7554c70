/*
 * Starts the game's Java process with its output sent to a start log, and reports a game that
 * fails right after the start. A started game is noted in the launcher's own record and handed to
 * the caller together with its argument file. check_early_exit then waits a short while: on a
 * failed exit it cleans up, copies the end of the start log into the launcher's log and returns an
 * error. In the other cases the cleanup is still to be done through clear_after_game.
 */
#include "launcher/src/game/game_start.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "base/files/dir_fd.h"
#include "base/files/unique_fd.h"
#include "base/result/result.h"
#include "launcher/src/game/own_games.h"
#include "launcher/src/logs/logs.h"

namespace game {

namespace {

// The last lines of the start log, from at most its last 16 KiB; none when
// it is not a regular file (it is never opened through a link or FIFO).
std::vector<std::string> start_log_tail(const std::filesystem::path& file, std::size_t lines) {
  constexpr off_t kTailBytes = 16 * 1024;
  // O_NONBLOCK keeps the open from waiting for a writer if the name is a FIFO. The type is then
  // checked on the opened descriptor, so the file tested is the file read.
  base::UniqueFd fd(
      ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat st {};
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  // A log of 20000 bytes is read from 3616 on; one of at most 16384 bytes from its start.
  const off_t from = std::max<off_t>(0, st.st_size - kTailBytes);
  std::string text(static_cast<std::size_t>(st.st_size - from), '\0');
  const ssize_t n = ::pread(fd.get(), text.data(), text.size(), from);
  // pread may return fewer bytes than asked for, or -1 on failure; the text is cut to what was
  // really read, so no zero bytes end up in a line.
  text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) out.push_back(std::move(line));
    start = end + 1;
  }
  // A first line cut by the 16 KiB boundary is only part of one.
  if (from > 0 && !out.empty()) out.erase(out.begin());
  // Drops from the front, so the newest lines stay.
  if (out.size() > lines) out.erase(out.begin(), out.end() - static_cast<std::ptrdiff_t>(lines));
  return out;
}

}  // namespace

base::Result<StartedGame> start_game_process(const std::filesystem::path& java,
                                             launch::GameCommand command,
                                             const paths::GameDir& game) {
  platform::ProcessOptions options;
  options.program = java;
  options.args = std::move(command.args);
  options.working_dir = game.root();
  options.stdout_to = platform::Output::file;
  options.stderr_to = platform::Output::file;
  // Through the opened folder, not its name.
  options.output_file = base::descriptor_path(game.fd()) / kStartLogFileName;
  options.inherit_without_output_file = true;
  options.new_session = true;
  options.environment = launch::utf8_locale_overrides();

  // Until the start succeeds the argument file is this function's to remove, as no game will read
  // it. Afterwards it belongs to the StartedGame.
  auto child = platform::Child::start(options);
  if (!child) {
    if (command.argument_file) launch::remove_argument_file(*command.argument_file);
    return base::fail(child.error().with_lead("Java starten mislukt (" + java.string() + "): "));
  }
  // Has to come before the return, which moves both the process and the argument file away.
  note_own_game(child->pid(), game.root(), command.argument_file);
  return StartedGame{std::move(*child), std::move(command.argument_file)};
}

void clear_after_game(const StartedGame& game) {
  if (game.argument_file) launch::remove_argument_file(*game.argument_file);
  forget_own_game(game.process.pid());
}

base::Result<void> check_early_exit(StartedGame& game, const paths::GameDir& game_dir,
                                    std::chrono::milliseconds window) {
  // The outer result is empty when the wait failed, the inner one when the game still runs after
  // the window. Neither is an error here, nor is a successful exit, and nothing is cleared in
  // these cases.
  auto ended = game.process.wait_for(window);
  // A wait that fails tells nothing: the watcher takes it from here.
  if (!ended || !*ended || (*ended)->success()) return {};
  const platform::ExitStatus status = **ended;
  // From here on the argument file and the record entry are gone, so the caller gets the error
  // with the cleanup done.
  clear_after_game(game);
  // A signal goes before the exit code: ended by signal 9 gives "signaal 9", an exit with code 1
  // gives "afsluitcode 1".
  const std::string how = status.signal != 0 ? "signaal " + std::to_string(status.signal)
                                             : "afsluitcode " + std::to_string(status.code);
  logs::log_line("spel stopte meteen na het starten (" + how + "); laatste regels van " +
                 std::string(kStartLogFileName) + ":");
  for (const std::string& line : start_log_tail(
           base::descriptor_path(game_dir.fd()) / kStartLogFileName, kStartLogTailLines)) {
    logs::log_line("  " + line);
  }
  return base::fail(base::ErrorKind::other, "Het spel stopte meteen na het starten (" + how +
                                                "). Kijk in " + std::string(kStartLogFileName) +
                                                " in de ZELK-map.");
}

}  // namespace game
