#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result/result.h"
#include "launcher/src/launch/command_line.h"

// Keeping the game's secrets off its command line, which every local user can
// read in /proc/<pid>/cmdline. The launch token, the main class and the game
// arguments (the access token among them) go into a Java argument file
// (JDK 9 and later: "@<file>"), mode 0600 in a private folder; the JVM flags,
// the classpath and the natives folder stay visible, so the game can still be
// recognised by its game folder.
namespace launch {

// Folder names of the private folders that hold argument files.
inline constexpr std::string_view kArgumentFolderPrefix = "tavenmoor-args-";

// Whether this Java reads argument files: a known major below 9 does not;
// an unknown one is taken to be recent.
bool java_reads_argument_files(std::optional<std::uint32_t> java_major);

// The file's text: every argument in double quotes on a line of its own, with
// "\" and "\"" escaped and line breaks written as \n and \r (a raw line break
// would end the argument). Empty arguments and ones starting with "#" survive.
std::string argument_file_text(const std::vector<std::string>& args);

// The arguments of an argument file as Java (9 and later) reads it:
// separated by white space; double or single quotes keep spaces and tabs,
// and inside them a backslash gives the next character ("\n", "\r", "\t"
// and "\f" a control character; before a line break it joins the next line,
// its leading white space left out); a line break ends an argument, quoted
// or not; outside quotes a "#" starts a comment to the end of the line, and
// a backslash is an ordinary character. Reads back what argument_file_text
// wrote.
std::vector<std::string> parse_argument_file(std::string_view text);

// Where the private folders go: $XDG_RUNTIME_DIR when it is an absolute path,
// else the temporary folder.
std::filesystem::path argument_file_root();

// The arguments of one game start.
struct GameCommand {
  // Everything after the Java program.
  std::vector<std::string> args;
  // The argument file the last argument names; remove it with
  // remove_argument_file once the game has ended (not before: the JVM may
  // not have read it yet). None when everything is on the command line.
  std::optional<std::filesystem::path> argument_file;
  // For the launcher log when the token had to go on the command line; it
  // holds no secret.
  std::optional<std::string> log_line;
};

// The command line of a game start. With a Java that reads argument files:
// flags, launcher program, the records' JVM arguments, then "@<file>" where
// the file (in a new private folder under `root`) holds the token property,
// the main class and the game arguments. With an older Java: the whole list
// in its natural order and a log line saying the token is visible to other
// users. Error: the os error text of creating the folder or the file.
base::Result<GameCommand> prepare_game_command(
    const GameArguments& args, std::optional<std::uint32_t> java_major,
    const std::filesystem::path& root = argument_file_root());

// Removes an argument file with its private folder. Errors are ignored.
void remove_argument_file(const std::filesystem::path& file);

// Removes the private argument folders of our own user left under `root` by
// earlier starts (a game closed with the launcher gone, a crash), except the
// folders of the argument files `in_use` (games that still run: one just
// started may not have read its file yet). Returns how many went.
std::size_t remove_leftover_argument_files(const std::filesystem::path& root,
                                           const std::vector<std::filesystem::path>& in_use = {});
// The same for both places folders may have been made in ($XDG_RUNTIME_DIR
// and the temporary folder).
std::size_t remove_leftover_argument_files(const std::vector<std::filesystem::path>& in_use = {});

// Environment settings for the game process: LC_CTYPE=C.UTF-8 when the
// locale it would inherit (LC_ALL, else LC_CTYPE, else LANG) is not a UTF-8
// one, so Java reads non-ASCII paths and arguments as they are; LC_ALL is
// set as well when it is the variable that names the non-UTF-8 locale. Empty
// when the inherited locale is fine.
std::vector<std::pair<std::string, std::string>> utf8_locale_overrides(
    const std::function<const char*(const char*)>& get_env = [](const char* name) {
      return static_cast<const char*>(std::getenv(name));
    });

}  // namespace launch
