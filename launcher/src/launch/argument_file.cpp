/*
 * Splits a game start into arguments that stay on the command line and ones written to a Java
 * argument file, and clears those files away again. prepare_game_command chooses by Java version,
 * quotes the hidden arguments with argument_file_text and writes them into a new private folder.
 * The caller holds on to the returned path until the game has ended and then hands it to
 * remove_argument_file; folders left behind are recognised later by their name prefix.
 * parse_argument_file undoes the quoting, while utf8_locale_overrides works apart from the rest
 * and picks the game's character set.
 */
#include "launcher/src/launch/argument_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "base/files/files.h"
#include "base/files/unique_fd.h"
#include "base/result/result.h"
#include "base/text/text.h"
#include "platform/folders/folders.h"

namespace launch {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kFileName = "game.args";

std::optional<fs::path> runtime_dir() {
  const char* value = std::getenv("XDG_RUNTIME_DIR");
  // An empty value fails here too, since its first character is the terminating zero.
  if (!value || value[0] != '/') return std::nullopt;
  return fs::path(value);
}

base::Result<void> write_private_file(const fs::path& path, std::string_view text) {
  auto fd = base::open_file_for_writing(path, base::WriteOpen::create_new, 0600);
  if (!fd) return base::fail(fd);
  // The close is checked as well, because some file systems report a failed write only then.
  if (!base::write_all(fd->get(), text) || fd->close() != 0)
    return std::unexpected(base::os_error(errno));
  return {};
}

// The codeset of a locale name ("nl_NL.UTF-8@euro" -> "UTF-8") is UTF-8.
bool is_utf8_locale(std::string_view name) {
  const std::size_t dot = name.find('.');
  // A name without a codeset, such as "C" or "nl_NL", counts as not UTF-8.
  if (dot == std::string_view::npos) return false;
  std::string_view codeset = name.substr(dot + 1);
  codeset = codeset.substr(0, codeset.find('@'));
  return base::equals_ignore_ascii_case(codeset, "UTF-8") ||
         base::equals_ignore_ascii_case(codeset, "utf8");
}

}  // namespace

bool java_reads_argument_files(std::optional<std::uint32_t> java_major) {
  return !java_major || *java_major >= 9;
}

std::string argument_file_text(const std::vector<std::string>& args) {
  std::string out;
  for (const std::string& arg : args) {
    out += '"';
    for (char c : arg) {
      switch (c) {
        case '\\':
          out += "\\\\";
          break;
        case '"':
          out += "\\\"";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        default:
          out += c;
      }
    }
    // The line break is needed after an empty last argument: parse_argument_file drops a bare pair
    // of quotes at the very end of the text, but gives an empty argument when a break follows it.
    out += "\"\n";
  }
  return out;
}

std::vector<std::string> parse_argument_file(std::string_view text) {
  // Java's own reading, step by step, its odd corners included: what it
  // keeps of an argument cut by a "#", and what it drops at the end.
  enum class State { find_next, in_token, in_quote, in_escape, skip_lead_space, in_comment };
  const auto space = [](char c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f';
  };
  std::vector<std::string> out;
  State state = State::find_next;
  char quote = 0;
  std::string kept;        // the pieces of the argument under way taken so far
  bool has_kept = false;   // whether any piece was (an empty one counts)
  std::size_t anchor = 0;  // where the piece under way begins
  // Ordinary characters are not copied one by one: text from anchor up to the current position is
  // pending until a quote, backslash or separator takes it over.
  const auto keep = [&](std::size_t end) {
    kept.append(text.substr(anchor, end - anchor));
    has_kept = true;
  };
  std::size_t i = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (state == State::find_next || state == State::skip_lead_space) {
      while (i < text.size() && space(text[i])) ++i;
      if (i == text.size()) break;
      c = text[i];
      // The first character after the white space still goes through the switch below, so a quote
      // or "#" there has its usual meaning.
      state = state == State::find_next ? State::in_token : State::in_quote;
      anchor = i;
    } else if (state == State::in_escape) {
      // A line break after the backslash joins the lines.
      if (c == '\n' || c == '\r') {
        state = State::skip_lead_space;
      } else {
        kept += c == 'n' ? '\n' : c == 'r' ? '\r' : c == 't' ? '\t' : c == 'f' ? '\f' : c;
        has_kept = true;
        state = State::in_quote;
      }
      // The escaped character is already in kept, so the next piece starts after it.
      anchor = i + 1;
      continue;
    } else if (state == State::in_comment) {
      while (i < text.size() && text[i] != '\n' && text[i] != '\r') ++i;
      if (i == text.size()) break;
      anchor = i + 1;
      // Pieces in kept survive the comment and join the next argument: "a"#x, a line break and
      // then b give the single argument ab.
      state = State::find_next;
      continue;
    }
    switch (c) {
      case ' ':
      case '\t':
      case '\f':
        if (state == State::in_quote) break;
        [[fallthrough]];
      case '\n':
      case '\r':
        // A line break ends an argument even inside quotes.
        keep(i);
        out.push_back(std::move(kept));
        kept.clear();
        has_kept = false;
        state = State::find_next;
        break;
      case '#':
        if (state == State::in_quote) break;
        // What came unquoted before it in this argument is lost.
        state = State::in_comment;
        anchor = i + 1;
        break;
      case '\\':
        if (state != State::in_quote) break;
        keep(i);
        state = State::in_escape;
        anchor = i + 1;
        break;
      case '\'':
      case '"':
        // The other kind of quote is an ordinary character here, so "it's" keeps its apostrophe.
        if (state == State::in_quote && quote != c) break;
        if (anchor != i) keep(i);
        anchor = i + 1;
        if (state == State::in_token) {
          quote = c;
          state = State::in_quote;
        } else {
          // A closing quote does not end the argument: a"b c"d is read as the one argument ab cd.
          state = State::in_token;
        }
        break;
      default:
        break;
    }
  }
  // The last argument, when the text ends inside it.
  if (state == State::in_token || state == State::in_quote) {
    // Text that ends in a comment or right after a backslash in quotes never gets here, and its
    // unfinished argument is dropped.
    if (anchor < text.size()) keep(text.size());
    if (has_kept) out.push_back(std::move(kept));
  }
  return out;
}

