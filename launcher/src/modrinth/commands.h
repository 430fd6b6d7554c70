#pragma once

// The page's mods commands: mods_install, mods_installed, mod_policy,
// mods_managed, mods_compat, mods_toggle, mods_uninstall, mods_search,
// shader_packs, select_shader_pack, extras_status, set_shaders,
// set_voice_chat, set_emotecraft, voice_settings, save_voice_settings.

#include "launcher/src/command/command.h"

namespace modrinth {

command::CommandList commands();

}  // namespace modrinth
