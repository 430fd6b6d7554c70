/*
 * Runs the gallery functions against real files in a temporary game folder, most of it through one
 * fixture that holds the folders and writes files with chosen times. The first tests cover
 * listing, finding the clips folder, checking paths, previews and deleting. The middle ones plant
 * links, FIFOs and devices, or swap entries during calls, then check that files outside the
 * gallery are untouched. The last two go through a recording opener and through the command table.
 * The folders are worked out once per fixture, so a test that changes what they depend on has to
 * work them out again before it goes on.
 */
#include "launcher/src/gallery/gallery.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include "base/crypto/crypto.h"
#include "launcher/src/auth/test_store.h"
#include "launcher/src/command/command_call_test_support.h"
#include "launcher/src/gallery/commands.h"
#include "launcher/src/gallery/hostile_test_support.h"
#include "launcher/src/gamedir/game_dir_test_support.h"
#include "testing/fake_clock.h"
#include "testing/recording_opener.h"
#include "testing/temp_env.h"

namespace {

namespace fs = std::filesystem;
using gallery::test_support::Canaries;
using gallery::test_support::FifoRelease;
using testkit::write_text;

// The error text of a reply; a reply that succeeded shows as such.
template <class R>
std::string error_of(const base::Result<R>& r) {
  // Success becomes a fixed text, so one comparison covers both outcomes: a test can expect an
  // error text, or expect "(gelukt)", without first asserting which of the two it got.
  return r ? "(gelukt)" : r.error().text();
}

// The members are initialised in the order they are declared, and each uses the one before: the
// game path needs the temporary root, and the folders need the game path. Keep that order.
struct Gallery : ::testing::Test {
  testkit::TempEnv env;
  // The space in the name means every path and file address in these tests has to cope with one.
  fs::path game = env.root() / "spel map";
  gallery::Folders folders =
      gallery::gallery_folders(gamedir::test_support::checked_game_dir(game));

  // Uses the folders as they are at the time of the call, so after set_property a new file lands
  // in the new place.
  fs::path shot(const std::string& name, const std::string& body = "img", long seconds = 1000) {
    return put(folders.screenshots / name, body, seconds);
  }
  fs::path clip(const std::string& name, const std::string& body = "vid", long seconds = 1000) {
    return put(folders.clips / name, body, seconds);
  }
  // The time is set after the write, because writing would set it to now. Times are in seconds
  // here, while the gallery lists milliseconds: 3000 becomes 3000000.
  static fs::path put(const fs::path& p, const std::string& body, long seconds) {
    write_text(p, body);
    struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    EXPECT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
    return p;
  }
  // The folders hold paths derived from the property when they were made, so they are made again
  // after each change; otherwise the test would go on with the old clips folder.
  void set_property(const std::string& line) {
    write_text(game / "config/tavenmoor-general.properties", line + "\n");
    folders = gallery::gallery_folders(gamedir::test_support::checked_game_dir(game));
  }
  // Keeps the order of the list, so a comparison checks sorting as well as content.
  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (const auto& item : gallery::gallery_list(folders)) out.push_back(item.name);
    return out;
  }
};

