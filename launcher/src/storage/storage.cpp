#include "launcher/src/storage/storage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <span>
#include <system_error>

#include "base/files/dir_fd.h"
#include "base/files/files.h"
#include "base/result/result.h"
#include "base/text/text.h"
#include "launcher/src/gamedir/folder_check.h"
#include "launcher/src/gamedir/game_dir.h"
#include "launcher/src/gamedir/set_aside.h"
#include "launcher/src/logs/logs.h"
#include "launcher/src/paths/paths.h"
#include "launcher/src/settings_file/settings.h"

namespace storage {

namespace fs = std::filesystem;

namespace {

constexpr double kBytesToMb = 1.0 / 1048576.0;
// Seconds between 1601-01-01 and 1970-01-01.
constexpr std::int64_t kEpochGap = 11'644'473'600;

bool is_protected(std::string_view name) { return name == "launcher.log" || name == "latest.log"; }

std::string path_text(const fs::path& p) { return base::utf8_lossy(p.string()); }

double round_tenth(double value) { return std::round(value * 10.0) / 10.0; }

std::uint64_t sizes(std::initializer_list<fs::path> folders) {
  std::uint64_t total = 0;
  for (const fs::path& f : folders) total += dir_size(f);
  return total;
}

// Ticks of 100 ns since 1601-01-01, the clean-up's age order.
std::int64_t modified_ticks(const struct stat& st) {
  return (static_cast<std::int64_t>(st.st_mtim.tv_sec) + kEpochGap) * 10'000'000 +
         st.st_mtim.tv_nsec / 100;
}

// The sentence for a folder a clean-up passes over.
std::string passed_over_text(const fs::path& folder) {
  return "In " + path_text(folder) +
         " heeft de launcher niets opgeruimd: dat is geen gewone map maar een link of iets "
         "anders. Ruim die map zelf op als dat nodig is.";
}

// Whether `folder` is there but is no real folder (a link, a file, a FIFO):
// then it is not ours to clean, and the clean-up says so once in the log.
bool passed_over(int parent, const fs::path& folder) {
  const auto status = base::entry_status(parent, folder.filename().string());
  if (!status || S_ISDIR(status->st_mode)) return false;
  logs::log_line("opruimen overgeslagen: " + path_text(folder) + " is geen gewone map");
  return true;
}

// A cache or log folder of the open folder `parent` opened for a clean-up,
// or an invalid descriptor when it is missing or is no real folder. A link
// in its place points somewhere the player chose: nothing through it is
// touched.
base::UniqueFd open_cleanup_folder_at(int parent, const fs::path& folder) {
  base::UniqueFd fd = base::open_folder_at(parent, folder.filename().string());
  if (!fd.valid()) passed_over(parent, folder);
  return fd;
}

base::UniqueFd open_cleanup_folder(const fs::path& folder) {
  const base::UniqueFd parent = base::open_folder_following_links(folder.parent_path());
  if (!parent.valid()) return {};
  return open_cleanup_folder_at(parent.get(), folder);
}

// Removes a whole cache folder of the open folder `parent`, but only a real
// folder: a link in its place stays, and so does what it points to.
void remove_cleanup_tree_at(int parent, const fs::path& folder) {
  if (passed_over(parent, folder)) return;
  (void)base::remove_tree_at(parent, folder.filename().string());  // never follows a link inside
}

void remove_cleanup_tree(const fs::path& folder) {
  const base::UniqueFd parent = base::open_folder_following_links(folder.parent_path());
  if (parent.valid()) remove_cleanup_tree_at(parent.get(), folder);
}

// The sentence for a game folder whose logs and caches a clean-up leaves
// alone: one the player pointed the launcher at holds their own.
std::string not_made_text(const fs::path& g) {
  return "In " + path_text(g) +
         " heeft de launcher niets opgeruimd: die map heeft de launcher niet zelf gemaakt, dus de "
         "logs, crashrapporten en natives daarin kunnen van jou zijn. Ruim ze zelf op als je ze "
         "niet meer nodig hebt.";
}

// The sentence about the mods the launcher took out of the game and kept in
// `folder`, when that is a real folder that holds anything; none otherwise.
std::optional<std::string> set_aside_text(const fs::path& folder) {
  const base::UniqueFd fd(
      ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) return std::nullopt;
  auto names = base::folder_names(fd.get());
  if (!names || names->empty()) return std::nullopt;
  return "Oude mods die niet meer bij de server horen, heeft de launcher uit het spel gehaald en "
         "bewaard in " +
         path_text(folder) + ". Gooi ze weg als je ze niet meer nodig hebt.";
}

// Whether the clean-up may delete in the game folder: only in a folder the
// launcher made (one log line otherwise).
bool ours_to_clean(const paths::GameDir& g) {
  if (gamedir::made_by_launcher(g)) return true;
  logs::log_line("opruimen overgeslagen: " + path_text(g.root()) +
                 " is geen ZELK-map die de launcher zelf heeft gemaakt");
  return false;
}

// A file found by a clean-up, with the way back to it from its folder's
// descriptor (`folder`, owned by the caller).
struct Found {
  CacheFile file;
  int folder = -1;
  std::vector<std::string> parts;
};

void collect(int folder_fd, const fs::path& folder, std::vector<Found>& out) {
  base::for_each_file_below(
      folder_fd, [&](const std::vector<std::string>& parts, const struct stat& st) {
        if (is_protected(parts.back())) return;
        fs::path path = folder;
        for (const std::string& part : parts) path /= part;
        out.push_back(
            {{modified_ticks(st), static_cast<std::uint64_t>(st.st_size), path}, folder_fd, parts});
      });
}

// The failure of `err` at `entry`, with the entry's path in front.
std::unexpected<base::Error> entry_error(const fs::path& entry, int err) {
  return base::fail(base::os_error(err).with_lead(path_text(entry) + ": "));
}

// What a copy does with names that are taken in its target.
struct CopyMode {
  // Null: a file or link of the same name is replaced, a folder merged into.
  // Otherwise nothing is replaced (EEXIST) and what is made is noted here.
  CopyMade* made = nullptr;
  // Where the folder copied into lies below the copy's top.
  std::vector<std::string> at;

