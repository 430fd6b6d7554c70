#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock/clock.h"
#include "base/json/json.h"
#include "base/result/result.h"

// The official Minecraft Launcher's own files: the profiles file into which
// the launcher puts its profile "tavenmoor", and the accounts file from which
// it reads the active player's id (never anything else: the accounts file
// holds that program's tokens, which are not logged, copied or kept).
//
// The classic launcher keeps its files in $HOME/.minecraft; the Flatpak app,
// which stands in for the store edition, in its own
// $HOME/.var/app/<app id>/.minecraft.
namespace official {

inline constexpr std::string_view kProfilesFileName = "launcher_profiles.json";
inline constexpr std::string_view kStoreProfilesFileName = "launcher_profiles_microsoft_store.json";
inline constexpr std::string_view kAccountsFileName = "launcher_accounts.json";
inline constexpr std::string_view kStoreAccountsFileName = "launcher_accounts_microsoft_store.json";
// The key of our profile in "profiles".
inline constexpr std::string_view kProfileKey = "tavenmoor";

// $HOME/.minecraft, and the Flatpak app's $HOME/.var/app/<app id>/.minecraft;
// nullopt when HOME is not an absolute path.
std::optional<std::filesystem::path> official_launcher_dir();
std::optional<std::filesystem::path> store_launcher_dir();

// The four files at their places (nullopt without HOME).
std::optional<std::filesystem::path> profiles_file();
std::optional<std::filesystem::path> store_profiles_file();
std::optional<std::filesystem::path> accounts_file();
std::optional<std::filesystem::path> store_accounts_file();

struct WindowSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// What one profile write needs.
struct OfficialProfile {
  std::filesystem::path game_dir;    // written as a full path
  std::string version_id;            // the loader version installed for the official launcher
  std::uint32_t ram_mb = 0;          // javaArgs are the launcher's JVM flags for this
  std::optional<WindowSize> window;  // "resolution"; none removes an earlier one
};

// Puts the profile "tavenmoor" into `profiles_path`. An existing file is
// first copied byte for byte to "<file>.tavenmoor-backup", then rewritten
// whole (keys in byte order, two-space indentation) through
// "<file>.tavenmoor-tmp" and a rename; everything but our profile's own
// members stays as it was, and the profile keeps its "created" time. A file
// that does not exist starts as {"profiles":{},"settings":{},"version":3}.
// Errors (the file is never changed then):
//   "Back-up maken mislukt: {error}",
//   "{path} is niet te lezen ({error}); niets aangepast" (exists, unreadable),
//   "{path} is geen geldige JSON ({error}); niets aangepast",
//   "{path} heeft een onverwacht formaat" (not a JSON object),
//   or the os error text of creating the folder, writing or renaming.
base::Result<void> write_official_profile(const std::filesystem::path& profiles_path,
                                          const OfficialProfile& profile, const base::Clock& clock);

// Takes the profile "tavenmoor" out of `profiles_path`, when the file reads
// as a JSON object whose "profiles" object holds it: the old bytes go to
// "<file>.tavenmoor-backup", the rest of the file is written back as
// write_official_profile writes it. True when the file was rewritten; false
// when there was nothing to remove or a step failed (the file is then left
// as it was).
bool remove_official_profile(const std::filesystem::path& profiles_path);

// "YYYY-MM-DDTHH:MM:SS.000Z" of the clock (1970-01-01T00:00:00.000Z before
// 1970).
std::string profile_time_text(const base::Clock& clock);

// "data:image/png;base64,…" of the launcher's 128 x 128 profile picture.
std::string profile_icon_data_url();

// The active player's Minecraft id in an accounts file's JSON: the account
// named by "activeAccountLocalId", else the one with the smallest key;
// its "minecraftProfile"."id" in the dashed 8-4-4-4-12 form, lower case.
// nullopt when there is no such account, or the id is not 32 hexadecimal
// digits once its "-" are removed.
std::optional<std::string> official_active_uuid(const base::json::Value& accounts);

// official_active_uuid of an accounts file; nullopt when it cannot be read or
// parsed. Nothing of the file is logged or kept.
std::optional<std::string> read_official_active_uuid(const std::filesystem::path& accounts_path);

}  // namespace official
