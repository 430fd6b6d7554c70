#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/json/json.h"
#include "base/result/result.h"
#include "launcher/src/auth/credential_store.h"
#include "launcher/src/config/config.h"
#include "launcher/src/official/official_launcher.h"
#include "launcher/src/paths/game_dir.h"
#include "launcher/src/settings_file/settings.h"
#include "webshell/app_handle.h"

// The page's folder, link and information commands. Folders and web
// addresses are shown through the desktop's default handler
// (platform/opener).
namespace desktop {

inline constexpr std::string_view kOnlyWebLinks = "Alleen web-links";

// The answer of `app_info`.
struct AppInfo {
  std::string auth_mode;  // "own-azure" or "official-launcher"
  bool link_enabled = false;
  official::OfficialLauncher launcher;
  static const base::json::Table<AppInfo>& table();
};

// Command pick_folder: the folder chooser, modal to `window`; `done` gets the
// chosen path, or none when nothing was chosen. Call it on the UI thread;
// `done` runs there when the chooser closes.
void pick_folder(const webshell::AppHandlePtr& app, std::string_view window, std::string title,
                 std::function<void(std::optional<std::string>)> done);

// The checked game folder of the call (paths::GameDir), asked for only when
// a command needs it.
using GameDirSource = std::function<base::Result<paths::GameDir>()>;

// Command open_dir: "screenshots" (the game folder's screenshots), "game"
// (the game folder), anything else the data folder; created, then shown. A
// game folder that may not be used is neither made nor shown: its refusal
// (from `game`) is the answer.
base::Result<void> open_dir(const GameDirSource& game, std::string_view which);

// Command open_logs: "game" shows the game's log folder (made when missing,
// as open_dir makes its folders), anything else the launcher's logs folder.
base::Result<void> open_logs(const GameDirSource& game, std::string_view kind);

// Command open_url: only addresses that begin with "https://" or "http://".
base::Result<void> open_url(const std::string& url);

// Command app_info, for the settings of the call and the session in `secrets`.
AppInfo app_info(const config::LauncherConfig& config, const settings_file::Settings& settings,
                 const auth::SecretStore& secrets);

}  // namespace desktop
