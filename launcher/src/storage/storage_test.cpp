#include "launcher/src/storage/storage.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "base/files/files.h"
#include "base/result/result.h"
#include "launcher/src/command/command_call_test_support.h"
#include "launcher/src/gamedir/game_dir.h"
#include "launcher/src/gamedir/game_dir_test_support.h"
#include "launcher/src/gamedir/set_aside.h"
#include "launcher/src/paths/paths.h"
#include "launcher/src/settings_file/settings.h"
#include "launcher/src/storage/commands.h"
#include "testing/hostile.h"
#include "testing/temp_env.h"

namespace {

namespace fs = std::filesystem;
using testkit::Canaries;
using testkit::Hostile;
using testkit::read_text;
using testkit::run_bounded;
using testkit::TempEnv;
using testkit::write_text;

void write_bytes(const fs::path& p, std::size_t n, int age_seconds = 0) {
  write_text(p, std::string(n, 'x'));
  if (age_seconds != 0) {
    fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::seconds(age_seconds));
  }
}

void set_time(const fs::path& p, fs::file_time_type t) { fs::last_write_time(p, t); }

void set_max_cache(std::uint32_t mb) {
  settings_file::Settings s;
  s.max_cache_mb = mb;
  ASSERT_TRUE(settings_file::save_settings_file(s).has_value());
}

std::string launcher_log() { return read_text(paths::app_data_dir() / "logs" / "launcher.log"); }

