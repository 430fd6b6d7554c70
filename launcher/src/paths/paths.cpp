#include "launcher/src/paths/paths.h"

#include <string>
#include <system_error>

#include "base/text/text.h"
#include "platform/folders/folders.h"

namespace paths {

namespace fs = std::filesystem;

namespace {

bool is_existing_dir(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);  // follows links; an error counts as "no"
}

void create_quietly(const fs::path& p) {
  std::error_code ec;
  fs::create_directories(p, ec);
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
