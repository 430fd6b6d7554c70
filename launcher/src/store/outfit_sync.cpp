#include "launcher/src/store/outfit_sync.h"

#include "base/result/result.h"
#include "launcher/src/accounts/sign_in_mode.h"
#include "launcher/src/cosmetics/emote_wheel.h"
#include "launcher/src/cosmetics/outfit_file.h"
#include "launcher/src/gamedir/folder_check.h"
#include "launcher/src/logs/logs.h"
#include "launcher/src/paths/paths.h"
#include "launcher/src/workenv/late_reads.h"

namespace store {

OutfitContext outfit_context(bool website_mode, CosmeticsStore& store,
                             base::Result<paths::GameDir> game, const base::Clock& clock) {
  return OutfitContext{std::move(game), paths::app_data_dir(), store,
                       [website_mode] { return website_mode; }, clock};
}

namespace {

void log_not_updated(const base::Error& why) {
  logs::log_line(std::string(kNotUpdatedLogPrefix) + why.text());
}

// The outfit file lies in the game folder, which is judged again at every use
// that writes there: since it was chosen it may have become another user's or
// open to everyone. A refused folder is neither read nor written.
bool usable_or_logged(const OutfitContext& context) {
  if (!context.game) log_not_updated(context.game.error());
  return context.game.has_value();
}

base::Result<void> write_store_outfit(const OutfitContext& context, std::string_view player_uuid,
                                      std::uint64_t stamp) {
  if (player_uuid.empty()) return {};
  TM_ASSIGN_OR_RETURN(const auto& game, context.game);
  return cosmetics::write_cosmetics_file(game, context.data_dir, player_uuid,
                                         context.store.list(player_uuid), stamp, 0);
}

}  // namespace

base::Result<void> reconcile_local_outfit(const OutfitContext& context,
                                          std::string_view player_uuid) {
  TM_ASSIGN_OR_RETURN(const auto& game, context.game);
  const std::uint64_t store_stamp = context.store.updated_at();
  const auto stamps = cosmetics::read_cosmetics_file_stamps(game);
  if (stamps && stamps->updated_at > store_stamp) {
    // The game changed the outfit last.
    auto outfit = cosmetics::read_cosmetics_file_outfit(game);
    if (!outfit) return {};
    context.store.set_equipped(player_uuid, outfit->equipped);
    (void)cosmetics::save_emote_wheel(context.data_dir, outfit->wheel);
    if (stamp_too_far_ahead(stamps->updated_at, context.clock)) {
      // Taken over, that stamp would win every later comparison and no
      // change made in the shop would reach the game again: the store keeps
      // the stamp its change just got (now), and the file is written again
      // with it.
      return write_store_outfit(context, player_uuid, context.store.updated_at());
    }
    context.store.set_updated_at(stamps->updated_at);
    return {};
  }
  if (stamps && stamps->updated_at == store_stamp) return {};
  return write_store_outfit(context, player_uuid, store_stamp);
}

void write_outfit_for_game(const OutfitContext& context, std::string_view player_uuid,
                           const std::vector<cosmetics::Cosmetic>& items) {
  if (player_uuid.empty() || !usable_or_logged(context)) return;
  std::uint64_t updated_at = 0;
  std::uint64_t synced_at = 0;
  if (context.website_mode()) {
    updated_at = synced_at = cosmetics::unix_millis_now(context.clock);
  } else {
    updated_at = context.store.updated_at();
  }
  // A write that fails (a link in place of config among the causes) is said
  // in the log; the shop's answer stands, the file follows at the next write.
  if (auto written = cosmetics::write_cosmetics_file(*context.game, context.data_dir, player_uuid,
                                                     items, updated_at, synced_at);
      !written)
    log_not_updated(written.error());
}

void write_website_outfit(const OutfitContext& context, std::string_view player_uuid,
                          const std::vector<cosmetics::Cosmetic>& items) {
  if (player_uuid.empty() || !usable_or_logged(context)) return;
  if (auto written = cosmetics::write_cosmetics_file_if_clean(*context.game, context.data_dir,
                                                              player_uuid, items, context.clock);
      !written)
    log_not_updated(written.error());
}

void cosmetics_before_launch(const OutfitContext& context, const LaunchCosmetics& launch) {
  if (!launch.player_uuid || launch.player_uuid->empty()) {
    logs::log_line(kNoUuidLogText);
    return;
  }
  const std::string& uuid = *launch.player_uuid;
  if (launch.server_offline && context.website_mode()) {
    logs::log_line(kOfflineLogText);
    return;
  }
  if (!context.website_mode()) {
    (void)reconcile_local_outfit(context, uuid);
    return;
  }
  auto items = cosmetics::load_inventory(
      cosmetics::load_catalogue(launch.link_api_url, launch.client, context.data_dir, context.clock,
                                launch.creator_cache),
      launch.link_api_url, launch.client, launch.load_token);
  if (!items) {
    logs::log_line(std::string(kNotUpdatedLogPrefix) + items.error().text());
    return;
  }
  if (context.website_mode()) {
    write_website_outfit(context, uuid, items->items);
  } else {
    (void)reconcile_local_outfit(context, uuid);
  }
}

void sync_cosmetics_after_game(const OutfitContext& context, std::string_view player_uuid) {
  if (context.website_mode()) return;
  if (player_uuid.empty()) return;
  (void)reconcile_local_outfit(context, player_uuid);
}

void sync_cosmetics_after_game(const AfterGameSync& sync, const std::filesystem::path& game_dir) {
  if (!sync.store) return;
  const auto facts = accounts::read_sign_in_facts(
      sync.call.config.values, workenv::LateReads::settings(sync.call), sync.call.secrets);
  if (facts.website_active) return;
  const std::string uuid = accounts::current_player_uuid(facts);
  if (uuid.empty()) return;
  // The game may have run long: the folder is judged again now.
  if (auto done = reconcile_local_outfit(
          outfit_context(false, *sync.store,
                         gamedir::open_game_dir(game_dir, base::MakeFolders::no), sync.call.clock),
          uuid);
      !done)
    log_not_updated(done.error());
}

}  // namespace store