// Each file gets its own time, except the pair at 2000, so the expected order has one answer and
// the pair shows how a tie is settled.
TEST_F(Gallery, ListFiltersByNameAndSortsNewestFirstStably) {
  EXPECT_TRUE(gallery::gallery_list(folders).empty());  // no folders at all

  shot("Shot.PNG", "12345", 3000);
  shot("same-time.jpg", "x", 2000);
  clip("same-time.mp4", "y", 2000);
  clip("clip.AVI", "v", 4000);
  shot("photo.jpeg");
  clip("clip.webm");
  clip("clip.mkv");
  shot("old.png", "o", -100);  // before 1970
  fs::create_directories(folders.clips / "folder.mp4");
  // Making the folder stamped it with the current time, which would put it first. At 500 it sorts
  // after the pair at 2000 and before old.png.
  struct timespec old[2] = {{500, 0}, {500, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (folders.clips / "folder.mp4").c_str(), old, 0), 0);
  put(folders.clips / ("bad\xff"
                       ".png"),
      "z", 5000);  // not UTF-8: not offered
  // The thumbnail's name keeps the clip's full name and case, so "clip.AVI" is looked up as
  // "clip.AVI.png".
  put(folders.previews / "clip.AVI.png", "t", 1);

  auto list = gallery::gallery_list(folders);
  std::vector<std::string> got;
  for (const auto& i : list) got.push_back(i.name);
  // The sixth entry is folder.mp4: the list goes by name, so a folder with a gallery extension
  // counts too, although check_gallery_path refuses one. The .jpeg, .webm and .mkv files and the
  // name that is not UTF-8 are left out.
  ASSERT_EQ(got.size(), 6u);
  EXPECT_EQ(got[0], "clip.AVI");
  EXPECT_EQ(got[1], "Shot.PNG");
  EXPECT_EQ(got[2], "same-time.jpg");  // screenshots before clips at equal times
  EXPECT_EQ(got[3], "same-time.mp4");
  EXPECT_EQ(got.back(), "old.png");

  // Pins the field names, their order and the units the page receives. The size 5 is the length of
  // "12345", and thumb is true without a stored thumbnail because an image can serve as its own
  // preview.
  EXPECT_EQ(base::json::encode(list[1], gallery::GalleryItem::table()).dump(),
            "{\"path\":\"" + (folders.screenshots / "Shot.PNG").string() +
                "\",\"name\":\"Shot.PNG\",\"video\":false,\"size\":5,"
                "\"modified\":3000000,\"thumb\":true}");
  EXPECT_TRUE(list[0].video);
  EXPECT_TRUE(list[0].thumb);   // its thumbnail exists
  EXPECT_FALSE(list[3].thumb);  // a clip without one
  // The time of -100 seconds is held at 0. Carried over into the unsigned field it would wrap to a
  // huge number and look like the newest file.
  EXPECT_EQ(list.back().modified, 0u);
  for (const auto& i : list) {
    if (i.name == "folder.mp4") {
      EXPECT_EQ(i.size, 0u);
    }
  }
}

// Goes through the three forms of the value: an absolute path replaces the game folder, an empty
// one means the game folder itself, and a relative one is joined to it.
TEST_F(Gallery, ClipsFolderFollowsTheGeneralProperties) {
  set_property("clips.folder=" + (env.root() / "elders").string());
  EXPECT_EQ(folders.clips, env.root() / "elders");
  EXPECT_EQ(folders.previews, env.root() / "elders/.thumbs");

  set_property("clips.folder=");
  EXPECT_EQ(folders.clips, game);
  put(game / "in-game-folder.png", "p", 10);
  // The game folder also holds "config" by now, which has no gallery extension and so stays out of
  // the list.
  EXPECT_EQ(names(), std::vector<std::string>{"in-game-folder.png"});
  EXPECT_TRUE(gallery::check_gallery_path(folders, (game / "in-game-folder.png").string()));

  set_property("clips.folder=mijn clips");
  EXPECT_EQ(folders.clips, game / "mijn clips");
}

TEST_F(Gallery, PathCheckAdmitsOnlyGalleryFiles) {
  auto good_shot = shot("a.png");
  auto good_clip = clip("b.mp4");
  // Has a gallery extension on purpose, so a refusal can only come from where it lies, not from
  // its name.
  write_text(env.root() / "geheim.png", "secret");
  write_text(folders.screenshots / "notes.txt", "t");
  write_text(folders.screenshots / "sub/c.png", "c");
  // The preview folder lies inside the clips folder, but a file in it has ".thumbs" as its parent,
  // so it is refused like any other file in a subfolder.
  write_text(folders.previews / "b.mp4.png", "thumb");
  fs::create_directories(folders.screenshots / "map.png");
  fs::create_symlink(env.root() / "geheim.png", folders.screenshots / "link-out.png");
  fs::create_symlink(good_shot, folders.clips / "link-in.png");

  // One path and the error it must give, so a new rule of the check needs only a new row.
  struct Case {
    fs::path path;
    std::string want;  // empty: passes
  };
  // The two errors are kept apart: an entry that exists but is not allowed is "outside", while a
  // missing name in a gallery folder, or an empty path, is "gone".
  const std::string outside(gallery::kNotInGalleryText), gone(gallery::kGoneText);
  std::vector<Case> cases = {
      {good_shot, ""},
      {good_clip, ""},
      {folders.screenshots / "sub/../a.png", ""},
      {folders.clips / "link-in.png", outside},  // a link, even to a gallery file
      {env.root() / "geheim.png", outside},
      {folders.screenshots / "../../geheim.png", outside},
      {folders.screenshots / "link-out.png", outside},
      {folders.screenshots / "notes.txt", outside},
      {folders.screenshots / "sub/c.png", outside},
      {folders.previews / "b.mp4.png", outside},
      {folders.screenshots / "map.png", outside},
      {folders.screenshots / "weg.png", gone},
      {"", gone},
  };
  for (const auto& c : cases) {
    auto r = gallery::check_gallery_path(folders, c.path.string());
    if (c.want.empty()) {
      EXPECT_TRUE(r) << c.path << ": " << (r ? "" : r.error().text());
    } else {
      ASSERT_FALSE(r) << c.path;
      EXPECT_EQ(r.error().text(), c.want) << c.path;
    }
  }
}