  bool replaces() const { return made == nullptr; }
  void note(const std::string& name, const struct stat& st) const {
    if (!made) return;
    std::vector<std::string> parts = at;
    parts.push_back(name);
    made->entries.push_back({std::move(parts), st.st_dev, st.st_ino});
  }
};

// Creates `name` in `dir` as a new file. A file or link of that name is
// replaced, never written through, when `how` replaces; a folder of that
// name is an error.
base::Result<base::UniqueFd, int> create_file_at(int dir, const std::string& name, mode_t mode,
                                                 const CopyMode& how) {
  auto fd = base::open_file_for_writing_at(dir, name, base::WriteOpen::create_new, mode);
  if (fd || fd.error() != EEXIST || !how.replaces()) return fd;
  // unlinkat never removes a folder: EISDIR then.
  if (::unlinkat(dir, name.c_str(), 0) != 0) return std::unexpected(errno);
  return base::open_file_for_writing_at(dir, name, base::WriteOpen::create_new, mode);
}

// Copies the regular file `name` of `from` into `into` as `into_name`: 0 or
// the errno.
int copy_file_at(int from, const std::string& name, int into, const std::string& into_name,
                 const CopyMode& how) {
  const base::UniqueFd in(
      ::openat(from, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!in.valid()) return errno;
  struct stat st {};
  if (::fstat(in.get(), &st) != 0) return errno;
  if (!S_ISREG(st.st_mode)) return EINVAL;  // swapped since it was listed
  const mode_t mode = st.st_mode & 0777;
  auto created = create_file_at(into, into_name, mode, how);
  if (!created) return created.error();
  base::UniqueFd out = std::move(*created);
  struct stat made {};
  if (::fstat(out.get(), &made) == 0) how.note(into_name, made);
  std::vector<char> buf(1 << 20);
  for (;;) {
    const ssize_t n = ::read(in.get(), buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) break;
    if (!base::write_all(out.get(), {buf.data(), static_cast<std::size_t>(n)})) return errno;
  }
  if (::fchmod(out.get(), mode) != 0) return errno;
  return out.close() == 0 ? 0 : errno;
}

// Re-creates the link `name` of `from` in `into` as `into_name`, a link with
// the same text; what it points to is never read. 0 or the errno.
int copy_link_at(int from, const std::string& name, int into, const std::string& into_name,
                 const CopyMode& how) {
  std::string text(PATH_MAX, '\0');
  const ssize_t n = ::readlinkat(from, name.c_str(), text.data(), text.size());
  if (n < 0) return errno;
  if (static_cast<std::size_t>(n) >= text.size()) return ENAMETOOLONG;
  text.resize(static_cast<std::size_t>(n));
  const auto made = [&] {
    if (const auto st = base::entry_status(into, into_name)) how.note(into_name, *st);
    return 0;
  };
  if (::symlinkat(text.c_str(), into, into_name.c_str()) == 0) return made();
  if (errno != EEXIST || !how.replaces() || ::unlinkat(into, into_name.c_str(), 0) != 0)
    return errno;
  return ::symlinkat(text.c_str(), into, into_name.c_str()) == 0 ? made() : errno;
}

// Copies the entry `name` of `from`, of kind `mode`, into `into` as
// `into_name`: a link as a link, a regular file's bytes. 0 or the errno;
// EINVAL for any other kind.
int copy_file_or_link_at(int from, const std::string& name, mode_t mode, int into,
                         const std::string& into_name, const CopyMode& how = {}) {
  if (S_ISLNK(mode)) return copy_link_at(from, name, into, into_name, how);
  if (S_ISREG(mode)) return copy_file_at(from, name, into, into_name, how);
  return EINVAL;
}

// Copies what the open folder `from` (at `from_path`) holds into the open
// folder `into`, working only through the two descriptors.
base::Result<void> copy_tree(int from, const fs::path& from_path, int into, const CopyMode& how) {
  auto names = base::folder_names(from);
  if (!names) return entry_error(from_path, names.error());
  for (const std::string& name : *names) {
    const auto st = base::entry_status(from, name);
    if (!st) continue;  // gone meanwhile
    const fs::path entry = from_path / name;
    int err = 0;
    if (S_ISDIR(st->st_mode)) {
      const base::UniqueFd sub = base::open_folder_at(from, name);
      if (!sub.valid()) return entry_error(entry, errno);
      // Only the player writes in what we make, whatever the umask.
      const bool made = ::mkdirat(into, name.c_str(), 0755) == 0;
      if (!made && (errno != EEXIST || !how.replaces())) return entry_error(entry, errno);
      const base::UniqueFd sub_into = base::open_folder_at(into, name);
      if (!sub_into.valid()) return entry_error(entry, errno);
      struct stat made_st {};
      if (made && ::fstat(sub_into.get(), &made_st) == 0) how.note(name, made_st);
      CopyMode below = how;
      below.at.push_back(name);
      if (auto copied = copy_tree(sub.get(), entry, sub_into.get(), below); !copied) return copied;
      continue;
    }
    if (S_ISLNK(st->st_mode) || S_ISREG(st->st_mode)) {
      err = copy_file_or_link_at(from, name, st->st_mode, into, name, how);
    } else if (S_ISFIFO(st->st_mode) || S_ISSOCK(st->st_mode)) {
      // Only meaningful to the program that made it, and reading one waits
      // for a writer that may never come.
      logs::log_line("niet gekopieerd (pijp of socket): " + path_text(entry));
      continue;
    } else {
      return base::fail(base::ErrorKind::invalid,
                        path_text(entry) + ": apparaatbestand, kan niet gekopieerd worden");
    }
    if (err != 0) return entry_error(entry, err);
  }
  return {};
}

}  // namespace

namespace {

// Bytes under `path`, links not followed; without the protected logs when
// `all` is false.
std::uint64_t bytes_below(const fs::path& path, bool all) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return 0;
  if (S_ISLNK(st.st_mode)) return 0;
  if (!S_ISDIR(st.st_mode))
    return all || !is_protected(path.filename().string()) ? static_cast<std::uint64_t>(st.st_size)
                                                          : 0;
  std::uint64_t total = 0;
  std::error_code ec;
  fs::directory_iterator it(path, ec);
  for (fs::directory_iterator end; !ec && it != end; it.increment(ec))
    total += bytes_below(it->path(), all);
  return total;
}

// What a clean-up deletes of the cache or log folder `folder`: nothing
// where it is no real folder (it is passed over), else every file but the
// protected logs.
std::uint64_t clearable_bytes(const fs::path& folder) {
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return 0;
  return bytes_below(folder, false);
}

}  // namespace

std::uint64_t dir_size(const fs::path& path) { return bytes_below(path, true); }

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
  const base::UniqueFd fd = open_cleanup_folder(folder);
  if (!fd.valid()) return;
  std::vector<Found> found;
  collect(fd.get(), folder, found);
  for (Found& f : found) out.push_back(std::move(f.file));
}

