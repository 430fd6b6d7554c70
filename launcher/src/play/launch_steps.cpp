/*
 * Carries a start from a finished install pass to a game process or an opened official launcher.
 * The play flow first calls ready_game_folder, whichever way the player signs in, and then exactly
 * one of the two endings: official_branch without an own session, start_game with one. All three
 * read the same PassResult and leave it unchanged, so the folder the pass opened is the one made
 * ready and started from. A failed step returns its error at once, and the flow's caller reports
 * it to the page. Where something was started, both endings finish in game::after_game_start.
 */
#include "launcher/src/play/launch_steps.h"

#include <string>
#include <utility>

#include "base/files/files.h"
#include "base/text/text.h"
#include "launcher/src/accounts/player_uuid.h"
#include "launcher/src/config/config.h"
#include "launcher/src/extramods/extras_sync.h"
#include "launcher/src/game/client_properties.h"
#include "launcher/src/game/game_start.h"
#include "launcher/src/gamedir_move/migration.h"
#include "launcher/src/install/fabric.h"
#include "launcher/src/java/probe_cache.h"
#include "launcher/src/launch/command_line.h"
#include "launcher/src/launch/game_launch.h"
#include "launcher/src/launch/server_pack.h"
#include "launcher/src/logs/logs.h"
#include "launcher/src/official/loader_profile.h"
#include "launcher/src/store/outfit_sync.h"