TEST_F(Gallery, ThumbsAndFrames) {
  auto jpg = shot("a.JPG", "jpeg-bytes");
  auto video = clip("v.mp4");
  // Without a stored thumbnail the image itself is sent, with its type taken from the extension in
  // any case: ".JPG" gives image/jpeg.
  EXPECT_EQ(*gallery::gallery_thumb(folders, jpg.string()),
            "data:image/jpeg;base64," + crypto::base64_encode("jpeg-bytes"));
  // Once a stored thumbnail exists it goes before the image, and the type changes to PNG with it.
  write_text(folders.previews / "a.JPG.png", "png-thumb");
  EXPECT_EQ(*gallery::gallery_thumb(folders, jpg.string()),
            "data:image/png;base64," + crypto::base64_encode("png-thumb"));
  // A video cannot stand in for its own preview, so without a thumbnail this is an error rather
  // than the clip's bytes.
  auto none = gallery::gallery_thumb(folders, video.string());
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text(), gallery::kNoPreviewText);

  EXPECT_TRUE(gallery::gallery_frames(folders, video.string())->empty());
  // Frames are read from p0 upwards until one is missing. With 0, 1 and 3 present, reading stops
  // at 2, so the answer holds two frames and p3 is not reached.
  for (int i : {0, 1, 3}) write_text(folders.previews / ("v.p" + std::to_string(i) + ".png"), "f");
  EXPECT_EQ(gallery::gallery_frames(folders, video.string())->size(), 2u);  // a gap ends the list
  // Writes nine frames, p0 to p8. The answer stops at eight, so p8 is left out.
  for (int i = 0; i <= 8; ++i)
    write_text(folders.previews / ("v.p" + std::to_string(i) + ".png"), "f");
  EXPECT_EQ(gallery::gallery_frames(folders, video.string())->size(), 8u);
}

TEST_F(Gallery, DeleteTakesOnlyItsOwnPreviews) {
  auto image = shot("x.png");
  auto video = clip("x.mp4");
  auto other = clip("x.avi");
  write_text(folders.previews / "x.png.png", "t");
  write_text(folders.previews / "x.mp4.png", "t");
  for (int i = 0; i < 8; ++i)
    write_text(folders.previews / ("x.p" + std::to_string(i) + ".png"), "f");

  ASSERT_TRUE(gallery::gallery_delete(folders, image.string()));
  EXPECT_FALSE(fs::exists(image));
  EXPECT_FALSE(fs::exists(folders.previews / "x.png.png"));
  EXPECT_TRUE(fs::exists(folders.previews / "x.p0.png"));  // the clip's frames stay

  ASSERT_TRUE(gallery::gallery_delete(folders, video.string()));
  EXPECT_FALSE(fs::exists(folders.previews / "x.mp4.png"));
  EXPECT_TRUE(fs::exists(folders.previews / "x.p0.png"));  // x.avi shares the stem

  // No other video named "x" is left now, so this delete takes the frames along.
  ASSERT_TRUE(gallery::gallery_delete(folders, other.string()));
  for (int i = 0; i < 8; ++i)
    EXPECT_FALSE(fs::exists(folders.previews / ("x.p" + std::to_string(i) + ".png")));

  auto again = gallery::gallery_delete(folders, other.string());
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().text(), gallery::kGoneText);
}

