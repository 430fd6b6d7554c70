#include "launcher/src/lib/handler.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <set>
#include <thread>

#include "base/result/result.h"
#include "launcher/src/auth/test_store.h"
#include "launcher/src/command/command.h"
#include "launcher/src/endpoints/endpoints.h"
#include "launcher/src/lib/app_state.h"
#include "launcher/src/link/link_file.h"
#include "testing/eventually.h"
#include "testing/fake_app_handle.h"
#include "testing/fake_clock.h"
#include "testing/fake_service.h"
#include "testing/temp_env.h"

namespace {

using namespace std::chrono_literals;
using testkit::CapturedAnswer;
using testkit::FakeAppHandle;
using webshell::InvokeCall;
using webshell::Json;

InvokeCall make_call(std::string command, Json args, const CapturedAnswer& answer) {
  InvokeCall call;
  call.command = std::move(command);
  call.args = std::move(args);
  call.window = "main";
  call.respond = answer.responder();
  return call;
}

std::optional<std::pair<bool, std::string>> wait_answer(const CapturedAnswer& a) {
  testkit::eventually([&] { return a.get().has_value(); });
  return a.get();
}

// An app with AppState registered, as after setup.
struct Fixture : ::testing::Test {
  testkit::TempEnv env;
  auth::test_support::MemoryStore store;
  std::shared_ptr<FakeAppHandle> app = std::make_shared<FakeAppHandle>();
  config::LoadedConfig loaded{config::default_launcher_config(), ""};
  void SetUp() override {
    auto options = http::launcher_client_options();
    options.proxy_from_environment = false;
    auto client = http::Client::create(options);
    ASSERT_TRUE(client);
    lib::StartupData data{loaded, std::nullopt, *client, std::make_shared<testkit::FakeClock>(),
                          store,  false,        1h,      {}};
    lib::setup_app(app, std::move(data));
  }
  std::pair<bool, std::string> call(std::string command, Json args = Json::object()) {
    CapturedAnswer answer;
    EXPECT_TRUE(lib::handle_invoke(app, make_call(command, std::move(args), answer))) << command;
    auto got = wait_answer(answer);
    EXPECT_TRUE(got) << command;
    // Answered once, and no second answer follows.
    EXPECT_TRUE(testkit::holds_throughout([&] { return answer.count() == 1; }, 20ms)) << command;
    return got.value_or(std::pair<bool, std::string>{false, "<no answer>"});
  }
};

using Handler = Fixture;

TEST_F(Handler, UnknownNamesAndNearMissesAreNotHandled) {
  for (std::string name : std::vector<std::string>{
           "Splash_done", "splash_done ", "splash_done2", "splash", "prefetch_statu", "play_",
           "Play", "", "abc", "gallery_set_webhook_xyz", "mods_searc", "show_launcher\n"}) {
    CapturedAnswer answer;
    auto call = make_call(name, Json::object(), answer);
    auto keep = call.respond;  // the framework holds on to the call to answer "not found"
    EXPECT_FALSE(lib::handle_invoke(app, std::move(call))) << name;
    EXPECT_EQ(answer.count(), 0) << name;
  }
}

TEST_F(Handler, TableHasTheKnownCommandsWithinTheNameLengths) {
  auto table = lib::command_table();
  for (const auto& c : table) {
    EXPECT_GE(c.name.size(), 4u);
    EXPECT_LE(c.name.size(), 22u);
  }
  auto find = [&](std::string_view n) {
    for (const auto& c : table)
      if (c.name == n) return std::optional<bool>(c.inline_command);
    return std::optional<bool>();
  };
  for (auto n : {"splash_done", "main_ready", "show_launcher", "restart_app", "prefetch_status",
                 "gallery_set_webhook", "pick_folder", "server_offline"}) {
    EXPECT_EQ(find(n), true) << n;
  }
  for (auto n : {"get_settings", "save_settings", "link_create", "accounts_remove", "download_java",
                 "update_install", "skin_of", "start_state"}) {
    EXPECT_EQ(find(n), false) << n;
  }
}

TEST_F(Handler, ArgumentErrorsHaveTheFixedForm) {
  struct Case {
    std::string command;
    Json args;
    std::string want;
  };
  std::vector<Case> cases = {
      {"gallery_set_webhook", Json::object(),
       "invalid args `url` for command `gallery_set_webhook`: command gallery_set_webhook missing "
       "required key url"},
      {"gallery_set_webhook",
       {{"url", 5}},
       "invalid args `url` for command `gallery_set_webhook`: invalid type: integer `5`, expected "
       "a "
       "string"},
      {"pick_folder",
       {{"title", nullptr}},
       "invalid args `title` for command `pick_folder`: invalid type: null, expected a string"},
      {"link_create",
       {{"add", "ja"}},
       "invalid args `add` for command `link_create`: invalid type: string \"ja\", expected a "
       "boolean"},
      {"save_settings",
       {{"other", 1}},
       "invalid args `settings` for command `save_settings`: command save_settings missing "
       "required key settings"},
      // A record argument's fault carries no position: it would count in a
      // re-written copy of the argument, not in what the page sent.
      {"save_settings",
       {{"settings", "x"}},
       "invalid args `settings` for command `save_settings`: invalid type: string \"x\", "
       "expected struct Settings"},
      {"save_settings",
       {{"settings", {{"ramMb", "4096"}}}},
       "invalid args `settings` for command `save_settings`: invalid type: string \"4096\", "
       "expected u32"},
      {"save_voice_settings",
       {{"voice", "x"}},
       "invalid args `voice` for command `save_voice_settings`: invalid type: string \"x\", "
       "expected struct VoiceSettings"},
      {"save_voice_settings",
       {{"voice", {{"volume", "hard"}}}},
       "invalid args `voice` for command `save_voice_settings`: invalid type: string \"hard\", "
       "expected f64"},
      {"accounts_remove",
       {{"uuid", Json::array()}},
       "invalid args `uuid` for command `accounts_remove`: invalid type: sequence, expected a "
       "string"},
  };
  for (const auto& c : cases) {
    auto got = call(c.command, c.args);
    EXPECT_FALSE(got.first) << c.command;
    EXPECT_EQ(got.second, c.want);
  }
}

TEST_F(Handler, BytesPayloadIsRefusedByCommandsWithArguments) {
  CapturedAnswer answer;
  InvokeCall c = make_call("skin_of", nullptr, answer);
  c.bytes_payload = true;
  c.bytes = {1, 2, 3};
  ASSERT_TRUE(lib::handle_invoke(app, std::move(c)));
  auto got = wait_answer(answer);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->second,
            "invalid args `name` for command `skin_of`: command skin_of expected a value for key "
            "name but the IPC call used a bytes payload");

