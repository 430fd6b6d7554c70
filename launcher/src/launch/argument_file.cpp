#include "launcher/src/launch/argument_file.h"

#include <fcntl.h>
#include <unistd.h>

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
  if (!value || value[0] != '/') return std::nullopt;
  return fs::path(value);
}

base::Result<void> write_private_file(const fs::path& path, std::string_view text) {
  auto fd = base::open_file_for_writing(path, base::WriteOpen::create_new, 0600);
  if (!fd) return base::fail(fd);
  if (!base::write_all(fd->get(), text) || fd->close() != 0)
    return std::unexpected(base::os_error(errno));
  return {};
}

// The codeset of a locale name ("nl_NL.UTF-8@euro" -> "UTF-8") is UTF-8.
bool is_utf8_locale(std::string_view name) {
  const std::size_t dot = name.find('.');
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
    out += "\"\n";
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
    command.log_line = "Java " + std::to_string(*java_major) +
                       " leest geen argumentbestand: het starttoken en de sessie staan op de "
                       "opdrachtregel en zijn zichtbaar voor andere gebruikers van deze computer";
    return command;
  }

  std::vector<std::string> hidden;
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
  command.args.push_back("@" + file.native());
  command.argument_file = file;
  return command;
}

void remove_argument_file(const fs::path& file) {
  std::error_code ec;
  fs::remove(file, ec);
  const fs::path folder = file.parent_path();
  if (folder.filename().native().starts_with(kArgumentFolderPrefix) &&
      base::is_private_folder(folder))
    (void)base::remove_tree(folder);
}

std::size_t remove_leftover_argument_files(const fs::path& root) {
  std::size_t removed = 0;
  std::error_code ec;
  for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& path = it->path();
    if (!path.filename().native().starts_with(kArgumentFolderPrefix) ||
        !base::is_private_folder(path))
      continue;
    if (base::remove_tree(path)) ++removed;
  }
  return removed;
}

std::size_t remove_leftover_argument_files() {
  std::size_t removed = 0;
  const fs::path temp = platform::temp_dir();
  if (auto run = runtime_dir(); run && *run != temp)
    removed += remove_leftover_argument_files(*run);
  return removed + remove_leftover_argument_files(temp);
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
    if (std::string_view(name) == "LC_ALL") return {{"LC_ALL", "C.UTF-8"}, {"LC_CTYPE", "C.UTF-8"}};
    return {{"LC_CTYPE", "C.UTF-8"}};
  }
  return {{"LC_CTYPE", "C.UTF-8"}};
}

}  // namespace launch
