/*
 * Runs the extras switches against a temporary game folder and a fake mod site, then checks what
 * is left in the extra-mods file and in iris.properties. Tests either let the site offer a mod and
 * install it, or save hand-made records first, so that they can start from a state an install
 * would not give. Pointing the context at a dead address shows which paths work without the mod
 * site. The last test holds one reply back to prove that the availability look-ups overlap.
 */
#include "launcher/src/modrinth/extras.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <future>

#include "launcher/src/extramods/extra_mods.h"
#include "launcher/src/gamedir/game_dir_test_support.h"
#include "launcher/src/modrinth/fake_mod_site.h"
#include "launcher/src/modrinth/iris_properties.h"
#include "launcher/src/modrinth/test_context.h"
#include "testing/eventually.h"
#include "testing/temp_env.h"

namespace fs = std::filesystem;
namespace json = base::json;
using extramods::InstalledMod;
using modrinth::ExtrasStatus;
using modrinth::test_support::FakeModSite;
using testkit::read_text;

namespace {

using gamedir::test_support::checked_game_dir;

// Makes a list entry without an install: `<slug>.jar` is only named here, not created.
extramods::InstalledMod record(const std::string& slug, std::string_view source,
                               bool enabled = true) {
  return extramods::InstalledMod{.project_id = slug,
                                 .slug = slug,
                                 .title = slug,
                                 .file_name = slug + ".jar",
                                 .enabled = enabled,
                                 .source = std::string(source)};
}

// The member order matters: `game` is built from `env`, and `context` takes the address of `site`,
// so each must be declared after what it uses.
class Extras : public ::testing::Test {
 protected:
  testkit::TempEnv env;
  fs::path game = env.root() / "game";
  FakeModSite site;
  modrinth::ModsContext context = modrinth::test_support::test_context(site.api(), game);

  // slug -> (source, enabled) of every listed record, in order.
  std::vector<std::tuple<std::string, std::string, bool>> mods() {
    std::vector<std::tuple<std::string, std::string, bool>> out;
    for (const auto& m : extramods::load_extra_mods(checked_game_dir(game)).mods)
      out.emplace_back(m.slug, m.source, m.enabled);
    return out;
  }
  std::string iris_file() {
    return read_text(modrinth::iris_properties_path(checked_game_dir(game)).path());
  }
  // Normally nothing listens on port 1 of the loopback address, so requests fail quickly. Only
  // this context is redirected; the fake site keeps running.
  void no_network() { context.api_base = "http://127.0.0.1:1/v2"; }
};

using Mods = std::vector<std::tuple<std::string, std::string, bool>>;

}  // namespace

TEST_F(Extras, ShadersOnAndOffKeepTheLastPack) {
  site.mod("iris", "Iris", "iris bytes");
  site.mod("sodium", "Sodium", "sodium bytes");

  // No pack chosen yet: the mods come, Iris's file says off.
  ASSERT_TRUE(modrinth::set_shaders_extras(context, true));
  EXPECT_EQ(mods(), (Mods{{"iris", "extra", true}, {"sodium", "extra", true}}));
  // There is no shaderPack line, because no pack name was handed to the writer.
  EXPECT_EQ(iris_file(), "enableShaders=false\n");
  // The site answers 404 for the two mods it was not given, so their availability flags stay
  // false.
  EXPECT_EQ(modrinth::compute_extras_status(async::Runtime::shared(), context),
            (ExtrasStatus{.shaders = true, .iris_available = true, .sodium_available = true}));

  // A pack was chosen and the choice cleared since: on again brings it back.
  auto extra_mods = extramods::load_extra_mods(checked_game_dir(game));
  // Only shader_file is set and shader_pack stays empty: the state after a choice was cleared.
  extra_mods.shader_file = "abc-1.zip";
  ASSERT_TRUE(extramods::save_extra_mods(checked_game_dir(game), extra_mods));
  ASSERT_TRUE(modrinth::set_shaders_extras(context, false));
  EXPECT_EQ(mods(), (Mods{{"iris", "extra", false}, {"sodium", "extra", false}}));
  // The enableShaders line was already there and is replaced in place; shaderPack is new and so
  // comes after it.
  EXPECT_EQ(iris_file(), "enableShaders=false\nshaderPack=abc-1.zip\n");
  ASSERT_TRUE(modrinth::set_shaders_extras(context, true));
  EXPECT_EQ(mods(), (Mods{{"iris", "extra", true}, {"sodium", "extra", true}}));
  EXPECT_EQ(iris_file(), "enableShaders=true\nshaderPack=abc-1.zip\n");
  // Switching on uses the remembered file but does not restore the cleared choice.
  EXPECT_EQ(extramods::load_extra_mods(checked_game_dir(game)).shader_pack, std::nullopt);
}

TEST_F(Extras, ShadersOffLeavesThePlayersSodiumAndNeedsNoNetwork) {
  // Set before the first call, so switching off would fail here if it asked the mod site for
  // anything.
  no_network();
  ASSERT_TRUE(extramods::save_extra_mods(
      checked_game_dir(game),
      {.mods = {record("iris", extramods::kSourceUser), record("sodium", "gebruiker")}}));
  ASSERT_TRUE(modrinth::set_shaders_extras(context, false));
  // Both records belong to the player, yet only Sodium stays on: Iris is switched off whatever its
  // source.
  EXPECT_EQ(mods(), (Mods{{"iris", "gebruiker", false}, {"sodium", "gebruiker", true}}));
  EXPECT_EQ(iris_file(), "enableShaders=false\n");

  // Shaders on needs the mod site.
  auto on = modrinth::set_shaders_extras(context, true);
  // Iris is installed first and the site cannot be reached, so the call ends at that step.
  ASSERT_FALSE(on);
  EXPECT_TRUE(on.error().text().starts_with("Modrinth niet bereikbaar: ")) << on.error();
}