StorageInfo measure_storage(const fs::path& g, std::uint32_t max_cache_mb) {
  const fs::path a = paths::app_data_dir();
  // The clean-up leaves the game folder's logs and caches alone where the
  // launcher did not make it: they are the player's, not the launcher's.
  const bool ours = gamedir::made_by_launcher(g);
  StorageInfo info;
  const double m = mb_one_decimal(sizes({g / "mods", g / "mods-extra"}));
  const double p = mb_one_decimal(sizes({g / "resourcepacks", g / "shaderpacks"}));
  std::uint64_t cache = 0;
  std::uint64_t logs = dir_size(a / "logs");
  std::uint64_t clearable = clearable_bytes(a / "skin-cache") + clearable_bytes(a / "logs");
  if (ours) {
    for (const fs::path& f : game_cache_dirs(g)) {
      cache += dir_size(f);
      clearable += clearable_bytes(f);
    }
    logs += dir_size(g / "logs");
    clearable += clearable_bytes(g / "logs");
  }
  const double c = mb_one_decimal(cache);
  const double l = mb_one_decimal(logs);
  const double s = mb_one_decimal(dir_size(a / "skin-cache"));
  const double lc = ours ? mb_one_decimal(sizes({g / "logs", g / "crash-reports"})) : 0;
  const double n = ours ? mb_one_decimal(dir_size(g / "natives")) : 0;
  const double al =
      mb_one_decimal(sizes({g / "assets", g / "libraries", g / "versions", g / "runtime"}));
  const double t = mb_one_decimal(dir_size(g));
  const double mc = mb_one_decimal(sizes({g / "assets", g / "libraries", g / "versions"}));
  const double j = mb_one_decimal(dir_size(g / "runtime"));

  double rest = t - m - p - lc - n - al;
  if (rest < 0) rest = 0;
  info.game_mb = round_tenth(rest);
  info.total_mb = mc + (m + info.game_mb + p + c + l + s) + j;
  info.root = path_text(a);
  info.game_dir = path_text(g);
  info.max_cache_mb = max_cache_mb;
  info.mods_mb = m;
  info.packs_mb = p;
  info.cache_mb = c;
  info.logs_mb = l;
  info.skins_mb = s;
  info.minecraft_mb = mc;
  info.java_mb = j;
  info.set_aside = set_aside_text(g / gamedir::kSetAsideFolder);
  info.clearable_mb = mb_one_decimal(clearable);
  return info;
}