// Links (to the player's files, dangling, to a folder, to an endless
// device) and FIFOs in either gallery folder or among the previews: no
// command reads, opens, removes or waits on what they lead to.
TEST_F(Gallery, HostileEntriesAreNeverFollowed) {
  // Stands in for the player's own files, outside the game folder. The check at the end of the
  // test fails if a call changed them.
  Canaries canaries(env.root() / "buiten");
  std::vector<fs::path> fifos;
  for (const fs::path& folder : {folders.screenshots, folders.clips}) {
    for (const fs::path& fifo : gallery::test_support::plant_hostile(folder, canaries)) {
      fifos.push_back(fifo);
    }
  }
  auto foto = shot("foto.png", "echte foto");
  auto film = clip("film.mp4");
  // Neither a link nor a FIFO creates its parent folder, so the preview folder has to exist first.
  fs::create_directories(folders.previews);
  fs::create_symlink(canaries.folder / "geheim.png", folders.previews / "foto.png.png");
  // This device has no end, so a read that followed the link without a limit would not finish.
  fs::create_symlink("/dev/zero", folders.previews / "foto.p0.png");
  fs::create_symlink("/dev/zero", folders.previews / "film.mp4.png");
  // Opening a FIFO for reading normally waits for a writer, so a call that opened it plainly would
  // hang here.
  ASSERT_EQ(::mkfifo((folders.previews / "film.p0.png").c_str(), 0600), 0);
  fifos.push_back(folders.previews / "film.p0.png");
  testkit::RecordingOpener opener;
  // Made after the last FIFO is added, since it is given the whole list.
  FifoRelease release(fifos);

  for (const fs::path& folder : {folders.screenshots, folders.clips}) {
    for (const std::string& name : gallery::test_support::kHostileNames) {
      SCOPED_TRACE((folder / name).string());
      const std::string path = (folder / name).string();
      EXPECT_FALSE(gallery::gallery_thumb(folders, path));
      EXPECT_FALSE(gallery::gallery_frames(folders, path));
      EXPECT_FALSE(gallery::gallery_open(folders, path));
      EXPECT_FALSE(gallery::gallery_delete(folders, path));
      // Looks at the entry itself rather than its target, so a dangling link still counts as
      // present.
      EXPECT_TRUE(fs::exists(fs::symlink_status(path)));
    }
  }
  EXPECT_TRUE(opener.opened().empty());

  // A preview that is not a regular file is no preview.
  EXPECT_EQ(*gallery::gallery_thumb(folders, foto.string()),
            "data:image/png;base64," + crypto::base64_encode("echte foto"));
  EXPECT_EQ(error_of(gallery::gallery_thumb(folders, film.string())), gallery::kNoPreviewText);
  EXPECT_TRUE(gallery::gallery_frames(folders, foto.string())->empty());
  EXPECT_TRUE(gallery::gallery_frames(folders, film.string())->empty());
  for (const auto& item : gallery::gallery_list(folders)) {
    if (item.name == "film.mp4") {
      EXPECT_FALSE(item.thumb);
    }
  }
  // Deleting the files leaves the previews that are not files.
  ASSERT_TRUE(gallery::gallery_delete(folders, foto.string()));
  ASSERT_TRUE(gallery::gallery_delete(folders, film.string()));
  // The same four names planted above: deleting the files they belong to must not remove them, as
  // they are not regular files.
  for (const char* name : {"foto.png.png", "foto.p0.png", "film.mp4.png", "film.p0.png"}) {
    EXPECT_TRUE(fs::exists(fs::symlink_status(folders.previews / name))) << name;
  }

  // True would mean a call got stuck on a FIFO and had to be let go.
  EXPECT_FALSE(release.needed());
  canaries.expect_unchanged();
}

