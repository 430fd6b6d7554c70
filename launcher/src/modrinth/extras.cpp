/*
 * Turns the switches for the optional mods into changes of the extra-mods file and
 * iris.properties, and reads the switch state back. Mods are added through install_into_extras
 * with the source kSourceExtra, and records already listed are switched by
 * set_extra_enabled_by_slug. The state shared between calls lies on disk: nothing is cached here,
 * so a record has to be saved before a later call can see it. Availability is a separate question
 * that goes to the mod site, with one blocking look-up per slug.
 */
#include "launcher/src/modrinth/extras.h"

#include <algorithm>
#include <array>
#include <future>
#include <memory>

#include "base/async/runtime.h"
#include "base/result/result.h"
#include "launcher/src/extramods/extra_mods.h"
#include "launcher/src/modrinth/iris_properties.h"
#include "launcher/src/modrinth/mod_compat.h"
#include "launcher/src/modrinth/mod_install.h"
#include "launcher/src/modrinth/modrinth_api.h"

namespace modrinth {

namespace fs = std::filesystem;
namespace json = base::json;

namespace {

// A switched-off record counts as well, which is how callers tell "listed" from "absent";
// enabled_in asks for one that is on. Without a source, a record from any source matches.
bool has_slug(const extramods::ExtraMods& extra_mods, std::string_view slug,
              std::optional<std::string_view> source = std::nullopt) {
  return std::ranges::any_of(extra_mods.mods, [&](const extramods::InstalledMod& m) {
    return m.slug == slug && (!source || m.source == *source);
  });
}

bool enabled_in(const extramods::ExtraMods& extra_mods, std::string_view slug) {
  return std::ranges::any_of(extra_mods.mods, [&](const extramods::InstalledMod& m) {
    return m.slug == slug && m.enabled;
  });
}

// Success does not prove that a record was added: for a slug in the context's managed_ids the
// install succeeds and the list stays as it was.
base::Result<void> install_extra(const ModsContext& context, std::string_view slug) {
  TM_RETURN_IF_ERROR(install_into_extras(context, slug, extramods::kSourceExtra));
  return {};
}

}  // namespace

const json::Table<ExtrasStatus>& ExtrasStatus::table() {
  static const json::Table<ExtrasStatus> table{
      "ExtrasStatus",
      {json::field("shaders", &ExtrasStatus::shaders),
       json::field("shaderPack", &ExtrasStatus::shader_pack),
       json::field("voiceChat", &ExtrasStatus::voice_chat),
       json::field("emotecraft", &ExtrasStatus::emotecraft),
       json::field("irisAvailable", &ExtrasStatus::iris_available),
       json::field("sodiumAvailable", &ExtrasStatus::sodium_available),
       json::field("voiceAvailable", &ExtrasStatus::voice_available),
       json::field("emotecraftAvailable", &ExtrasStatus::emotecraft_available)}};
  return table;
}

json::Value write_extras_status(const ExtrasStatus& s) {
  return json::encode(s, ExtrasStatus::table());
}

bool is_extra_enabled(const paths::GameDir& game_dir, std::string_view slug) {
  return enabled_in(extramods::load_extra_mods(game_dir), slug);
}

bool extra_available(const ModsContext& context, std::string_view slug) {
  // Two ways to say no: the look-up itself failed, or it worked and found no version. Both become
  // false.
  auto version = resolve_mod_version(context, slug, {"fabric"});
  return version && version->has_value();
}

ExtrasStatus compute_extras_status(async::Runtime& runtime, const ModsContext& context) {
  ExtrasStatus status;

  // The look-ups block on the network; all four are in flight at once and
  // this waits for the slowest.
  const std::array<std::string_view, 4> slugs{kIrisSlug, kSodiumSlug, kVoiceChatSlug,
                                              kEmotecraftSlug};
  // Each look-up owns its copy, should a wait end early at shutdown.
  const auto shared = std::make_shared<const ModsContext>(context);
  std::array<std::future<bool>, 4> probes;
  for (std::size_t i = 0; i < slugs.size(); ++i) {
    probes[i] =
        runtime.run_blocking([shared, slug = slugs[i]] { return extra_available(*shared, slug); });
  }
  // The indices follow the order of `slugs`: 0 is Iris, 1 Sodium, 2 voice chat, 3 Emotecraft.
  // Reordering only one of the two places would give one mod's answer to another mod's flag.
  status.iris_available = async::wait(probes[0]);
  status.sodium_available = async::wait(probes[1]);
  status.voice_available = async::wait(probes[2]);
  status.emotecraft_available = async::wait(probes[3]);

  // Loaded after the waits, so a switch saved while the look-ups ran still shows.
  const extramods::ExtraMods extra_mods = extramods::load_extra_mods(context.game_dir);
  status.shader_pack = extra_mods.shader_pack;
  // Iris alone decides this flag; it is true even when Sodium is listed as off.
  status.shaders = enabled_in(extra_mods, kIrisSlug);
  status.voice_chat = enabled_in(extra_mods, kVoiceChatSlug);
  status.emotecraft = enabled_in(extra_mods, kEmotecraftSlug);
  return status;
}

base::Result<void> set_shaders_extras(const ModsContext& context, bool enabled) {
  if (enabled) {
    if (auto r = install_extra(context, kIrisSlug); !r) return r;
    // A failure here returns with Iris already on and iris.properties not yet written.
    if (auto r = install_extra(context, kSodiumSlug); !r) return r;
    // Shaders come on only with a pack that was chosen once (the last one,
    // also when the choice itself was cleared).
    const extramods::ExtraMods extra_mods = extramods::load_extra_mods(context.game_dir);
    // With shader_file "abc-1.zip" this writes enableShaders=true and that pack; with none it
    // writes only enableShaders=false.
    return write_iris_properties(context.game_dir, extra_mods.shader_file,
                                 extra_mods.shader_file.has_value());
  }
  const extramods::ExtraMods extra_mods = extramods::load_extra_mods(context.game_dir);
  if (has_slug(extra_mods, kIrisSlug)) {
    if (auto r = set_extra_enabled_by_slug(context.game_dir, kIrisSlug, false); !r) return r;
  }
  // A Sodium the player installed (or another mod needs) stays on.
  if (has_slug(extra_mods, kSodiumSlug, extramods::kSourceExtra)) {
    // `extra_mods` was loaded before Iris was switched off. That is enough, since only slugs,
    // sources and shader_file are read from it, not the outdated enabled flag.
    if (auto r = set_extra_enabled_by_slug(context.game_dir, kSodiumSlug, false); !r) return r;
  }
  return write_iris_properties(context.game_dir, extra_mods.shader_file, false);
}

base::Result<void> set_extra(const ModsContext& context, std::string_view slug, bool enabled) {
  const bool present = has_slug(extramods::load_extra_mods(context.game_dir), slug);
  // A switched-off record is present too, so switching it on again takes the last line and not an
  // install. Absent and off is a success that writes nothing.
  if (enabled && !present) return install_extra(context, slug);
  if (!present) return {};
  return set_extra_enabled_by_slug(context.game_dir, slug, enabled);
}

}  // namespace modrinth