const base::json::Table<StorageInfo>& StorageInfo::table() {
  namespace json = base::json;
  static const json::Table<StorageInfo> table{
      "StorageInfo",
      {json::field("root", &StorageInfo::root), json::field("gameDir", &StorageInfo::game_dir),
       json::field("gameMb", &StorageInfo::game_mb), json::field("modsMb", &StorageInfo::mods_mb),
       json::field("packsMb", &StorageInfo::packs_mb),
       json::field("cacheMb", &StorageInfo::cache_mb), json::field("logsMb", &StorageInfo::logs_mb),
       json::field("skinsMb", &StorageInfo::skins_mb),
       json::field("minecraftMb", &StorageInfo::minecraft_mb),
       json::field("javaMb", &StorageInfo::java_mb), json::field("totalMb", &StorageInfo::total_mb),
       json::field("maxCacheMb", &StorageInfo::max_cache_mb),
       json::field("leftAlone", &StorageInfo::left_alone),
       json::field("setAside", &StorageInfo::set_aside),
       json::field("clearableMb", &StorageInfo::clearable_mb)}};
  return table;
}

void trim_cache(const settings_file::Settings& settings) {
  const std::uint32_t max_mb = settings.max_cache_mb;
  if (max_mb == 0) return;
  const fs::path g = gamedir::resolve_game_dir(settings);
  const std::uint64_t limit = static_cast<std::uint64_t>(max_mb) * 1'048'576;
  const fs::path a = paths::app_data_dir();
  std::optional<paths::GameDir> game;
  if (auto usable = gamedir::open_game_dir_if_present(g); !usable)
    logs::log_line("opruimen overgeslagen: " + usable.error().text());
  else if (*usable && ours_to_clean(**usable))
    game = std::move(*usable);
  // The trimming set in its order; true marks a folder of the game folder.
  const std::pair<bool, fs::path> folders[] = {{true, g / "natives"},
                                               {true, g / "crash-reports"},
                                               {false, a / "logs"},
                                               {true, g / "logs"},
                                               {false, a / "skin-cache"}};
  // Every file is deleted through the descriptor of the folder it was found
  // in, so nothing swapped in meanwhile can lead a delete elsewhere.
  std::vector<base::UniqueFd> open;
  std::vector<Found> files;
  for (const auto& [in_game, f] : folders) {
    if (in_game && !game) continue;
    base::UniqueFd fd = in_game ? open_cleanup_folder_at(game->fd(), f) : open_cleanup_folder(f);
    if (!fd.valid()) continue;
    collect(fd.get(), f, files);
    open.push_back(std::move(fd));
  }
  std::uint64_t total = 0;
  for (const Found& f : files) total += f.file.size;
  if (total <= limit) return;
  std::stable_sort(files.begin(), files.end(), [](const Found& x, const Found& y) {
    return x.file.modified < y.file.modified;
  });
  for (const Found& f : files) {
    if (total <= limit) break;
    if (base::remove_file_below(f.folder, f.parts)) total -= std::min(total, f.file.size);
  }
  const double remaining = std::nearbyint(static_cast<double>(total) / 1'048'576.0);
  logs::log_line("cache opgeruimd tot " + std::to_string(static_cast<std::uint64_t>(remaining)) +
                 " MB");
}