  // A command without arguments ignores the payload.
  CapturedAnswer status;
  InvokeCall p = make_call("prefetch_status", nullptr, status);
  p.bytes_payload = true;
  ASSERT_TRUE(lib::handle_invoke(app, std::move(p)));
  EXPECT_EQ(status.get(),
            (std::pair<bool, std::string>{true, R"({"state":"","percent":0,"label":""})"}));
}

TEST_F(Handler, InlineAnswersBeforeReturningTaskAnswersLaterOnce) {
  CapturedAnswer inline_answer;
  ASSERT_TRUE(lib::handle_invoke(app, make_call("server_offline", Json::object(), inline_answer)));
  EXPECT_EQ(inline_answer.get(), (std::pair<bool, std::string>{true, "false"}));

  // link_status reads link.json on a task; none stored here.
  auto got = call("link_status");
  EXPECT_TRUE(got.first) << got.second;
}

TEST_F(Handler, RestartThatFailsAnswersItsError) {
  auto got = call("restart_app");
  EXPECT_EQ(got, (std::pair<bool, std::string>{false, "Herstarten is mislukt."}));
  EXPECT_EQ(app->restarts(), 1);
}

// Each field of an argument struct read from the call through its table.
struct ProbeArgs {
  std::uint32_t offset = 0;
  std::optional<std::string> text;
  std::optional<bool> flag;
  std::vector<std::string> slots;
  Json any;
};

