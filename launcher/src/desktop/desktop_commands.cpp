#include "launcher/src/desktop/desktop_commands.h"

#include <system_error>

#include "base/result/result.h"
#include "base/text/text.h"
#include "launcher/src/accounts/sign_in_mode.h"
#include "launcher/src/auth/session.h"
#include "launcher/src/official/official_launcher.h"
#include "launcher/src/paths/paths.h"
#include "platform/opener/opener.h"

namespace desktop {

namespace fs = std::filesystem;

namespace {

// The game folder may be set as a relative path, and the data folder is
// relative when no home folder is known; a file address needs the absolute
// path, taken against the working folder as every other file access does.
base::Result<void> show_folder(const fs::path& folder) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(folder, ec);
  return platform::open_folder(ec ? folder : absolute);
}

}  // namespace

void pick_folder(const webshell::AppHandlePtr& app, std::string_view window, std::string title,
                 std::function<void(std::optional<std::string>)> done) {
  // The title goes to the chooser as plain text; nothing is built from it.
  app->pick_folder(window, std::move(title),
                   [done = std::move(done)](std::optional<std::string> path) {
                     if (!path || path->empty()) {
                       done(std::nullopt);
                     } else {
                       done(base::utf8_lossy(*path));
                     }
                   });
}

namespace {

// The game folder's `relative` folder, made when missing, then shown.
// Showing writes nothing, but a folder the launcher will not use is not
// shown as the game's: the page gets the same sentence as every other use.
// A link in place of the folder is not made or shown as the game's either.
base::Result<void> show_game_folder(const GameDirSource& game, std::string_view relative) {
  TM_ASSIGN_OR_RETURN(auto checked, game());
  const base::PathBelow folder = checked.below(relative);
  TM_RETURN_IF_ERROR(base::open_folder(folder, base::MakeFolders::yes));
  return show_folder(folder.path());
}

}  // namespace

base::Result<void> open_dir(const GameDirSource& game, std::string_view which) {
  if (which == "screenshots" || which == "game")
    return show_game_folder(game, which == "game" ? "" : "screenshots");
  return show_folder(paths::app_data_dir());
}

base::Result<void> open_logs(const GameDirSource& game, std::string_view kind) {
  if (kind == "game") return show_game_folder(game, "logs");
  return show_folder(paths::logs_dir());
}

base::Result<void> open_url(const std::string& url) {
  if (!url.starts_with("https://") && !url.starts_with("http://")) {
    return base::fail(base::ErrorKind::invalid, std::string(kOnlyWebLinks));
  }
  return platform::open_uri(url);
}

const base::json::Table<AppInfo>& AppInfo::table() {
  namespace json = base::json;
  static const json::Table<AppInfo> table{
      "AppInfo",
      {json::field("authMode", &AppInfo::auth_mode),
       json::field("linkEnabled", &AppInfo::link_enabled),
       json::field("launcher", &AppInfo::launcher,
                   json::record(official::OfficialLauncher::table()))}};
  return table;
}

AppInfo app_info(const config::LauncherConfig& config, const settings_file::Settings& settings,
                 const auth::SecretStore& secrets) {
  return AppInfo{std::string(accounts::mode_text(accounts::auth_mode(
                     config, settings, auth::load_session(secrets).has_value()))),
                 !base::trim(config.link_api_url).empty(), official::find_official_launcher()};
}

}  // namespace desktop
