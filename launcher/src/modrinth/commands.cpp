#include "launcher/src/modrinth/commands.h"

#include <functional>
#include <mutex>

#include "launcher/src/config/mod_policy.h"
#include "launcher/src/modrinth/extras.h"
#include "launcher/src/modrinth/managed_mods.h"
#include "launcher/src/modrinth/mod_compat.h"
#include "launcher/src/modrinth/mod_install.h"
#include "launcher/src/modrinth/mod_search.h"
#include "launcher/src/modrinth/mod_uninstall.h"
#include "launcher/src/modrinth/registry/extra_mods.h"
#include "launcher/src/modrinth/shader_packs.h"
#include "launcher/src/modrinth/voice_settings.h"

namespace modrinth {

namespace {

using command::Context;
using command::Reply;

std::optional<Reply> no_state() {
  return Reply(std::unexpected(std::string(command::kNoStateText)));
}

Reply install_command(Context& c, ModsState& state) {
  // Held for the whole install, downloads included; released before the
  // answer goes out.
  std::unique_lock lock(c.services().mods_lock);
  auto context = mods_context(c, state);
  if (!context) return std::unexpected(context.error());
  auto mods = install_into_extras(*context, c.args().text("projectId"), kSourceUser);
  lock.unlock();
  if (!mods) return std::unexpected(mods.error());
  return installed_mods_json(*mods);
}

Reply installed_command(Context& c, ModsState& state) {
  auto context = mods_context(c, state);
  if (!context) return std::unexpected(context.error());
  return installed_mods_json(load_extra_mods(context->game_dir).mods);
}

Reply managed_command(Context& c, ModsState& state) {
  const ManagedMods managed =
      managed_mods(c.services().http_client, c.services().config, state.managed);
  base::json::Value out = base::json::Value::array();
  for (const auto& m : managed.mods) {
    base::json::Value entry = base::json::Value::object();
    entry["fileName"] = m.fileName;
    entry["title"] = m.title;
    out.push_back(std::move(entry));
  }
  return out;
}

Reply compat_command(Context& c, ModsState& state) {
  auto context = mods_context(c, state);
  if (!context) return std::unexpected(context.error());
  return mod_compat_json(check_mod_compat(*context, context->managed_files));
}

Reply toggle_command(Context& c, ModsState& state) {
  std::unique_lock lock(c.services().mods_lock);
  auto context = mods_context(c, state);
  if (!context) return std::unexpected(context.error());
  const bool enabled = c.args().boolean("enabled");
  const std::vector<std::string> managed =
      enabled ? context->managed_files : std::vector<std::string>{};
  auto mods = toggle_mod(*context, managed, c.args().text("projectId"), enabled);
  lock.unlock();
  if (!mods) return std::unexpected(mods.error());
  return installed_mods_json(*mods);
}

Reply uninstall_command(Context& c, ModsState& state) {
  std::unique_lock lock(c.services().mods_lock);
  auto context = mods_context(c, state);
  if (!context) return std::unexpected(context.error());
  const auto& managed = context->managed_files;
  auto mods = uninstall_mod(context->game_dir, c.args().text("projectId"),
                            std::set<std::string>(managed.begin(), managed.end()));
  lock.unlock();
  if (!mods) return std::unexpected(mods.error());
  return installed_mods_json(*mods);
}

// Takes no lock: it changes nothing.
Reply search_command(Context& c, ModsState& state) {
  auto context = mods_context(c, state);
  if (!context) return std::unexpected(context.error());
  return search_mods(*context, c.args().text("query"), c.args().text("category"),
                     c.args().u32("offset"));
}

Reply shader_packs_command(Context& c, ModsState& state) {
  auto context = mods_context(c, state);
  if (!context) return std::unexpected(context.error());
  return search_shader_packs(*context, c.args().text("query"));
}

Reply extras_status_command(Context& c, ModsState& state) {
  auto context = mods_context(c, state);
  if (!context) return std::unexpected(context.error());
  return write_extras_status(compute_extras_status(c.runtime(), *context));
}

// A change of the extras or the shader pack, and the status after it (its
// look-ups included), under the mods lock.
Reply change_extras(
    Context& c, ModsState& state,
    const std::function<std::expected<void, std::string>(const ModsContext&)>& body) {
  std::unique_lock lock(c.services().mods_lock);
  auto context = mods_context(c, state);
  if (!context) return std::unexpected(context.error());
  if (auto done = body(*context); !done) return std::unexpected(done.error());
  const ExtrasStatus status = compute_extras_status(c.runtime(), *context);
  lock.unlock();
  return write_extras_status(status);
}

Reply set_shaders_command(Context& c, ModsState& state) {
  const bool enabled = c.args().boolean("enabled");
  return change_extras(c, state, [enabled](const ModsContext& context) {
    return set_shaders_extras(context, enabled);
  });
}

Reply set_voice_chat_command(Context& c, ModsState& state) {
  const bool enabled = c.args().boolean("enabled");
  return change_extras(c, state, [enabled](const ModsContext& context) {
    return set_extra(context, kVoiceChatSlug, enabled);
  });
}

Reply set_emotecraft_command(Context& c, ModsState& state) {
  const bool enabled = c.args().boolean("enabled");
  return change_extras(c, state, [enabled](const ModsContext& context) {
    return set_extra(context, kEmotecraftSlug, enabled);
  });
}

Reply select_shader_pack_command(Context& c, ModsState& state) {
  const std::optional<std::string> project_id = c.args().opt_text("projectId");
  return change_extras(c, state, [&project_id](const ModsContext& context) {
    return select_shader_pack(context, project_id);
  });
}

// A command that works with the module's own state.
command::Handler with_state(Reply (*body)(Context&, ModsState&)) {
  return [body](Context& c) -> std::optional<Reply> {
    auto state = c.state<ModsState>();
    if (!state) return no_state();
    return body(c, *state);
  };
}

}  // namespace

command::CommandList commands() {
  using namespace command;
  return {
      task("mods_install", {arg::text("projectId")}, with_state(install_command)),
      task("mods_installed", {}, with_state(installed_command)),
      task("mods_managed", {}, with_state(managed_command)),
      task("mods_compat", {}, with_state(compat_command)),
      task("mods_toggle", {arg::text("projectId"), arg::boolean("enabled")},
           with_state(toggle_command)),
      task("mods_uninstall", {arg::text("projectId")}, with_state(uninstall_command)),
      task("mods_search", {arg::text("query"), arg::text("category"), arg::u32("offset")},
           with_state(search_command)),
      task("shader_packs", {arg::text("query")}, with_state(shader_packs_command)),
      task("select_shader_pack", {arg::opt_text("projectId")},
           with_state(select_shader_pack_command)),
      task("extras_status", {}, with_state(extras_status_command)),
      task("set_shaders", {arg::boolean("enabled")}, with_state(set_shaders_command)),
      task("set_voice_chat", {arg::boolean("enabled")}, with_state(set_voice_chat_command)),
      task("set_emotecraft", {arg::boolean("enabled")}, with_state(set_emotecraft_command)),
      stateless(task("voice_settings", {},
                     [](Context& c) -> std::optional<Reply> {
                       return voice_settings_json(load_voice_settings(c.game_dir()));
                     })),
      stateless(task(
          "save_voice_settings",
          {arg::record<VoiceSettings>("voice", "VoiceSettings", voice_settings_argument)},
          [](Context& c) -> std::optional<Reply> {
            auto saved = save_voice_settings(c.game_dir(), c.args().get<VoiceSettings>("voice"));
            if (!saved) return Reply(std::unexpected(saved.error()));
            return Json(nullptr);
          })),
      task("mod_policy", {},
           [](Context& c) -> std::optional<Reply> {
             return config::mod_policy_json(c.services().config.config.modPolicy);
           }),
  };
}

}  // namespace modrinth