template <class M>
base::Result<ProbeArgs> read_one(const InvokeCall& call, std::string key, M ProbeArgs::*member,
                                 bool required) {
  base::json::Table<ProbeArgs> table{"ProbeArgs", {}};
  table.fields.push_back(required ? base::json::required_field(std::move(key), member)
                                  : base::json::field(std::move(key), member));
  return command::decode_args(call, table);
}

TEST(CallArgs, TypedReaders) {
  CapturedAnswer a;
  InvokeCall call = make_call("mods_search",
                              {{"query", "sodium"},
                               {"offset", 20},
                               {"neg", -1},
                               {"big", 4294967296ull},
                               {"frac", 1.5},
                               {"none", nullptr},
                               {"flag", true},
                               {"slots", {"wave", "dance"}},
                               {"badslots", {"wave", 3}}},
                              a);
  using P = ProbeArgs;
  EXPECT_EQ(read_one(call, "offset", &P::offset, true)->offset, 20u);
  EXPECT_EQ(
      read_one(call, "neg", &P::offset, true).error().text(),
      "invalid args `neg` for command `mods_search`: invalid value: integer `-1`, expected u32");
  EXPECT_EQ(read_one(call, "big", &P::offset, true).error().text(),
            "invalid args `big` for command `mods_search`: invalid value: integer `4294967296`, "
            "expected u32");
  EXPECT_EQ(read_one(call, "frac", &P::offset, true).error().text(),
            "invalid args `frac` for command `mods_search`: invalid type: floating point `1.5`, "
            "expected u32");
  EXPECT_EQ(
      read_one(call, "offsett", &P::offset, true).error().text(),
      "invalid args `offsett` for command `mods_search`: command mods_search missing required "
      "key offsett");
  EXPECT_EQ(read_one(call, "none", &P::text, false)->text, std::optional<std::string>());
  EXPECT_EQ(read_one(call, "absent", &P::text, false)->text, std::optional<std::string>());
  EXPECT_EQ(read_one(call, "query", &P::text, false)->text, std::optional<std::string>("sodium"));
  EXPECT_FALSE(read_one(call, "flag", &P::text, false));
  EXPECT_EQ(read_one(call, "none", &P::flag, false)->flag, std::optional<bool>());
  EXPECT_EQ(read_one(call, "flag", &P::flag, false)->flag, std::optional<bool>(true));
  EXPECT_EQ(read_one(call, "slots", &P::slots, true)->slots,
            (std::vector<std::string>{"wave", "dance"}));
  EXPECT_EQ(
      read_one(call, "badslots", &P::slots, true).error().text(),
      "invalid args `badslots` for command `mods_search`: invalid type: integer `3`, expected "
      "a string");
  EXPECT_EQ(read_one(call, "none", &P::any, true)->any, Json(nullptr));
  EXPECT_FALSE(read_one(call, "absent", &P::any, true));
}

// A linked player whose website and mod site are fakes on 127.0.0.1.
struct OutsideLists : Fixture {
  testkit::FakeService site;
  endpoints::Endpoints before = endpoints::get();
  OutsideLists() {
    store.backend->put(std::string(weblink::kLinkTokenEntry), "tok");
    loaded.values.link_api_url = site.base_url();
    endpoints::Endpoints table = before;
    table.modrinth_api = site.base_url();
    endpoints::set_for_test(table);
  }
  ~OutsideLists() override { endpoints::set_for_test(before); }
};

