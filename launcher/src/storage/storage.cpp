#include "launcher/src/storage/storage.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <system_error>

#include "base/text/text.h"
#include "launcher/src/gamedir/game_dir.h"
#include "launcher/src/logs/logs.h"
#include "launcher/src/paths/paths.h"
#include "launcher/src/settings_file/settings.h"

namespace storage {

namespace fs = std::filesystem;

namespace {

constexpr double kBytesToMb = 1.0 / 1048576.0;
// Seconds between 1601-01-01 and 1970-01-01.
constexpr std::int64_t kEpochGap = 11'644'473'600;

bool is_protected(const fs::path& name) {
  const std::string n = name.filename().string();
  return n == "launcher.log" || n == "latest.log";
}

std::string path_text(const fs::path& p) { return base::utf8_lossy(p.string()); }

double round_tenth(double value) { return std::round(value * 10.0) / 10.0; }

std::uint64_t sizes(std::initializer_list<fs::path> folders) {
  std::uint64_t total = 0;
  for (const fs::path& f : folders) total += dir_size(f);
  return total;
}

}  // namespace

std::uint64_t dir_size(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return 0;
  if (S_ISLNK(st.st_mode)) return 0;
  if (!S_ISDIR(st.st_mode)) return static_cast<std::uint64_t>(st.st_size);
  std::uint64_t total = 0;
  std::error_code ec;
  fs::directory_iterator it(path, ec);
  for (fs::directory_iterator end; !ec && it != end; it.increment(ec))
    total += dir_size(it->path());
  return total;
}

double mb_one_decimal(std::uint64_t bytes) {
  return round_tenth(static_cast<double>(bytes) * kBytesToMb);
}

std::vector<fs::path> game_cache_dirs(const fs::path& g) {
  return {g / "natives", g / "crash-reports"};
}

std::vector<fs::path> log_dirs(const fs::path& data_dir, const fs::path& game_dir) {
  return {data_dir / "logs", game_dir / "logs"};
}

void collect_cache_files(const fs::path& folder, std::vector<CacheFile>& out) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  for (fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
    const fs::path& p = it->path();
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      collect_cache_files(p, out);
      continue;
    }
    if (is_protected(p)) continue;
    const std::int64_t ticks =
        (static_cast<std::int64_t>(st.st_mtim.tv_sec) + kEpochGap) * 10'000'000 +
        st.st_mtim.tv_nsec / 100;
    out.push_back({ticks, static_cast<std::uint64_t>(st.st_size), p});
  }
}

StorageInfo measure_storage(const fs::path& g) {
  const fs::path a = paths::app_data_dir();
  StorageInfo info;
  const double m = mb_one_decimal(sizes({g / "mods", g / "mods-extra"}));
  const double p = mb_one_decimal(sizes({g / "resourcepacks", g / "shaderpacks"}));
  std::uint64_t cache = 0;
  for (const fs::path& f : game_cache_dirs(g)) cache += dir_size(f);
  const double c = mb_one_decimal(cache);
  std::uint64_t logs = 0;
  for (const fs::path& f : log_dirs(a, g)) logs += dir_size(f);
  const double l = mb_one_decimal(logs);
  const double s = mb_one_decimal(dir_size(a / "skin-cache"));
  const double lc = mb_one_decimal(sizes({g / "logs", g / "crash-reports"}));
  const double n = mb_one_decimal(dir_size(g / "natives"));
  const double al =
      mb_one_decimal(sizes({g / "assets", g / "libraries", g / "versions", g / "runtime"}));
  const double t = mb_one_decimal(dir_size(g));
  const double mc = mb_one_decimal(sizes({g / "assets", g / "libraries", g / "versions"}));
  const double j = mb_one_decimal(dir_size(g / "runtime"));

  double rest = t - m - p - lc - n - al;
  if (rest < 0) rest = 0;
  info.gameMb = round_tenth(rest);
  info.totalMb = mc + (m + info.gameMb + p + c + l + s) + j;
  info.root = path_text(a);
  info.gameDir = path_text(g);
  info.maxCacheMb = settings::load_settings().maxCacheMb;
  info.modsMb = m;
  info.packsMb = p;
  info.cacheMb = c;
  info.logsMb = l;
  info.skinsMb = s;
  info.minecraftMb = mc;
  info.javaMb = j;
  return info;
}