base::Result<void> copy_dir_recursive(const fs::path& source, const fs::path& target) {
  TM_RETURN_IF_ERROR(base::make_folders(target, 0755));
  const base::UniqueFd into = base::open_folder_following_links(target);
  if (!into.valid()) return std::unexpected(base::os_error(errno));
  return copy_dir_into(source, into.get());
}

base::Result<void> copy_dir_into(const fs::path& source, int into) {
  const base::UniqueFd from = base::open_folder_following_links(source);
  if (!from.valid()) return std::unexpected(base::os_error(errno));
  return copy_tree(from.get(), source, into, {});
}

base::Result<void> copy_dir_into_new(const fs::path& source, int into, CopyMade& made) {
  const base::UniqueFd from = base::open_folder_following_links(source);
  if (!from.valid()) return std::unexpected(base::os_error(errno));
  return copy_tree(from.get(), source, into, CopyMode{&made, {}});
}

void take_back(int into, const CopyMade& made) {
  for (auto it = made.entries.rbegin(); it != made.entries.rend(); ++it) {
    const std::span<const std::string> parts(it->parts);
    const base::UniqueFd folder = base::open_folder_below(into, parts.first(parts.size() - 1));
    if (!folder.valid()) continue;
    const auto st = base::entry_status(folder.get(), parts.back());
    if (!st || st->st_dev != it->device || st->st_ino != it->inode) continue;
    // A folder goes only once empty: rmdir refuses one with anything in it.
    (void)::unlinkat(folder.get(), parts.back().c_str(), S_ISDIR(st->st_mode) ? AT_REMOVEDIR : 0);
  }
}

base::Result<void> copy_file_or_link(const fs::path& source, const fs::path& target) {
  const base::UniqueFd into = base::open_folder_following_links(target.parent_path());
  if (!into.valid()) return std::unexpected(base::os_error(errno));
  return copy_file_or_link_into(source, into.get(), target.filename().string());
}

base::Result<void> copy_file_or_link_into(const fs::path& source, int into,
                                          const std::string& name) {
  const base::UniqueFd from = base::open_folder_following_links(source.parent_path());
  if (!from.valid()) return std::unexpected(base::os_error(errno));
  const std::string source_name = source.filename().string();
  const auto st = base::entry_status(from.get(), source_name);
  if (!st) return std::unexpected(base::os_error(errno));
  const int err = copy_file_or_link_at(from.get(), source_name, st->st_mode, into, name);
  if (err != 0) return std::unexpected(base::os_error(err));
  return {};
}

base::Result<StorageInfo> clear_cache(const paths::GameDir& game, std::uint32_t max_cache_mb) {
  const fs::path a = paths::app_data_dir();
  const fs::path& g = game.root();
  // What is left alone, said to the player.
  std::vector<std::string> left_alone;
  const auto pass_over = [&left_alone](int parent, const fs::path& folder) {
    if (!passed_over(parent, folder)) return false;
    left_alone.push_back(passed_over_text(folder));
    return true;
  };
  const bool ours = ours_to_clean(game);
  if (!ours) left_alone.push_back(not_made_text(g));
  if (ours) {
    for (const fs::path& f : game_cache_dirs(g)) {
      if (!pass_over(game.fd(), f)) (void)base::remove_tree_at(game.fd(), f.filename().string());
    }
  }
  remove_cleanup_tree(a / "skin-cache");
  const auto clear_logs = [](const base::UniqueFd& fd, const fs::path& folder) {
    if (!fd.valid()) return;
    std::vector<Found> files;
    collect(fd.get(), folder, files);
    for (const Found& f : files) base::remove_file_below(f.folder, f.parts);
  };
  clear_logs(open_cleanup_folder(a / "logs"), a / "logs");
  if (ours && !pass_over(game.fd(), g / "logs"))
    clear_logs(base::open_folder_at(game.fd(), "logs"), g / "logs");
  StorageInfo info = measure_storage(g, max_cache_mb);
  for (const std::string& sentence : left_alone)
    info.left_alone = info.left_alone ? *info.left_alone + " " + sentence : sentence;
  return info;
}

}  // namespace storage
