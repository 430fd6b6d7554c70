#include "launcher/src/game/own_games.h"

#include <algorithm>
#include <limits>
#include <mutex>
#include <string>

#include "base/files/files.h"
#include "base/json/json.h"
#include "base/text/text.h"
#include "launcher/src/logs/logs.h"
#include "launcher/src/paths/paths.h"
#include "platform/process/process.h"

namespace game {

namespace fs = std::filesystem;
using base::json::Value;

namespace {

// Far more than the few games one player starts at once take.
constexpr std::size_t kMaxRecordBytes = 64 * 1024;

fs::path record_file() { return paths::app_data_dir() / kOwnGamesRecordName; }

// One reader or writer of the record at a time within the launcher.
std::mutex& record_lock() {
  static std::mutex lock;
  return lock;
}

// A path as the record keeps it: text, and only when it reads back the same.
std::optional<std::string> path_text(const fs::path& path) {
  std::string text = base::utf8_lossy(path.native());
  if (text != path.native()) return std::nullopt;
  return text;
}

std::optional<OwnGame> read_entry(const Value& entry) {
  const Value* pid = base::json::member(entry, "pid");
  const Value* start = base::json::member(entry, "start");
  const auto dir = base::json::text_member(entry, "gameDir");
  if (!pid || !pid->is_number_unsigned() || !start || !start->is_number_unsigned() || !dir)
    return std::nullopt;
  const auto id = pid->get<std::uint64_t>();
  if (id == 0 || id > static_cast<std::uint64_t>(std::numeric_limits<pid_t>::max()))
    return std::nullopt;
  OwnGame game{static_cast<pid_t>(id), start->get<std::uint64_t>(), fs::path(*dir), std::nullopt};
  if (auto file = base::json::text_member(entry, "argumentFile")) game.argument_file = *file;
  return game;
}

// The record's games of this boot; none from a record that is missing,
// too large, not ours to read, or of another boot.
std::vector<OwnGame> load(const std::optional<std::string>& boot) {
  std::vector<OwnGame> out;
  auto bytes = base::read_file(record_file(), kMaxRecordBytes);
  if (!bytes || !boot) return out;
  auto value = base::json::parse(*bytes);
  if (!value || base::json::text_member(*value, "boot") != *boot) return out;
  const Value* games = base::json::member(*value, "games");
  if (!games || !games->is_array()) return out;
  for (const auto& entry : *games) {
    if (auto game = read_entry(entry)) out.push_back(std::move(*game));
  }
  return out;
}

void store(const std::optional<std::string>& boot, const std::vector<OwnGame>& games) {
  if (!boot) return;
  Value list = Value::array();
  for (const OwnGame& g : games) {
    Value entry = {{"pid", static_cast<std::uint64_t>(g.pid)}, {"start", g.start_ticks}};
    entry["gameDir"] = path_text(g.game_dir).value_or("");
    if (g.argument_file) {
      if (auto file = path_text(*g.argument_file)) entry["argumentFile"] = *file;
    }
    list.push_back(std::move(entry));
  }
  Value root = Value::object();
  root["boot"] = *boot;
  root["games"] = std::move(list);
  if (auto written = base::write_file_atomic(record_file(), base::json::write(root),
                                             base::FileAccess::owner_only);
      !written)
    logs::log_line("spelgegevens niet bewaard: " + written.error().text());
}

// Whether `game`'s process is still the one noted, of our own user; sets
// `ended` by it.
bool still_there(OwnGame& game) {
  const auto stat = platform::read_process_stat(game.pid);
  if (!stat || stat->start_ticks != game.start_ticks) return false;
  const auto info = platform::read_process(game.pid);
  if (!info) return false;
  game.ended = info->zombie;
  return true;
}

}  // namespace

void note_own_game(pid_t pid, const fs::path& game_dir,
                   const std::optional<fs::path>& argument_file) {
  const auto stat = platform::read_process_stat(pid);
  if (!stat) return;  // already collected: nothing left to know it by
  const auto boot = platform::boot_id();
  std::lock_guard lock(record_lock());
  std::vector<OwnGame> games = load(boot);
  std::erase_if(games, [](OwnGame& g) { return !still_there(g); });
  std::erase_if(games, [pid](const OwnGame& g) { return g.pid == pid; });
  games.push_back({pid, stat->start_ticks, game_dir, argument_file});
  store(boot, games);
}

void forget_own_game(pid_t pid) {
  const auto boot = platform::boot_id();
  std::lock_guard lock(record_lock());
  std::vector<OwnGame> games = load(boot);
  const std::size_t before = games.size();
  std::erase_if(games, [pid](OwnGame& g) { return g.pid == pid || !still_there(g); });
  if (games.size() != before) store(boot, games);
}

std::vector<OwnGame> own_games() {
  const auto boot = platform::boot_id();
  std::lock_guard lock(record_lock());
  std::vector<OwnGame> games = load(boot);
  const std::size_t before = games.size();
  std::erase_if(games, [](OwnGame& g) { return !still_there(g); });
  if (games.size() != before) store(boot, games);
  return games;
}

bool own_game_running() {
  return std::ranges::any_of(own_games(), [](const OwnGame& g) { return !g.ended; });
}

}  // namespace game