TEST_F(Extras, ThePolicyRefusesShadersEvenWhenInstalled) {
  // Both mods are on offer and listed as off, so the only thing that can stop Sodium is the
  // policy, and a change of either flag is visible.
  site.mod("iris", "Iris", "iris bytes");
  site.mod("sodium", "Sodium", "sodium bytes");
  ASSERT_TRUE(extramods::save_extra_mods(
      checked_game_dir(game),
      {.mods = {record("iris", "extra", false), record("sodium", "extra", false)}}));
  context.config.mod_policy.blocked.push_back({"Sodium", "geen shaders hier"});
  // Iris came on before Sodium was refused; that stays done.
  EXPECT_EQ(modrinth::set_shaders_extras(context, true).error().text(),
            "Niet toegestaan op ZELK: geen shaders hier");
  EXPECT_EQ(mods(), (Mods{{"iris", "extra", true}, {"sodium", "extra", false}}));
  // The refusal returns before the settings are written, so the file was never made.
  EXPECT_FALSE(fs::exists(modrinth::iris_properties_path(checked_game_dir(game)).path()));
}

TEST_F(Extras, VoiceChatAndEmotes) {
  // The server ships the voice-chat mod: nothing to add, and its switch
  // stays off.
  context.managed_ids = {"simple-voice-chat"};
  // The site does offer the mod, so the empty list below comes from managed_ids and not from a
  // missing version.
  site.mod("simple-voice-chat", "Simple Voice Chat", "v");
  ASSERT_TRUE(modrinth::set_extra(context, modrinth::kVoiceChatSlug, true));
  EXPECT_EQ(mods(), Mods{});
  // Off for a mod never installed changes nothing.
  const std::string before = read_text(extramods::extra_mods_path(checked_game_dir(game)).path());
  ASSERT_TRUE(modrinth::set_extra(context, modrinth::kEmotecraftSlug, false));
  // Comparing the raw text also catches a rewrite that would leave the parsed list equal.
  EXPECT_EQ(read_text(extramods::extra_mods_path(checked_game_dir(game)).path()), before);

  site.mod("emotecraft", "Emotecraft", "e");
  ASSERT_TRUE(modrinth::set_extra(context, modrinth::kEmotecraftSlug, true));
  EXPECT_EQ(mods(), (Mods{{"emotecraft", "extra", true}}));
  // A present extra switches without the mod site.
  no_network();
  ASSERT_TRUE(modrinth::set_extra(context, modrinth::kEmotecraftSlug, false));
  EXPECT_EQ(mods(), (Mods{{"emotecraft", "extra", false}}));
  ASSERT_TRUE(modrinth::set_extra(context, modrinth::kEmotecraftSlug, true));
  EXPECT_EQ(mods(), (Mods{{"emotecraft", "extra", true}}));
  // Without network every availability flag is false; the switches still
  // show the extra-mods file.
  EXPECT_EQ(modrinth::compute_extras_status(async::Runtime::shared(), context),
            (ExtrasStatus{.emotecraft = true}));
}

TEST_F(Extras, ProbesRunTogetherAndOneFailingOnlyClearsItsFlag) {
  for (const std::string slug : {"iris", "sodium", "emotecraft"}) site.mod(slug, slug, slug);
  // A server error for one mod, unlike a 404, stands for a look-up that breaks; it must clear that
  // flag and leave the other three alone.
  site.set(FakeModSite::versions_target("simple-voice-chat"), {500, "{}", ""});
  ASSERT_TRUE(extramods::save_extra_mods(
      checked_game_dir(game), {.mods = {record("iris", "extra")}, .shader_pack = "PACK"}));

  // Held before the status is asked for; otherwise Iris could be answered before the others start,
  // and the test would prove nothing.
  site.hold(FakeModSite::versions_target("iris"));
  // The call blocks until Iris is answered, so it runs on its own thread while this one watches
  // the site and releases the reply.
  auto status = std::async(std::launch::async, [this] {
    return modrinth::compute_extras_status(async::Runtime::shared(), context);
  });
  // All four are asked while the first one still has no answer.
  EXPECT_TRUE(testkit::eventually([&] {
    // The site records a target before it holds the reply, so the waiting Iris request counts as
    // seen. Look-ups made one after another would stop at Iris, the first slug, and the other
    // three would not appear.
    auto seen = site.seen();
    return std::ranges::all_of(
        std::vector<std::string>{"iris", "sodium", "simple-voice-chat", "emotecraft"},
        [&](const std::string& slug) {
          return std::ranges::find(seen, FakeModSite::versions_target(slug)) != seen.end();
        });
  }));
  // Has to come before get(), which waits for the held reply. The check above is an EXPECT so that
  // a failure still reaches this line; an early return would wait in the destructor of `status`
  // with the reply still held.
  site.release();
  const ExtrasStatus got = status.get();
  EXPECT_EQ(got, (ExtrasStatus{.shaders = true,
                               .shader_pack = "PACK",
                               .iris_available = true,
                               .sodium_available = true,
                               .voice_available = false,
                               .emotecraft_available = true}));
  // Compared as text, so this fixes the key names and their order too.
  EXPECT_EQ(json::write(modrinth::write_extras_status(got)),
            R"({"shaders":true,"shaderPack":"PACK","voiceChat":false,"emotecraft":false,)"
            R"("irisAvailable":true,"sodiumAvailable":true,"voiceAvailable":false,)"
            R"("emotecraftAvailable":true})");
}