// The page draws these lists keyed by id and cannot draw one in which a key
// stands twice: whatever the services repeat, each key comes once, the
// first occurrence in its place.
TEST_F(OutsideLists, RepeatedIdsComeOnce) {
  using Keys = std::vector<std::string>;
  auto text = [](const Json& v) { return v.is_string() ? v.get<std::string>() : v.dump(); };
  auto hit_keys = [&](const Json& hits) {
    Keys out;
    for (const auto& h : hits) {
      const std::string id = h.value("projectId", "");
      out.push_back((id.empty() ? h.value("slug", "") : id) + "=" + h.value("title", ""));
    }
    return out;
  };
  const std::string hits =
      R"({"hits":[{"project_id":"p1","slug":"een","title":"eerst","categories":["a","fabric","a","b"]},
                  {"project_id":"p1","slug":"een-bis","title":"later"},
                  {"slug":"s","title":"eerst"},{"project_id":"","slug":"s","title":"later"},
                  {"project_id":"s","title":"later"},{"project_id":"p2","title":"eerst"}],
          "total_hits":6})";
  struct Case {
    std::string command;
    Json args;
    std::vector<std::pair<std::string, std::string>> replies;  // path, body
    std::function<Keys(const Json&)> keys;
    Keys want;
  };
  const std::vector<Case> cases = {
      {"cosmetics_list",
       Json::object(),
       {{"/api/launcher/cosmetics/creators",
         R"({"items":[{"id":"cape_maker_a","name":"eerst","asset":"/a.png"},
                      {"id":"cape_maker_b","name":"eerst","asset":"/b.png"},
                      {"id":"cape_maker_a","name":"later","asset":"/c.png"}]})"},
        {"/api/launcher/cosmetics", R"({"items":[],"balance":0,"categories":["cape"]})"}},
       [](const Json& items) {
         Keys out;
         for (const auto& i : items) {
           if (i["id"].get<std::string>().starts_with("cape_maker_"))
             out.push_back(i["id"].get<std::string>() + "=" + i["name"].get<std::string>());
         }
         // No other id repeats either.
         std::set<std::string> ids;
         for (const auto& i : items) ids.insert(i["id"].get<std::string>());
         if (ids.size() != items.size()) out.push_back("<herhaald>");
         return out;
       },
       {"cape_maker_a=eerst", "cape_maker_b=eerst"}},
      {"mods_search",
       {{"query", ""}, {"category", ""}, {"offset", 0}},
       {{"/search", hits}},
       [&](const Json& page) {
         Keys out = hit_keys(page["hits"]);
         for (const auto& c : page["hits"][0]["categories"]) out.push_back("categorie " + text(c));
         return out;
       },
       {"p1=eerst", "s=eerst", "p2=eerst", "categorie a", "categorie b"}},
      {"shader_packs",
       {{"query", ""}},
       {{"/search", hits}},
       hit_keys,
       {"p1=eerst", "s=eerst", "p2=eerst"}},
      {"friends",
       Json::object(),
       {{"/api/launcher/social",
         R"({"friends":[{"uuid":"u1","name":"eerst"},{"uuid":"u1","name":"later"},
                        {"name":"Bo","online":true},{"uuid":null,"name":"Bo"},{"uuid":7},{"uuid":7.0},
                        {},5,{"uuid":"","name":""}]})"}},
       [&](const Json& list) {
         Keys out;
         for (const auto& f : list)
           out.push_back(text(f["id"]) + "/" + text(f["name"]) + "/" +
                         f["status"].get<std::string>());
         return out;
       },
       {"u1/eerst/offline", "null/Bo/online", "7/null/offline", "null/null/offline"}},
      {"shop_packs",
       Json::object(),
       {{"/api/launcher/shop/packs",
         R"({"packs":[{"id":"klein","coins":100},{"id":"klein","coins":200},{"id":3},{"id":3.0},{"coins":1},{"coins":2}],"z":1})"}},
       [](const Json& reply) {
         Keys out;
         for (const auto& p : reply["packs"]) out.push_back(p.dump());
         return out;
       },
       {R"({"coins":100,"id":"klein"})", R"({"id":3})", R"({"coins":1})"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    for (const auto& [path, body] : c.replies) site.reply(path, {200, body});
    auto [ok, answer] = call(c.command, c.args);
    ASSERT_TRUE(ok) << answer;
    EXPECT_EQ(c.keys(Json::parse(answer)), c.want) << answer;
  }
}

}  // namespace