fs::path argument_file_root() { return runtime_dir().value_or(platform::temp_dir()); }

base::Result<GameCommand> prepare_game_command(const GameArguments& args,
                                               std::optional<std::uint32_t> java_major,
                                               const fs::path& root) {
  GameCommand command;
  if (!java_reads_argument_files(java_major)) {
    command.args = args.in_order();
    // The major is known here, since java_reads_argument_files is false only for a known one.
    command.log_line = "Java " + std::to_string(*java_major) +
                       " leest geen argumentbestand: het starttoken en de sessie staan op de "
                       "opdrachtregel en zijn zichtbaar voor andere gebruikers van deze computer";
    return command;
  }

  std::vector<std::string> hidden;
  // Java takes everything after the main class as the program's own arguments, so the token
  // property must come before it and the game arguments after it.
  hidden.push_back(args.token_property);
  hidden.push_back(args.main_class);
  hidden.insert(hidden.end(), args.game.begin(), args.game.end());

  TM_ASSIGN_OR_RETURN(auto folder, base::PrivateFolder::create(root, kArgumentFolderPrefix));
  const fs::path file = folder.path() / kFileName;
  if (auto written = write_private_file(file, argument_file_text(hidden)); !written)
    return base::fail(written);
  // The file outlives this call: the game reads it after the start.
  folder.keep();

  command.args = args.flags;
  if (args.launcher_exe_property) command.args.push_back(*args.launcher_exe_property);
  command.args.insert(command.args.end(), args.version_jvm.begin(), args.version_jvm.end());
  // This goes last because Java expands the file in place, and the file holds the main class.
  command.args.push_back("@" + file.native());
  command.argument_file = file;
  return command;
}

void remove_argument_file(const fs::path& file) {
  std::error_code ec;
  fs::remove(file, ec);
  const fs::path folder = file.parent_path();
  // The folder is removed whole only if both its name and the private folder check fit; for any
  // other path at most the file itself goes.
  if (folder.filename().native().starts_with(kArgumentFolderPrefix) &&
      base::is_private_folder(folder))
    (void)base::remove_tree(folder);
}

std::size_t remove_leftover_argument_files(const fs::path& root,
                                           const std::vector<fs::path>& in_use) {
  std::size_t removed = 0;
  std::error_code ec;
  // A root that cannot be opened, or an error while stepping, ends the walk quietly with the count
  // so far.
  for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& path = it->path();
    if (!path.filename().native().starts_with(kArgumentFolderPrefix) ||
        !base::is_private_folder(path))
      continue;
    if (std::ranges::any_of(in_use, [&](const fs::path& file) {
          // The paths are compared as text after normalising, without resolving links.
          return file.parent_path().lexically_normal() == path.lexically_normal();
        }))
      continue;
    if (base::remove_tree(path)) ++removed;
  }
  return removed;
}

std::size_t remove_leftover_argument_files(const std::vector<fs::path>& in_use) {
  std::size_t removed = 0;
  const fs::path temp = platform::temp_dir();
  // When both places are the same path it is walked only once.
  if (auto run = runtime_dir(); run && *run != temp)
    removed += remove_leftover_argument_files(*run, in_use);
  return removed + remove_leftover_argument_files(temp, in_use);
}

std::vector<std::pair<std::string, std::string>> utf8_locale_overrides(
    const std::function<const char*(const char*)>& get_env) {
  auto value = [&](const char* name) -> std::string_view {
    const char* v = get_env(name);
    return v ? std::string_view(v) : std::string_view();
  };
  // The first of these that is set and not empty decides the character set.
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const std::string_view v = value(name);
    if (v.empty()) continue;
    if (is_utf8_locale(v)) return {};
    // LC_ALL overrides LC_CTYPE, so setting LC_CTYPE alone would change nothing here.
    if (std::string_view(name) == "LC_ALL") return {{"LC_ALL", "C.UTF-8"}, {"LC_CTYPE", "C.UTF-8"}};
    // LC_CTYPE outranks LANG, so with LANG=nl_NL.ISO-8859-1 only the character set changes and the
    // other categories stay Dutch.
    return {{"LC_CTYPE", "C.UTF-8"}};
  }
  // With none of them set the process would run in the plain C locale.
  return {{"LC_CTYPE", "C.UTF-8"}};
}

}  // namespace launch
