/*
 * Answers the page's calls about mods, shader packs, extras and voice chat by tying command names
 * to small handlers over the modrinth, extramods and voicechat functions. A call's JSON is decoded
 * through an argument struct's table, with_state adds the shared ModsState, and most handlers then
 * build a ModsContext to pass on. The mod, extras and shader pack handlers that change the game
 * folder take the mods lock first and build their context through changing_context, while those
 * that read go without the lock. The voice settings and mod policy commands need no ModsState and
 * stay outside the lock.
 */
#include "launcher/src/modrinth/commands.h"

#include <functional>
#include <mutex>

#include "base/result/result.h"
#include "launcher/src/config/mod_policy.h"
#include "launcher/src/extramods/extra_mods.h"
#include "launcher/src/modrinth/extras.h"
#include "launcher/src/modrinth/managed_mods.h"
#include "launcher/src/modrinth/mod_compat.h"
#include "launcher/src/modrinth/mod_install.h"
#include "launcher/src/modrinth/mod_search.h"
#include "launcher/src/modrinth/mod_uninstall.h"
#include "launcher/src/modrinth/mods_context.h"
#include "launcher/src/modrinth/shader_packs.h"
#include "launcher/src/voicechat/voice_settings.h"

namespace modrinth {

namespace {

using command::Context;
using command::NoArgs;
namespace json = base::json;

using ProjectArgs = command::Text<"projectId">;

// Both keys are required, so a call that leaves out `enabled` is refused instead of being taken as
// switching the mod off.
struct ToggleArgs {
  std::string project_id;
  bool enabled = false;
  static const json::Table<ToggleArgs>& table() {
    // A function-local static: built at the first call, once even when several threads arrive
    // together, and then handed out by reference for as long as the process runs.
    static const json::Table<ToggleArgs> table{
        "ToggleArgs",
        {json::required_field("projectId", &ToggleArgs::project_id),
         json::required_field("enabled", &ToggleArgs::enabled)}};
    return table;
  }
};

// All three keys must be present, but category may be "" for no category. offset counts results,
// not pages: with 30 results to a page, the second page has offset 30.
struct SearchArgs {
  std::string query;
  std::string category;
  std::uint32_t offset = 0;
  static const json::Table<SearchArgs>& table() {
    static const json::Table<SearchArgs> table{
        "SearchArgs",
        {json::required_field("query", &SearchArgs::query),
         json::required_field("category", &SearchArgs::category),
         json::required_field("offset", &SearchArgs::offset)}};
    return table;
  }
};

using QueryArgs = command::Text<"query">;

// projectId is a plain field, not a required one: a call without it still decodes and leaves
// nullopt, which select_shader_pack takes as "no pack".
struct ShaderPackArgs {
  std::optional<std::string> project_id;
  static const json::Table<ShaderPackArgs>& table() {
    static const json::Table<ShaderPackArgs> table{
        "ShaderPackArgs", {json::field("projectId", &ShaderPackArgs::project_id)}};
    return table;
  }
};

struct EnabledArgs {
  bool enabled = false;
  static const json::Table<EnabledArgs>& table() {
    static const json::Table<EnabledArgs> table{
        "EnabledArgs", {json::required_field("enabled", &EnabledArgs::enabled)}};
    return table;
  }
};

// The settings sit one level down, under "voice". voicechat::voice_settings_argument decodes them,
// so the rules for their values live in that module and not in this table.
struct VoiceArgs {
  voicechat::VoiceSettings voice;
  static const json::Table<VoiceArgs>& table() {
    static const json::Table<VoiceArgs> table{
        "VoiceArgs",
        {json::required_field(
            "voice", &VoiceArgs::voice,
            json::named(json::custom<voicechat::VoiceSettings>(voicechat::voice_settings_argument),
                        "VoiceSettings"))}};
    return table;
  }
};

using Mods = base::Result<std::vector<extramods::InstalledMod>>;
using Extras = base::Result<ExtrasStatus>;

// The context of one command: the call's game folder, the clients, the mod
// site address from the call's endpoint table, the configuration and the
// managed ids (which may fetch the manifest). Error only when no client can
// be made.
base::Result<ModsContext> mods_context(const Context& call, ModsState& state) {
  TM_ASSIGN_OR_RETURN(auto game, call.game_dir());
  TM_ASSIGN_OR_RETURN(auto downloads, state.download_client(call.http()));
  ManagedMods managed = managed_mods(call.http(), call.config(), state.managed);
  std::vector<std::string> files;
  // The names are moved out, so managed.mods must not be read for them after this loop. The ids
  // are a separate member and are still whole when they are moved below.
  for (auto& m : managed.mods) files.push_back(std::move(m.file_name));
  return ModsContext{
      .game_dir = std::move(game),
      .client = call.http(),
      .download_client = std::move(downloads),
      .api_base = call.endpoints().modrinth_api,
      .config = call.config().values,
      .managed_ids = std::move(managed.ids),
      .managed_files = std::move(files),
  };
}

// The context of a command that writes into the game folder or deletes from
// it. The folder is judged first, before anything is asked of the mod site
// (every context is): since it was chosen it may have become another user's
// or open to everyone. So is mods-extra, whose extra-mods file every change reads
// first.
base::Result<ModsContext> changing_context(Context& c, ModsState& state) {
  TM_ASSIGN_OR_RETURN(auto game, c.game_dir());
  // A folder that fails this check ends the command before mods_context can fetch the manifest or
  // make a client.
  TM_RETURN_IF_ERROR(extramods::check_extras_folder(game));
  return mods_context(c, state);
}

Mods install_command(Context& c, ModsState& state, const ProjectArgs& a) {
  // Held for the whole install, downloads included; released before the
  // answer goes out.
  std::unique_lock lock(state.lock);
  // An early return here, or from the macros in the other locked handlers, frees the mutex through
  // the destructor of `lock`; the explicit unlock serves the path that reaches the answer.
  TM_ASSIGN_OR_RETURN(auto context, changing_context(c, state));
  auto mods = install_into_extras(context, a.value, extramods::kSourceUser);
  lock.unlock();
  return mods;
}

// Goes through mods_context, so a game folder or download client that cannot be had ends the call
// before the record of extra mods is read.
Mods installed_command(Context& c, ModsState& state, const NoArgs&) {
  TM_ASSIGN_OR_RETURN(auto context, mods_context(c, state));
  return extramods::load_extra_mods(context.game_dir).mods;
}

// Asks managed_mods directly, without a ModsContext, so it needs neither the game folder nor a
// download client.
base::Result<std::vector<ManagedMod>> managed_command(Context& c, ModsState& state, const NoArgs&) {
  return managed_mods(c.http(), c.config(), state.managed).mods;
}

base::Result<std::vector<ModCompat>> compat_command(Context& c, ModsState& state, const NoArgs&) {
  TM_ASSIGN_OR_RETURN(auto context, mods_context(c, state));
  return check_mod_compat(context, context.managed_files);
}

Mods toggle_command(Context& c, ModsState& state, const ToggleArgs& a) {
  std::unique_lock lock(state.lock);
  TM_ASSIGN_OR_RETURN(auto context, changing_context(c, state));
  const bool enabled = a.enabled;
  // Enabling hands toggle_mod the managed file names; disabling hands it an empty list, so they
  // play no part in switching a mod off. The list is a copy because the two branches must have one
  // type.
  const std::vector<std::string> managed =
      enabled ? context.managed_files : std::vector<std::string>{};
  auto mods = toggle_mod(context, managed, a.project_id, enabled);
  lock.unlock();
  return mods;
}

Mods uninstall_command(Context& c, ModsState& state, const ProjectArgs& a) {
  std::unique_lock lock(state.lock);
  TM_ASSIGN_OR_RETURN(auto context, changing_context(c, state));
  const auto& managed = context.managed_files;
  // uninstall_mod gets the game folder and the managed names, not the context, so it has no client
  // from here. The set folds duplicate names into one.
  auto mods = uninstall_mod(context.game_dir, a.value,
                            std::set<std::string>(managed.begin(), managed.end()));
  lock.unlock();
  return mods;
}

// Takes no lock: it changes nothing.
base::Result<ModSearchPage> search_command(Context& c, ModsState& state, const SearchArgs& a) {
  TM_ASSIGN_OR_RETURN(auto context, mods_context(c, state));
  return search_mods(context, a.query, a.category, a.offset);
}

base::Result<std::vector<ShaderPackHit>> shader_packs_command(Context& c, ModsState& state,
                                                              const QueryArgs& a) {
  TM_ASSIGN_OR_RETURN(auto context, mods_context(c, state));
  return search_shader_packs(context, a.value);
}

Extras extras_status_command(Context& c, ModsState& state, const NoArgs&) {
  TM_ASSIGN_OR_RETURN(auto context, mods_context(c, state));
  return compute_extras_status(c.runtime(), context);
}

// A change of the extras or the shader pack, and the status after it (its
// look-ups included), under the mods lock.
Extras change_extras(Context& c, ModsState& state,
                     const std::function<base::Result<void>(const ModsContext&)>& body) {
  std::unique_lock lock(state.lock);
  TM_ASSIGN_OR_RETURN(auto context, changing_context(c, state));
  // A failed body answers with its own error and no status. Nothing is rolled back here, so a body
  // has to leave the folder in order by itself.
  if (auto done = body(context); !done) return base::fail(done);
  // Computed before the unlock so that another change cannot slip in between: the page gets the
  // status that belongs to its own switch.
  const ExtrasStatus status = compute_extras_status(c.runtime(), context);
  lock.unlock();
  return status;
}

Extras set_shaders_command(Context& c, ModsState& state, const EnabledArgs& a) {
  const bool enabled = a.enabled;
  // Shaders have a function of their own, where voice chat and Emotecraft go through set_extra
  // with one slug.
  return change_extras(c, state, [enabled](const ModsContext& context) {
    return set_shaders_extras(context, enabled);
  });
}

Extras set_voice_chat_command(Context& c, ModsState& state, const EnabledArgs& a) {
  const bool enabled = a.enabled;
  return change_extras(c, state, [enabled](const ModsContext& context) {
    return set_extra(context, kVoiceChatSlug, enabled);
  });
}

Extras set_emotecraft_command(Context& c, ModsState& state, const EnabledArgs& a) {
  const bool enabled = a.enabled;
  return change_extras(c, state, [enabled](const ModsContext& context) {
    return set_extra(context, kEmotecraftSlug, enabled);
  });
}

Extras select_shader_pack_command(Context& c, ModsState& state, const ShaderPackArgs& a) {
  const std::optional<std::string>& project_id = a.project_id;
  // The reference may be captured because change_extras runs the body before it returns, while `a`
  // is still alive. A body kept for later would need a copy.
  return change_extras(c, state, [&project_id](const ModsContext& context) {
    return select_shader_pack(context, project_id);
  });
}

// A task that works with the module's own state and answers an R.
template <class A, class R>
command::Command with_state(std::string name,
                            base::Result<R> (*body)(Context&, ModsState&, const A&)) {
  // A and R are deduced from the handler's signature, which is why handlers without arguments
  // still take a NoArgs. For mods_install with {"projectId":"a"}, A is ProjectArgs, the handler
  // sees a.value == "a", and R is the list of installed mods.
  return command::task<A>(std::move(name), [body](Context& c, const A& a) -> base::Result<R> {
    // Looked up at each call, not when the list is made: commands() can run before a ModsState is
    // registered, and calls until then get the not-ready error.
    auto state = c.state<ModsState>();
    if (!state) return base::fail(workenv::not_ready());
    return body(c, *state, a);
  });
}

}  // namespace

// The names are what the page calls, so renaming one here breaks the page's call. A new handler
// that uses the mods lock goes through with_state; a plain task has no ModsState.
command::CommandList commands() {
  using namespace command;
  return {
      with_state("mods_install", install_command),
      with_state("mods_installed", installed_command),
      with_state("mods_managed", managed_command),
      with_state("mods_compat", compat_command),
      with_state("mods_toggle", toggle_command),
      with_state("mods_uninstall", uninstall_command),
      with_state("mods_search", search_command),
      with_state("shader_packs", shader_packs_command),
      with_state("select_shader_pack", select_shader_pack_command),
      with_state("extras_status", extras_status_command),
      with_state("set_shaders", set_shaders_command),
      with_state("set_voice_chat", set_voice_chat_command),
      with_state("set_emotecraft", set_emotecraft_command),
      task("voice_settings",
           [](Context& c) -> base::Result<voicechat::VoiceSettings> {
             TM_ASSIGN_OR_RETURN(auto game, c.game_dir());
             return voicechat::load_voice_settings(game);
           }),
      task<VoiceArgs>("save_voice_settings",
                      [](Context& c, const VoiceArgs& a) -> base::Result<void> {
                        // Success carries no value, and the page receives it as null.
                        TM_ASSIGN_OR_RETURN(auto game, c.game_dir());
                        return voicechat::save_voice_settings(game, a.voice);
                      }),
      task("mod_policy",
           [](Context& c) -> base::Result<config::ModPolicy> {
             // Answers from the configuration already loaded, without the game folder or the mod
             // site.
             return c.config().values.mod_policy;
           }),
  };
}

}  // namespace modrinth
