#pragma once

// Bringing the shop's outfit and the game client's outfit file together:
// before every launch (the play flow), after the game (the game watcher) and
// after a change in the shop. In website mode the website holds the truth and
// the launcher only writes the file, never over changes made in the game that
// are not synced yet. In local mode the local store and the file compare
// their stamps and the newer side wins.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock/clock.h"
#include "base/http/http_client.h"
#include "base/result/result.h"
#include "launcher/src/config/config.h"
#include "launcher/src/cosmetics/website_store.h"
#include "launcher/src/paths/game_dir.h"
#include "launcher/src/settings_file/settings.h"
#include "launcher/src/store/cosmetics_store.h"
#include "launcher/src/workenv/work_env.h"

namespace store {

inline constexpr std::string_view kNoUuidLogText =
    "cosmetics niet bijgewerkt: geen Minecraft-uuid van het actieve account gevonden";
inline constexpr std::string_view kOfflineLogText =
    "cosmetics niet bijgewerkt: server offline (bestaande outfit blijft)";
inline constexpr std::string_view kNotUpdatedLogPrefix =
    "cosmetics niet bijgewerkt (bestaande outfit blijft): ";

// The folders and services an outfit sync works with.
struct OutfitContext {
  // The game folder, judged and opened; a folder that may not be used is
  // neither read nor written, and its refusal is logged or answered.
  base::Result<paths::GameDir> game;
  std::filesystem::path data_dir;  // the launcher data folder (emote-wheel.json, caches)
  CosmeticsStore& store;
  // Whether the website account is the player's identity, asked afresh at
  // every use (linking or unlinking switches the back end at once).
  std::function<bool()> website_mode;
  const base::Clock& clock;
};

// The context of the running program for this game folder: the launcher
// data folder, and the website mode as the caller found it (the sign-in
// facts it read once).
OutfitContext outfit_context(bool website_mode, CosmeticsStore& store,
                             base::Result<paths::GameDir> game, const base::Clock& clock);

// Every function here that reads or writes the outfit file does so only in
// the context's checked game folder: a folder that may not be used any more
// is neither read nor written, and the log or the answer says why.

// Local mode. The file newer than the store: its outfit becomes the store's
// (only what the player may use), its wheel is saved and the store takes the
// file's stamp; a file stamp more than a day ahead of the clock is not taken
// over: the store is stamped now and the file written again with that stamp.
// Equal stamps: nothing. Otherwise the file is written from the store with
// the store's stamp and syncedAt 0. Error: the file write's text.
base::Result<void> reconcile_local_outfit(const OutfitContext& context,
                                          std::string_view player_uuid);

// After a change in the shop: writes the file for the current player (none:
// nothing), stamped now/now in website mode and with the store's stamp and
// syncedAt 0 in local mode. Failures are dropped.
void write_outfit_for_game(const OutfitContext& context, std::string_view player_uuid,
                           const std::vector<cosmetics::Cosmetic>& items);

// Website mode: writes the file from the website's items for the current
// player (none: nothing) unless the game changed it since the last sync.
// Failures are dropped.
void write_website_outfit(const OutfitContext& context, std::string_view player_uuid,
                          const std::vector<cosmetics::Cosmetic>& items);

// The play flow's cosmetics step, after the client files and before the
// options and the launch. `player_uuid` is what accounts::find_player_uuid
// found; `server_offline` is the server-offline flag. Never fails: what goes wrong is written to
// the launcher log.
struct LaunchCosmetics {
  std::optional<std::string> player_uuid;
  bool server_offline = false;
  std::string link_api_url;
  const http::Client& client;
  cosmetics::LinkTokenLoader load_token;  // none: no token to send
  cosmetics::CreatorCache& creator_cache = cosmetics::shared_creator_cache();
};
void cosmetics_before_launch(const OutfitContext& context, const LaunchCosmetics& launch);

// The game watcher's step after the game has ended: in local mode the
// changes the game made to the outfit reach the local store.
void sync_cosmetics_after_game(const OutfitContext& context, std::string_view player_uuid);
// What that step needs of the running program, handed over by whoever
// started the game: the work environment of its call (the configuration, the settings
// as they are once the game has ended, the clock) and the local store (none:
// nothing to do).
struct AfterGameSync {
  workenv::WorkEnv call;
  std::shared_ptr<CosmeticsStore> store;
};
// The same for the game folder the game ran from (judged again now), the
// player from the sign-in (read once).
void sync_cosmetics_after_game(const AfterGameSync& sync, const std::filesystem::path& game_dir);

}  // namespace store
