#include "launcher/src/paths/paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <system_error>

#include "base/files/files.h"
#include "base/files/unique_fd.h"
#include "base/text/text.h"
#include "platform/folders/folders.h"

namespace paths {

namespace fs = std::filesystem;

namespace {

bool is_existing_dir(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);  // follows links; an error counts as "no"
}

// Makes the data folder's `p` (and what is missing above it) for the player
// alone; errors are the callers' to meet when they use it.
void create_quietly(const fs::path& p) { (void)base::make_folders(p, 0700); }

// The data folder holds the records that say what the launcher placed where
// (and may delete): one an older version made open to others (under a
// group-write umask, say) is made the player's alone, and with it all it
// holds, whatever mode that has.
void keep_private(const fs::path& dir) {
  const base::UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  struct stat st {};
  if (fd.valid() && ::fstat(fd.get(), &st) == 0 && st.st_uid == ::geteuid() &&
      (st.st_mode & 077) != 0)
    (void)::fchmod(fd.get(), st.st_mode & 07700);
}

}  // namespace

fs::path pick_existing_dir(const fs::path& base, std::string_view current,
                           std::string_view legacy) {
  fs::path cur = base / std::string(current);
  if (is_existing_dir(cur)) return cur;
  fs::path old = base / std::string(legacy);
  if (is_existing_dir(old)) return old;
  return cur;
}

fs::path app_data_dir() {
  fs::path dir = pick_existing_dir(platform::roaming_app_data_dir(), "ZELK RP", "TavenMoor");
  create_quietly(dir);
  keep_private(dir);
  return dir;
}

fs::path logs_dir() {
  fs::path dir = app_data_dir() / "logs";
  create_quietly(dir);
  return dir;
}

GameDirs game_dirs(const fs::path& game_dir) {
  return GameDirs{
      .root = game_dir,
      .libraries = game_dir / "libraries",
      .assets = game_dir / "assets",
      .versions = game_dir / "versions",
      .working_dir = game_dir,
      .natives = game_dir / "natives",
  };
}

}  // namespace paths