// A gallery folder, or the preview folder, that is a link is not walked.
TEST_F(Gallery, LinkedGalleryFoldersAreNotWalked) {
  Canaries canaries(env.root() / "buiten");
  fs::create_directories(game);
  // The folders were worked out before these links existed and are not made again here, unlike in
  // the test of the player's own linked folder below.
  fs::create_directory_symlink(canaries.folder, folders.screenshots);
  fs::create_directory_symlink(canaries.folder, folders.clips);
  EXPECT_TRUE(gallery::gallery_list(folders).empty());
  for (const fs::path& folder : {folders.screenshots, folders.clips}) {
    const std::string path = (folder / "x.png").string();
    EXPECT_EQ(error_of(gallery::gallery_thumb(folders, path)), gallery::kNotInGalleryText);
    EXPECT_FALSE(gallery::gallery_delete(folders, path));
  }

  // Removes the link, not the folder it leads to, so that clip() can make a real clips folder in
  // its place.
  fs::remove(folders.clips);
  auto film = clip("film.mp4");
  fs::create_directory_symlink(canaries.folder, folders.previews);
  EXPECT_EQ(error_of(gallery::gallery_thumb(folders, film.string())), gallery::kNoPreviewText);
  // Screenshots is still a link and is not walked, so the clip is the only item and index 0 is
  // safe to name it.
  EXPECT_FALSE(gallery::gallery_list(folders)[0].thumb);
  ASSERT_TRUE(gallery::gallery_delete(folders, film.string()));
  canaries.expect_unchanged();
}

// The player's own link at screenshots, to where they keep their pictures,
// is their screenshots folder: judged where it leads, as a linked mods
// folder is, then listed, shown, opened and deleted from. Where every user
// may write, it is not walked, and showing it says why.
TEST_F(Gallery, ThePlayersLinkedScreenshotsFolderIsJudgedWhereItLeads) {
  testkit::RecordingOpener opener;
  const fs::path pictures = env.home() / "Afbeeldingen/mc";
  put(pictures / "zon.png", "zon", 2000);
  put(pictures / "maan.png", "maan", 1000);
  fs::create_directories(game);
  fs::create_directory_symlink(pictures, folders.screenshots);
  // Made again now that the link is there, so the link is judged as part of checking the game
  // folder.
  folders = gallery::gallery_folders(gamedir::test_support::checked_game_dir(game));
  const std::string zon = (folders.screenshots / "zon.png").string();
  const std::string maan = (folders.screenshots / "maan.png").string();
  EXPECT_EQ(names(), (std::vector<std::string>{"zon.png", "maan.png"}));
  // The list names files by way of the link, not by where it leads, so the path can go straight
  // back into the other calls.
  EXPECT_EQ(gallery::gallery_list(folders)[0].path, zon);
  EXPECT_EQ(error_of(gallery::gallery_thumb(folders, zon)), "(gelukt)");
  ASSERT_TRUE(gallery::gallery_open(folders, zon));
  ASSERT_TRUE(gallery::gallery_reveal(folders, "screenshots"));
  ASSERT_TRUE(gallery::gallery_delete(folders, zon));
  EXPECT_FALSE(fs::exists(pictures / "zon.png"));
  EXPECT_TRUE(fs::is_symlink(folders.screenshots));

  // Gives everyone write access. The folders are then made again, because the judgement of the
  // link was made with the earlier ones.
  fs::permissions(pictures, fs::perms::all);
  folders = gallery::gallery_folders(gamedir::test_support::checked_game_dir(game));
  EXPECT_TRUE(names().empty());
  EXPECT_EQ(error_of(gallery::gallery_thumb(folders, maan)), gallery::kNotInGalleryText);
  EXPECT_EQ(error_of(gallery::gallery_delete(folders, maan)), gallery::kNotInGalleryText);
  const auto refused = gallery::gallery_reveal(folders, "screenshots");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), gamedir::link_refusal(gamedir::FolderProblem::shared,
                                                   folders.screenshots, fs::canonical(pictures)));
  EXPECT_EQ(testkit::read_text(pictures / "maan.png"), "maan");
  // Opening a file hands over its resolved path, while revealing the folder hands over the link's
  // own. The refused reveal added nothing, so there are two entries.
  EXPECT_EQ(opener.opened(),
            (std::vector<std::string>{*platform::file_uri(fs::canonical(pictures) / "zon.png"),
                                      *platform::file_uri(folders.screenshots)}));
}