nlohmann::ordered_json write_storage_info(const StorageInfo& i) {
  nlohmann::ordered_json o = nlohmann::ordered_json::object();
  o["root"] = i.root;
  o["gameDir"] = i.gameDir;
  o["gameMb"] = i.gameMb;
  o["modsMb"] = i.modsMb;
  o["packsMb"] = i.packsMb;
  o["cacheMb"] = i.cacheMb;
  o["logsMb"] = i.logsMb;
  o["skinsMb"] = i.skinsMb;
  o["minecraftMb"] = i.minecraftMb;
  o["javaMb"] = i.javaMb;
  o["totalMb"] = i.totalMb;
  o["maxCacheMb"] = i.maxCacheMb;
  return o;
}

std::expected<nlohmann::ordered_json, std::string> storage_info_reply(
    const std::expected<StorageInfo, std::string>& info) {
  if (!info) return std::unexpected(info.error());
  return write_storage_info(*info);
}

void trim_cache() {
  const settings::Settings chosen = settings::load_settings();
  const std::uint32_t max_mb = chosen.maxCacheMb;
  if (max_mb == 0) return;
  const fs::path g = gamedir::resolve_game_dir(chosen);
  const std::uint64_t limit = static_cast<std::uint64_t>(max_mb) * 1'048'576;
  const fs::path a = paths::app_data_dir();
  std::vector<CacheFile> files;
  for (const fs::path& f : game_cache_dirs(g)) collect_cache_files(f, files);
  for (const fs::path& f : log_dirs(a, g)) collect_cache_files(f, files);
  collect_cache_files(a / "skin-cache", files);
  std::uint64_t total = 0;
  for (const CacheFile& f : files) total += f.size;
  if (total <= limit) return;
  std::stable_sort(files.begin(), files.end(),
                   [](const CacheFile& x, const CacheFile& y) { return x.modified < y.modified; });
  for (const CacheFile& f : files) {
    if (total <= limit) break;
    std::error_code ec;
    if (fs::remove(f.path, ec) && !ec) total -= std::min(total, f.size);
  }
  const double remaining = std::nearbyint(static_cast<double>(total) / 1'048'576.0);
  logs::log_line("cache opgeruimd tot " + std::to_string(static_cast<std::uint64_t>(remaining)) +
                 " MB");
}

std::expected<void, std::string> copy_dir_recursive(const fs::path& source,
                                                    const fs::path& target) {
  std::error_code ec;
  fs::create_directories(target, ec);
  if (ec) return std::unexpected(base::io_error_text(ec));
  fs::directory_iterator it(source, ec);
  if (ec) return std::unexpected(base::io_error_text(ec));
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return std::unexpected(base::io_error_text(ec));
    const fs::path& entry = it->path();
    const fs::path dest = target / entry.filename();
    struct stat st {};
    if (::lstat(entry.c_str(), &st) != 0) continue;  // vanished or unreadable entry
    if (S_ISDIR(st.st_mode)) {
      if (auto r = copy_dir_recursive(entry, dest); !r) return r;
      continue;
    }
    fs::copy_file(entry, dest, fs::copy_options::overwrite_existing, ec);
    if (ec) return std::unexpected(base::io_error_text(ec));
  }
  if (ec) return std::unexpected(base::io_error_text(ec));
  return {};
}

std::expected<nlohmann::ordered_json, std::string> storage_info() {
  return write_storage_info(measure_storage(gamedir::resolve_game_dir()));
}

std::expected<nlohmann::ordered_json, std::string> clear_cache() {
  const fs::path a = paths::app_data_dir();
  const fs::path g = gamedir::resolve_game_dir();
  std::error_code ec;
  for (const fs::path& f : game_cache_dirs(g)) fs::remove_all(f, ec);
  fs::remove_all(a / "skin-cache", ec);
  for (const fs::path& folder : log_dirs(a, g)) {
    std::vector<CacheFile> files;
    collect_cache_files(folder, files);
    for (const CacheFile& f : files) fs::remove(f.path, ec);
  }
  return storage_info_reply(measure_storage(g));
}

}  // namespace storage
