#pragma once

// The optional extras the page offers as three switches: shaders (Iris with
// Sodium), voice chat and emotes. They are extra mods with the source
// "extra"; a switch installs or re-enables them, or switches them off.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/async/runtime.h"
#include "base/json/json.h"
#include "base/result/result.h"
#include "launcher/src/modrinth/mods_context.h"
#include "launcher/src/paths/game_dir.h"

namespace modrinth {

inline constexpr std::string_view kIrisSlug = "iris";
inline constexpr std::string_view kSodiumSlug = "sodium";
inline constexpr std::string_view kVoiceChatSlug = "simple-voice-chat";
inline constexpr std::string_view kEmotecraftSlug = "emotecraft";

// What the page's switches show. The switch flags follow the extra-mods file (not
// iris.properties); the availability flags say whether the mod site has a
// Fabric version for the game version.
struct ExtrasStatus {
  bool shaders = false;
  std::optional<std::string> shader_pack;  // the extra-mods file's chosen pack
  bool voice_chat = false;
  bool emotecraft = false;
  bool iris_available = false;
  bool sodium_available = false;
  bool voice_available = false;
  bool emotecraft_available = false;
  bool operator==(const ExtrasStatus&) const = default;
  static const base::json::Table<ExtrasStatus>& table();
};

// {"shaders", "shaderPack", "voiceChat", "emotecraft", "irisAvailable",
// "sodiumAvailable", "voiceAvailable", "emotecraftAvailable"}.
base::json::Value write_extras_status(const ExtrasStatus& status);

// Whether the extra-mods file (read now) has an enabled mod with this slug.
bool is_extra_enabled(const paths::GameDir& game_dir, std::string_view slug);

// Whether the mod site has a Fabric version of this project for the game
// version; false when it cannot be asked. Blocks for the request.
bool extra_available(const ModsContext& context, std::string_view slug);

// The status with its four availability look-ups made at the same time (on
// `runtime`'s blocking pool); waits for all of them. Never fails.
ExtrasStatus compute_extras_status(async::Runtime& runtime, const ModsContext& context);

// Shaders on: Iris and Sodium installed or re-enabled (the mod site is asked
// in every case, and the policy applies), then iris.properties names the
// last chosen pack and has shaders on only when a pack was ever chosen.
// Shaders off: Iris (any source) and the launcher's own Sodium switched off,
// iris.properties has shaders off; a Sodium the player installed stays.
// What was done before a failure stays done. The caller holds the mods lock.
base::Result<void> set_shaders_extras(const ModsContext& context, bool enabled);

// Voice chat or emotes: installs the extra when it is switched on and absent;
// otherwise switches the listed record without asking the mod site. The
// caller holds the mods lock.
base::Result<void> set_extra(const ModsContext& context, std::string_view slug, bool enabled);

}  // namespace modrinth