namespace play {

namespace fs = std::filesystem;

namespace {

// The server pack line of options.txt.
base::Result<void> apply_server_pack(const install::Manifest& manifest,
                                     const settings_file::Settings& s,
                                     const paths::GameDir& game_dir) {
  // A manifest with content bundles takes its server packs out of the options and never reaches
  // the lookup by tier.
  if (!manifest.content_bundles.empty()) return launch::strip_server_packs(game_dir);
  // A tier without a pack of its own is no error: the options stay as they are and the start goes
  // on. The same holds below for a path that yields no file name.
  auto pack = manifest.resource_packs.find(s.tier);
  if (pack == manifest.resource_packs.end()) return {};
  auto name = extramods::last_path_component(pack->second.path);
  if (name.empty()) return {};
  return launch::set_server_pack(game_dir, name);
}

}  // namespace

// Errors from the client's files, the settings and the server pack end the start; the outfit step
// has no part in the result. `session` is empty in official mode, so nothing here may dereference
// it.
base::Result<void> ready_game_folder(PlayEnv& env, const settings_file::Settings& s,
                                     const accounts::SignInFacts& facts,
                                     const std::optional<auth::Session>& session,
                                     const PassResult& pass) {
  const auto& config = env.call.config.values;
  const auto& client = env.call.http_client;
  const paths::GameDir& game_dir = pass.game;

  // The client's files.
  if (auto written = game::write_client_properties(game_dir, config, s,
                                                   {facts.website_active, facts.link_token});
      !written)
    return base::fail(written);
  if (auto applied = game::apply_settings_to_game(game_dir, s); !applied)
    return base::fail(applied);

  // The outfit.
  if (env.cosmetics) {
    auto uuid = accounts::find_player_uuid(session, client, env.call.endpoints, env.call.secrets);
    auto context =
        store::outfit_context(facts.website_active, *env.cosmetics, game_dir, env.call.clock);
    store::LaunchCosmetics launch{uuid, env.server_offline.get(), config.link_api_url, client};
    // The token is captured by value, so the callback does not depend on how long `facts` lives.
    launch.load_token = [token = facts.link_token] { return token; };
    store::cosmetics_before_launch(context, launch);
  }

  // The server pack.
  return apply_server_pack(pass.fetched.manifest, s, game_dir);
}

// In official mode the pass leaves `installed` and `java` empty, so nothing here may read them;
// the Fabric profile is fetched now instead.
base::Result<PlayResult> official_branch(PlayEnv& env, const settings_file::Settings& s,
                                         const accounts::SignInFacts& facts, const PassResult& pass,
                                         const async::JobContext& job) {
  job.report(events::stage_name(events::Stage::profile), "Profiel in de Minecraft Launcher zetten",
             0, 1);
  TM_ASSIGN_OR_RETURN(auto profile,
                      install::fetch_fabric_profile(env.call.http_client, env.call.endpoints,
                                                    pass.game, pass.fetched.manifest.minecraft,
                                                    pass.fetched.manifest.fabric_loader));
  official::LoaderStart start{pass.game.root(), s.ram_mb, std::nullopt};
  // Both sides must reach their minimum, or no size is passed on at all: 1280 by 720 is set, while
  // 1280 by 200 leaves `window` empty.
  if (s.width >= 320 && s.height >= 240) start.window = official::WindowSize{s.width, s.height};
  TM_ASSIGN_OR_RETURN(auto written, official::install_loader_profile(
                                        profile, start, env.official_places, env.call.clock));
  PlayResult result;
  for (const auto& target : written)
    result.profile_files.push_back(base::utf8_lossy(target.native()));

  auto found = official::find_official_launcher(env.official_places);
  // Finding no launcher is not a failure: the profile is already written, so the result still goes
  // back with its files and the kind "none", and no watching begins.
  if (found.kind == "none") {
    job.report(events::stage_name(events::Stage::launch), official::kNotFoundText, 1, 1);
  } else {
    job.report(events::stage_name(events::Stage::launch), "Minecraft Launcher openen", 1, 1);
    if (auto started = official::start_official_launcher(found); !started)
      return base::fail(started);
    // The official launcher starts the game itself, so there is no process to hand over, hence the
    // nullopt.
    game::after_game_start(env.app, env.call.runtime, env.call.clock, env.shared.game, std::nullopt,
                           pass.game.root(), game::after_launch_action(s), env.watch);
  }
  result.mode = accounts::mode_text(facts.mode);
  result.launcher = std::move(found);
  return result;
}

// Needs a pass run in normal mode: `installed` and `java` are dereferenced without a check, and
// only that mode fills both.
base::Result<PlayResult> start_game(PlayEnv& env, const settings_file::Settings& s,
                                    const accounts::SignInFacts& facts,
                                    const auth::Session& session, const PassResult& pass,
                                    const async::JobContext& job) {
  job.report(events::stage_name(events::Stage::launch), "Minecraft starten", 1, 1);
  // The game unpacks its natives there: never into a folder a link leads to.
  TM_RETURN_IF_ERROR(base::open_folder(pass.game.below("natives"), base::MakeFolders::yes));

  const auto& config = env.call.config.values;
  const auto server = config::selected_server(config, s.server);
  launch::GameLaunch l =
      launch::game_launch(session, pass.game.layout(), s.ram_mb, server.host, server.port);
  // The pass is const, so these are copies; the launch description can then be moved into the
  // command without touching the pass.
  l.classpath = pass.installed->classpath;
  l.asset_index_id = pass.installed->asset_index_id;
  l.version_json = pass.installed->version_json;
  l.fabric_profile = pass.installed->fabric_profile;
  gamedir_move::write_game_dir_readme(pass.game);
  TM_ASSIGN_OR_RETURN(auto command, launch::assemble_game_command(std::move(l), env.call.clock));
  // Logged before the start, because the command is moved away there.
  if (command.log_line) logs::log_line(*command.log_line);
  TM_ASSIGN_OR_RETURN(auto started,
                      game::start_game_process(*pass.java, std::move(command), pass.game));
  // Checked while `started` is still owned here: a game that ends right away becomes this flow's
  // error and never reaches after_game_start.
  if (auto ran = game::check_early_exit(started, pass.game); !ran) {
    // The kept version of this Java may no longer hold (a shim that now leads
    // to an older one, which cannot read the argument file): the next start
    // asks it again.
    java::forget_java_major(*pass.java);
    return base::fail(ran);
  }

  game::after_game_start(env.app, env.call.runtime, env.call.clock, env.shared.game,
                         std::move(started), pass.game.root(), game::after_launch_action(s),
                         env.watch);
  // The launcher and the profile files belong to official mode, so they stay empty here.
  return PlayResult{std::string(accounts::mode_text(facts.mode)), std::nullopt, {}};
}

}  // namespace play