// While the screenshot is swapped for a link to the player's file, and the
// screenshots folder for a link to the player's folder, over and over, no
// call reads or deletes anything of theirs.
TEST_F(Gallery, SwapsDuringCallsNeverReachOutside) {
  Canaries canaries(env.root() / "buiten");
  fs::create_directories(game);
  const std::string path = (folders.screenshots / "x.png").string();
  int calls = 0;
  {
    // Lives in its own block so that the swapping has ended before the canaries are compared.
    gallery::test_support::Swapper swapper(folders.screenshots, canaries);
    // Ends when the swapper is done or after 3000 calls, whichever comes first, so the test cannot
    // run on without limit.
    while (!swapper.done() && calls < 3000) {
      ++calls;
      // Whether a call succeeds depends on the moment of the swap, so either outcome is accepted.
      // Only the content of a successful answer is judged.
      if (auto thumb = gallery::gallery_thumb(folders, path)) {
        EXPECT_FALSE(canaries.seen_in(*thumb));
      }
      (void)gallery::gallery_delete(folders, path);
    }
  }
  EXPECT_GT(calls, 0);
  canaries.expect_unchanged();
}

TEST_F(Gallery, OpenAndRevealGoThroughTheOpener) {
  testkit::RecordingOpener opener;
  auto image = shot("x.png");
  ASSERT_TRUE(gallery::gallery_open(folders, image.string()));
  EXPECT_FALSE(gallery::gallery_open(folders, (env.root() / "none.png").string()));

  // Only a screenshot was written so far, so the clips folder does not exist yet; revealing it
  // creates it.
  ASSERT_TRUE(gallery::gallery_reveal(folders, "clips"));
  EXPECT_TRUE(fs::is_directory(folders.clips));
  // The name is compared exactly: "Clips" is not "clips" and leads to the screenshots folder.
  ASSERT_TRUE(gallery::gallery_reveal(folders, "Clips"));
  auto opened = opener.opened();
  // Two reveals and one open. The open of the missing file did not reach the opener.
  ASSERT_EQ(opened.size(), 3u);
  EXPECT_EQ(opened[0], *platform::file_uri(image));
  EXPECT_EQ(opened[1], *platform::file_uri(folders.clips));
  EXPECT_EQ(opened[2], *platform::file_uri(folders.screenshots));

  // A failure of the opener must come back to the caller with its own text, not be taken as done.
  opener.fail = true;
  auto failed = gallery::gallery_open(folders, image.string());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text(), "geen browser");
}

// The commands as the page calls them: the exact text of each answer, and
// the kinds of their failures.
TEST_F(Gallery, CommandAnswersAsThePageReadsThem) {
  const std::string path = shot("a.png", "png!", 3000).string();
  const auto clock = std::make_shared<testkit::FakeClock>();
  auto shared = std::make_shared<command::Shared>(
      config::LoadedConfig{config::default_launcher_config(), env.root()},
      *http::Client::create({}), clock, auth::test_support::MemoryStore());
  // Points the commands at the fixture's game folder, so they find the file written above.
  shared->resolve_game_dir = [this] { return game; };
  auto app = std::make_shared<testkit::FakeAppHandle>();
  command::register_shared(app, shared);
  const auto table = command::test_support::made_table({gallery::commands()}, clock);
  auto answer = [&](std::string name, gallery::Json args = gallery::Json::object()) {
    return command::test_support::call_command(table, app, std::move(name), std::move(args));
  };
  const gallery::Json at = {{"path", path}};
  EXPECT_EQ(answer("gallery_list").text, R"([{"path":")" + path +
                                             R"(","name":"a.png","video":false,"size":4,)"
                                             R"("modified":3000000,"thumb":true}])");
  EXPECT_EQ(answer("gallery_thumb", at).text, R"("data:image/png;base64,cG5nIQ==")");
  EXPECT_EQ(answer("gallery_frames", at).text, "[]");
  EXPECT_EQ(answer("gallery_webhook").text, "false");
  EXPECT_EQ(answer("gallery_set_webhook", {{"url", ""}}).text, "null");
  // Deletes the file for real; the calls on the same path below rely on it being gone.
  EXPECT_EQ(answer("gallery_delete", at).text, "null");

  const auto gone = answer("gallery_delete", at);
  EXPECT_EQ(gone.text, gallery::kGoneText);
  EXPECT_EQ(gone.kind, base::ErrorKind::not_found);
  const auto stranger = answer("gallery_thumb", {{"path", (game / "x.png").string()}});
  EXPECT_EQ(stranger.kind, base::ErrorKind::not_found);
  // Sharing checks out as not found as well: the file is deleted by now and the webhook was set to
  // an empty address.
  const auto unshared = answer("gallery_share", at);
  EXPECT_EQ(unshared.kind, base::ErrorKind::not_found);
}

}  // namespace