TEST(Storage, OneDecimalRounding) {
  const std::pair<std::uint64_t, double> cases[] = {{0, 0.0},      {1'572'864, 1.5}, {52'428, 0.0},
                                                    {52'429, 0.1}, {1'048'576, 1.0}, {157'286, 0.1},
                                                    {157'287, 0.2}};
  for (auto [bytes, mb] : cases) EXPECT_EQ(storage::mb_one_decimal(bytes), mb) << bytes;
}

TEST(Storage, DirSizeSkipsLinks) {
  testkit::TempEnv env;
  const fs::path d = env.root() / "d";
  write_bytes(d / "a", 100);
  write_bytes(d / "sub/b", 23);
  write_bytes(env.root() / "big/file", 5000);
  fs::create_directory_symlink(env.root() / "big", d / "linkdir");
  fs::create_symlink(env.root() / "big/file", d / "linkfile");
  EXPECT_EQ(storage::dir_size(d), 123u);
  EXPECT_EQ(storage::dir_size(d / "a"), 100u);
  EXPECT_EQ(storage::dir_size(d / "linkdir"), 0u);
  EXPECT_EQ(storage::dir_size(env.root() / "missing"), 0u);
}

TEST(Storage, MeasureFigures) {
  testkit::TempEnv env;
  const fs::path g = gamedir::resolve_game_dir();
  const fs::path a = paths::app_data_dir();
  write_bytes(g / "mods/m.jar", 1'572'864);
  write_bytes(g / "mods-extra/e.jar", 0);
  write_bytes(g / "resourcepacks/p.zip", 524'288);
  write_bytes(g / "shaderpacks/s.zip", 524'288);
  write_bytes(g / "natives/n.so", 104'858);
  write_bytes(g / "crash-reports/c.txt", 0);
  write_bytes(g / "logs/latest.log", 209'716);
  write_bytes(a / "logs/launcher.log", 0);
  write_bytes(a / "skin-cache/x.png", 52'429);
  write_bytes(g / "assets/a", 1'048'576);
  write_bytes(g / "versions/v", 1'048'576);
  write_bytes(g / "runtime/java", 2'097'152);
  write_bytes(g / "options.txt", 314'573);
  fs::create_directory_symlink(g / "runtime", g / "link-to-runtime");
  set_max_cache(777);

  const auto info = storage::measure_storage(gamedir::resolve_game_dir(),
                                             settings_file::load_settings().max_cache_mb);
  EXPECT_EQ(info.root, a.string());
  EXPECT_EQ(info.game_dir, g.string());
  EXPECT_EQ(info.mods_mb, 1.5);
  EXPECT_EQ(info.packs_mb, 1.0);
  EXPECT_EQ(info.cache_mb, 0.1);
  EXPECT_EQ(info.logs_mb, 0.2);
  EXPECT_EQ(info.skins_mb, 0.1);
  EXPECT_EQ(info.minecraft_mb, 2.0);
  EXPECT_EQ(info.java_mb, 2.0);
  EXPECT_EQ(info.game_mb, 0.3);  // options.txt and the settings-free rest of G
  EXPECT_DOUBLE_EQ(info.total_mb, 2.0 + (1.5 + 0.3 + 1.0 + 0.1 + 0.2 + 0.1) + 2.0);
  EXPECT_EQ(info.max_cache_mb, 777u);
  // natives and the skin: the two protected logs stay
  EXPECT_EQ(info.clearable_mb, 0.2);
}

// The figures count as cache and logs only what clearing may delete, and
// clearing frees what they said: in a game folder the launcher did not make,
// the player's logs, crash reports and natives are the rest of the game
// folder; the protected logs are never clearable.
TEST(Storage, ClearableIsWhatClearingFrees) {
  constexpr std::size_t MB = 1 << 20;
  for (bool made : {true, false}) {
    SCOPED_TRACE(made ? "a folder the launcher made" : "the player's own folder");
    testkit::TempEnv env;
    const fs::path g = made ? gamedir::resolve_game_dir() : env.root() / "eigen";
    const fs::path a = paths::app_data_dir();
    write_bytes(g / "logs/latest.log", 1 * MB);
    write_bytes(g / "logs/2026-01-01.log.gz", 2 * MB);
    write_bytes(g / "crash-reports/c.txt", 1 * MB);
    write_bytes(g / "natives/n.so", 1 * MB);
    write_bytes(a / "logs/launcher.log", 1 * MB);
    write_bytes(a / "logs/oud.log", 1 * MB);
    write_bytes(a / "skin-cache/s.png", 1 * MB);
    const auto before = storage::measure_storage(g, 0);
    EXPECT_EQ(before.cache_mb, made ? 2.0 : 0.0);
    EXPECT_EQ(before.logs_mb, made ? 5.0 : 2.0);
    EXPECT_EQ(before.game_mb, made ? 0.0 : 5.0);
    EXPECT_EQ(before.clearable_mb, made ? 6.0 : 2.0);
    const auto after = storage::clear_cache(gamedir::test_support::checked_game_dir(g), 0);
    ASSERT_TRUE(after) << after.error();
    EXPECT_NEAR(before.total_mb - after->total_mb, before.clearable_mb, 1e-9);
    EXPECT_EQ(after->clearable_mb, 0.0);
  }
}

// Mods the launcher took out of the game are kept in a folder of the game
// folder; the figures say where while it holds anything, and only when it is
// a real folder (a link of that name leads somewhere that is not ours).
TEST(Storage, WhereSetAsideModsAreKeptIsSaid) {
  const std::string sentence_start =
      "Oude mods die niet meer bij de server horen, heeft de launcher uit het spel gehaald en "
      "bewaard in ";
  struct Case {
    const char* name;
    void (*arrange)(const fs::path& aside);
    bool said;
  };
  const Case cases[] = {
      {"none", [](const fs::path&) {}, false},
      {"an empty folder", [](const fs::path& aside) { fs::create_directories(aside); }, false},
      {"a folder with a mod", [](const fs::path& aside) { write_bytes(aside / "old.jar", 10); },
       true},
      {"a link to a folder with a mod",
       [](const fs::path& aside) {
         write_bytes(aside.parent_path().parent_path() / "elders/old.jar", 10);
         fs::create_directories(aside.parent_path());
         fs::create_directory_symlink(aside.parent_path().parent_path() / "elders", aside);
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::TempEnv env;
    const fs::path g = gamedir::resolve_game_dir();
    const fs::path aside = g / gamedir::kSetAsideFolder;
    c.arrange(aside);
    const auto info = storage::measure_storage(g, 1024);
    if (c.said) {
      EXPECT_EQ(info.set_aside,
                sentence_start + aside.string() + ". Gooi ze weg als je ze niet meer nodig hebt.");
    } else {
      EXPECT_EQ(info.set_aside, std::nullopt);
    }
  }
}

TEST(Storage, MissingFoldersGiveZeros) {
  testkit::TempEnv env;
  const auto info = storage::measure_storage(gamedir::resolve_game_dir(),
                                             settings_file::load_settings().max_cache_mb);
  EXPECT_EQ(info.game_mb, 0.0);
  EXPECT_EQ(info.total_mb, 0.0);
  EXPECT_EQ(info.max_cache_mb, 1024u);
}

TEST(Trim, OffAndAtLimitDeleteNothing) {
  testkit::TempEnv env;
  const fs::path g = gamedir::resolve_game_dir();
  write_bytes(g / "natives/a", 1'048'576, 100);
  set_max_cache(0);
  storage::trim_cache(settings_file::load_settings());
  EXPECT_TRUE(fs::exists(g / "natives/a"));
  set_max_cache(1);  // exactly at the limit
  storage::trim_cache(settings_file::load_settings());
  EXPECT_TRUE(fs::exists(g / "natives/a"));
  EXPECT_EQ(launcher_log(), "");
}

TEST(Trim, OldestFirstProtectedLogsStayAndLine) {
  testkit::TempEnv env;
  const fs::path g = gamedir::resolve_game_dir();
  const fs::path a = paths::app_data_dir();
  write_bytes(g / "natives/old", 600'000, 300);
  write_bytes(a / "skin-cache/sub/older", 600'000, 400);
  write_bytes(g / "logs/newest.log", 600'000, 10);
  write_bytes(g / "logs/deep/latest.log", 5'000'000, 1000);  // protected, not counted
  write_bytes(a / "skin-cache/LATEST.LOG", 100, 1);          // ordinary file
  fs::create_symlink(g / "natives/old", g / "crash-reports-link");
  fs::create_directories(g / "crash-reports");
  fs::create_symlink(g / "natives/old", g / "crash-reports/link");  // a link is a file of its own
  set_max_cache(1);
  storage::trim_cache(settings_file::load_settings());
  EXPECT_FALSE(fs::exists(a / "skin-cache/sub/older"));
  EXPECT_FALSE(fs::exists(g / "natives/old"));
  EXPECT_TRUE(fs::exists(g / "logs/newest.log"));
  EXPECT_TRUE(fs::exists(g / "logs/deep/latest.log"));
  EXPECT_TRUE(fs::exists(a / "skin-cache/LATEST.LOG"));
  const std::string log = launcher_log();
  EXPECT_TRUE(log.ends_with("] cache opgeruimd tot 1 MB\n")) << log;
  EXPECT_EQ(log.find('\n'), log.size() - 1);
}

TEST(Trim, EqualTimesFollowFolderOrder) {
  testkit::TempEnv env;
  const fs::path g = gamedir::resolve_game_dir();
  const fs::path a = paths::app_data_dir();
  write_bytes(a / "skin-cache/s", 700'000);
  write_bytes(g / "natives/n", 700'000);
  const auto t = fs::file_time_type::clock::now() - std::chrono::hours(1);
  set_time(a / "skin-cache/s", t);
  set_time(g / "natives/n", t);
  set_max_cache(1);
  storage::trim_cache(settings_file::load_settings());
  EXPECT_FALSE(fs::exists(g / "natives/n"));
  EXPECT_TRUE(fs::exists(a / "skin-cache/s"));
}

TEST(ClearCache, RemovesRegenerableKeepsProtectedLogs) {
  testkit::TempEnv env;
  const fs::path g = gamedir::resolve_game_dir();
  const fs::path a = paths::app_data_dir();
  write_bytes(env.root() / "outside/keep", 10);
  write_bytes(g / "natives/n", 100'000);
  fs::create_directory_symlink(env.root() / "outside", g / "natives/link");
  write_bytes(g / "crash-reports/c", 10);
  write_bytes(a / "skin-cache/s.png", 10);
  write_bytes(a / "logs/launcher.log", 104'858);
  write_bytes(a / "logs/old.log", 10);
  write_bytes(g / "logs/latest.log", 10);
  write_bytes(g / "logs/2024-01-01.log.gz", 10);
  write_bytes(g / "logs/sub/x", 10);
  const auto reply =
      storage::clear_cache(gamedir::test_support::checked_game_dir(gamedir::resolve_game_dir()),
                           settings_file::load_settings().max_cache_mb);
  EXPECT_FALSE(fs::exists(g / "natives"));
  EXPECT_FALSE(fs::exists(g / "crash-reports"));
  EXPECT_FALSE(fs::exists(a / "skin-cache"));
  EXPECT_TRUE(fs::exists(env.root() / "outside/keep"));  // the link was removed, not followed
  EXPECT_TRUE(fs::exists(a / "logs/launcher.log"));
  EXPECT_FALSE(fs::exists(a / "logs/old.log"));
  EXPECT_TRUE(fs::exists(g / "logs/latest.log"));
  EXPECT_FALSE(fs::exists(g / "logs/2024-01-01.log.gz"));
  EXPECT_TRUE(fs::is_directory(g / "logs/sub"));
  EXPECT_FALSE(fs::exists(g / "logs/sub/x"));
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(reply->cache_mb, 0.0);
  EXPECT_EQ(reply->skins_mb, 0.0);
  EXPECT_EQ(reply->logs_mb, 0.1);
}

// A game folder the player pointed the launcher at holds their own logs,
// crash reports and natives: neither clearing nor trimming deletes one there,
// while the data folder's cache goes as usual. A game folder that may not be
// one at all is refused by clear_cache, and nothing anywhere is deleted.
TEST(ClearCache, OnlyInAGameFolderTheLauncherMade) {
  for (bool clear : {true, false}) {
    SCOPED_TRACE(clear ? "clear_cache" : "trim");
    testkit::TempEnv env;
    const fs::path g = env.root() / "eigen";
    const fs::path a = paths::app_data_dir();
    settings_file::Settings s;
    s.client_dir = g.string();
    s.max_cache_mb = 1;
    ASSERT_TRUE(settings_file::save_settings_file(s));
    const std::vector<fs::path> theirs = {g / "logs/eigen.log", g / "crash-reports/c.txt",
                                          g / "natives/n.so"};
    for (const fs::path& f : theirs) write_bytes(f, 600'000, 7200);
    write_bytes(a / "skin-cache/s.png", 1'200'000, 3600);
    if (clear) {
      auto reply = storage::clear_cache(gamedir::test_support::checked_game_dir(g), s.max_cache_mb);
      ASSERT_TRUE(reply) << reply.error();
      // The player is told, and what to do.
      EXPECT_EQ(reply->left_alone,
                "In " + g.string() +
                    " heeft de launcher niets opgeruimd: die map heeft de launcher niet zelf "
                    "gemaakt, dus de logs, crashrapporten en natives daarin kunnen van jou zijn. "
                    "Ruim ze zelf op als je ze niet meer nodig hebt.");
    } else {
      storage::trim_cache(s);
    }
    for (const fs::path& f : theirs) EXPECT_TRUE(fs::exists(f)) << f;
    EXPECT_FALSE(fs::exists(a / "skin-cache/s.png"));
    EXPECT_THAT(launcher_log(),
                ::testing::HasSubstr("] opruimen overgeslagen: " + g.string() +
                                     " is geen ZELK-map die de launcher zelf heeft gemaakt\n"));
  }
  testkit::TempEnv env;
  const fs::path a = paths::app_data_dir();
  write_bytes(env.home() / "logs/eigen.log", 10);
  write_bytes(a / "skin-cache/s.png", 10);
  command::test_support::CommandBench bench({storage::commands()});
  bench.shared->resolve_game_dir = [&env] { return env.home() / "weg/.."; };
  auto refused = bench.call("clear_cache");
  ASSERT_FALSE(refused.ok);
  EXPECT_EQ(refused.kind, base::ErrorKind::no_access);
  EXPECT_TRUE(fs::exists(env.home() / "logs/eigen.log"));
  EXPECT_TRUE(fs::exists(a / "skin-cache/s.png"));
}

TEST(CopyDir, MergesAndOverwrites) {
  testkit::TempEnv env;
  const fs::path src = env.root() / "src";
  const fs::path dst = env.root() / "dst";
  write_text(src / "a.txt", "new");
  write_text(src / "sub/deeper/b.txt", "b");
  write_text(src / "private.txt", "mine only");
  fs::permissions(src / "private.txt", fs::perms::owner_read | fs::perms::owner_write);
  write_text(dst / "a.txt", "old");
  write_text(dst / "own.txt", "mine");
  ASSERT_TRUE(storage::copy_dir_recursive(src, dst).has_value());
  EXPECT_EQ(read_text(dst / "a.txt"), "new");
  EXPECT_EQ(read_text(dst / "own.txt"), "mine");
  EXPECT_EQ(read_text(dst / "sub/deeper/b.txt"), "b");
  EXPECT_EQ(fs::status(dst / "private.txt").permissions(),
            fs::perms::owner_read | fs::perms::owner_write);
}

// A game folder holding links, a FIFO or a socket still copies (to another
// disk, say): links are made again as links and never followed, FIFOs and
// sockets are left out with a log line, and nothing outside is read or
// changed.
TEST(CopyDir, LinksStayLinksFifosAndSocketsAreLeftOut) {
  testkit::TempEnv env;
  const Canaries canaries(env.root() / "outside", 10);
  const fs::path src = env.root() / "src";
  const fs::path dst = env.root() / "dst";
  write_text(src / "saves/w/level.dat", "world");
  for (Hostile kind : testkit::kEveryHostile)
    testkit::make_hostile(src / "saves" / testkit::name_of(kind), kind, canaries);
  fs::create_symlink("w/level.dat", src / "saves/relative-link");
  const fs::path socket_path = src / "saves/sock";
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  ASSERT_LT(socket_path.string().size(), sizeof addr.sun_path);
  std::strcpy(addr.sun_path, socket_path.c_str());
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // An existing link where a file of the source goes is replaced, not
  // written through.
  fs::create_directories(dst);
  write_text(src / "canary-1.jar", "a file of the game folder");
  fs::create_symlink(canaries.folder() / "canary-1.jar", dst / "canary-1.jar");

  base::Result<void> copied;
  run_bounded([&] { copied = storage::copy_dir_recursive(src, dst); });
  ::close(sock);
  ASSERT_TRUE(copied) << copied.error();
  EXPECT_TRUE(canaries.untouched());
  EXPECT_EQ(read_text(dst / "saves/w/level.dat"), "world");
  EXPECT_EQ(read_text(dst / "canary-1.jar"), "a file of the game folder");
  EXPECT_FALSE(fs::is_symlink(dst / "canary-1.jar"));
  for (const char* link :
       {"link to a folder outside", "dangling link", "link to /dev/zero", "relative-link"}) {
    SCOPED_TRACE(link);
    ASSERT_TRUE(fs::is_symlink(dst / "saves" / link));
    EXPECT_EQ(fs::read_symlink(dst / "saves" / link), fs::read_symlink(src / "saves" / link));
  }
  EXPECT_FALSE(fs::exists(fs::symlink_status(dst / "saves/FIFO")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(dst / "saves/sock")));
  const std::string log = launcher_log();
  EXPECT_THAT(log, ::testing::HasSubstr("niet gekopieerd (pijp of socket): " +
                                        (src / "saves/FIFO").string() + "\n"));
  EXPECT_THAT(log, ::testing::HasSubstr("niet gekopieerd (pijp of socket): " +
                                        (src / "saves/sock").string() + "\n"));
}

// A copy that still fails names the entry it failed on.
TEST(CopyDir, FailureNamesTheEntry) {
  testkit::TempEnv env;
  const fs::path src = env.root() / "src";
  const fs::path dst = env.root() / "dst";
  write_text(src / "a/b.txt", "b");
  fs::create_directories(dst / "a/b.txt");  // a folder where the file goes
  auto r = storage::copy_dir_recursive(src, dst);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), (src / "a/b.txt").string() + ": is een map (os error 21)");
  if (::geteuid() == 0) {
    // A device file is neither read nor made again.
    fs::remove_all(dst);
    fs::remove_all(src / "a");
    ASSERT_EQ(::mknod((src / "zero").c_str(), S_IFCHR | 0600, makedev(1, 5)), 0);
    r = storage::copy_dir_recursive(src, dst);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(),
              (src / "zero").string() + ": apparaatbestand, kan niet gekopieerd worden");
  }
}

// A copy taken back removes what it made and nothing else: a file that the
// player's own program put into a copied folder meanwhile stays, with that
// folder; a name the copy finds taken is never replaced.
TEST(CopyDir, TakenBackRemovesOnlyWhatTheCopyMade) {
  TempEnv env;
  const fs::path src = env.root() / "src";
  const fs::path dst = env.root() / "dst";
  write_text(src / "saves/wereld/level.dat", "wereld");
  write_text(src / "options.txt", "fov:1");
  fs::create_directory_symlink("saves", src / "link");
  fs::create_directories(dst);
  const base::UniqueFd into = base::open_folder_following_links(dst);
  storage::CopyMade made;
  ASSERT_TRUE(storage::copy_dir_into_new(src, into.get(), made));
  EXPECT_EQ(read_text(dst / "saves/wereld/level.dat"), "wereld");
  write_text(dst / "saves/eigen.txt", "van de speler");
  write_text(dst / "eigen/brief.txt", "van de speler");
  storage::take_back(into.get(), made);
  EXPECT_EQ(read_text(dst / "saves/eigen.txt"), "van de speler");
  EXPECT_EQ(read_text(dst / "eigen/brief.txt"), "van de speler");
  for (const char* gone : {"saves/wereld", "options.txt", "link"})
    EXPECT_FALSE(fs::exists(fs::symlink_status(dst / gone))) << gone;

  // A name already taken ends the copy; what stood there stays.
  storage::CopyMade again;
  write_text(dst / "options.txt", "van de speler");
  const auto copied = storage::copy_dir_into_new(src, into.get(), again);
  ASSERT_FALSE(copied);
  storage::take_back(into.get(), again);
  EXPECT_EQ(read_text(dst / "options.txt"), "van de speler");
  EXPECT_EQ(read_text(dst / "saves/eigen.txt"), "van de speler");
  EXPECT_FALSE(fs::exists(dst / "saves/wereld"));
}

// Every cache and log folder, and a folder inside one, as a hostile entry
// beside canary files outside (old and large, so a trim by age would take
// them first): neither the trim nor clear_cache touches anything through it,
// a top-level one stays in place with one log line, and the clean-ups still
// do their work elsewhere.
TEST(CleanUps, NeverGoThroughHostileEntries) {
  struct Place {
    bool data_folder;
    const char* path;
  };
  const Place places[] = {{false, "logs"},          {false, "crash-reports"}, {false, "natives"},
                          {true, "logs"},           {true, "skin-cache"},     {false, "logs/sub"},
                          {false, "natives/inner"}, {true, "logs/inner"}};
  for (Hostile kind : testkit::kEveryHostile) {
    for (const Place& place : places) {
      for (bool clear : {false, true}) {
        testkit::TempEnv env;
        const fs::path g = gamedir::resolve_game_dir();
        const fs::path a = paths::app_data_dir();
        const fs::path at = (place.data_folder ? a : g) / place.path;
        const bool top = std::string_view(place.path).find('/') == std::string_view::npos;
        SCOPED_TRACE(testkit::name_of(kind) + " at " + at.string() +
                     (clear ? ", clear_cache" : ", trim"));
        const Canaries canaries(env.root() / "outside");
        testkit::make_hostile(at, kind, canaries);
        // A real cache file elsewhere, newer than the canaries.
        const fs::path real =
            g / (place.path == std::string_view("crash-reports") && !place.data_folder
                     ? "natives/real.so"
                     : "crash-reports/real.txt");
        write_bytes(real, 1'500'000, 3600);
        set_max_cache(1);

        run_bounded([&] {
          if (clear)
            (void)storage::clear_cache(
                gamedir::test_support::checked_game_dir(gamedir::resolve_game_dir()),
                settings_file::load_settings().max_cache_mb);
          else
            storage::trim_cache(settings_file::load_settings());
        });
        // The launcher log itself lives in the data folder's `logs`: with
        // that folder a link, the log line lands beyond it (written by the
        // log, not by a clean-up).
        const bool log_folder = place.data_folder && place.path == std::string_view("logs");
        if (log_folder) fs::remove(canaries.folder() / "launcher.log");
        EXPECT_TRUE(canaries.untouched());
        EXPECT_FALSE(fs::exists(real));
        if (top) {
          EXPECT_TRUE(testkit::hostile_intact(at, kind, canaries));
        }
        if (top && !log_folder) {
          EXPECT_THAT(launcher_log(), ::testing::HasSubstr("] opruimen overgeslagen: " +
                                                           at.string() + " is geen gewone map\n"));
        }
      }
    }
  }
}

TEST(CopyDir, MissingSourceFailsAfterTargetCreated) {
  testkit::TempEnv env;
  auto r = storage::copy_dir_recursive(env.root() / "nope", env.root() / "made/here");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text(), "bestand of map niet gevonden (os error 2)");
  EXPECT_TRUE(fs::is_directory(env.root() / "made/here"));
  // A file where the target folder should be is the first error.
  write_text(env.root() / "file", "x");
  write_text(env.root() / "src2/a", "x");
  EXPECT_FALSE(
      storage::copy_dir_recursive(env.root() / "src2", env.root() / "file/sub").has_value());
}

// What the page receives, byte for byte.
TEST(StorageCommands, RepliesAsThePageReadsThem) {
  testkit::TempEnv env;
  const fs::path g = gamedir::resolve_game_dir();
  write_bytes(g / "mods/m.jar", 1'572'864);
  write_bytes(g / "natives/n.so", 104'858);
  set_max_cache(777);
  command::test_support::CommandBench bench({storage::commands()});
  bench.shared->resolve_game_dir = [] { return gamedir::resolve_game_dir(); };

  const std::string head =
      R"({"root":")" + paths::app_data_dir().string() + R"(","gameDir":")" + g.string() + R"(",)";
  auto got = bench.call("storage_info");
  EXPECT_TRUE(got.ok);
  EXPECT_EQ(
      got.text,
      head +
          R"("gameMb":0.0,"modsMb":1.5,"packsMb":0.0,"cacheMb":0.1,)"
          R"("logsMb":0.0,"skinsMb":0.0,"minecraftMb":0.0,"javaMb":0.0,)"
          R"("totalMb":1.6,"maxCacheMb":777,"leftAlone":null,"setAside":null,"clearableMb":0.1})");
  got = bench.call("clear_cache");
  EXPECT_TRUE(got.ok);
  EXPECT_EQ(
      got.text,
      head +
          R"("gameMb":0.0,"modsMb":1.5,"packsMb":0.0,"cacheMb":0.0,)"
          R"("logsMb":0.0,"skinsMb":0.0,"minecraftMb":0.0,"javaMb":0.0,)"
          R"("totalMb":1.5,"maxCacheMb":777,"leftAlone":null,"setAside":null,"clearableMb":0.0})");
}

}  // namespace
