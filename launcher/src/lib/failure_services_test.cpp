// Every outside client's failures name the service (and the website's part)
// they came from, with the kind of what went wrong: the page's sentence and banner take both from
// here.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "base/async/runtime.h"
#include "base/crypto/crypto.h"
#include "base/http/http_client.h"
#include "base/http/transfer.h"
#include "launcher/src/accounts/azure_accounts.h"
#include "launcher/src/auth/test_store.h"
#include "launcher/src/community/feeds.h"
#include "launcher/src/gamedir/game_dir_test_support.h"
#include "launcher/src/install/content_sync.h"
#include "launcher/src/install/downloads.h"
#include "launcher/src/install/manifest_fetch.h"
#include "launcher/src/install/sources.h"
#include "launcher/src/java/java_download.h"
#include "launcher/src/lib/service_states.h"
#include "launcher/src/link/link_commands.h"
#include "launcher/src/link/link_file.h"
#include "launcher/src/modrinth/mod_install.h"
#include "launcher/src/modrinth/modrinth_api.h"
#include "launcher/src/modrinth/test_context.h"
#include "launcher/src/paths/paths.h"
#include "launcher/src/signin/accounts_commands.h"
#include "launcher/src/signin/ms/service_call.h"
#include "launcher/src/updater/updater.h"
#include "testing/fake_http_server.h"
#include "testing/tcp_script_server.h"
#include "testing/temp_env.h"

namespace {

using base::Area;
using base::ErrorKind;
using base::Reason;
using base::Service;

// One server for every service: each path answers what the case sets.
struct Services {
  // The defaults describe a successful reply with an empty body.
  struct Answer {
    int status = 200;
    std::string body;
  };
  testkit::FakeHttpServer server;
  // Guards the answers: the handlers read them on the server's threads while the test changes them
  // on its own.
  std::mutex mutex;
  // Keyed by the path alone. A query string is not part of req.path, so one entry answers a
  // request whatever its parameters are.
  std::map<std::string, Answer> answers;

  Services() {
    // A path with no entry gets a 404. The "404" and "missing" cases depend on this and arrange
    // nothing for the path they ask.
    server.server().Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex);
      auto it = answers.find(req.path);
      if (it == answers.end()) {
        res.status = 404;
        return;
      }
      res.status = it->second.status;
      res.set_content(it->second.body, "application/json");
    });
    // Posts look in the same table as GETs, so a case arranges an answer without saying which
    // method the client will use.
    server.server().Post(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex);
      auto it = answers.find(req.path);
      res.status = it == answers.end() ? 404 : it->second.status;
      if (it != answers.end()) res.set_content(it->second.body, "application/json");
    });
    server.start();
  }
  // The default body is HTML although it is sent as application/json. A client that parsed the
  // body before looking at the status would stumble over it, so the 503 cases also check that the
  // status decides. A second call for the same path replaces the first answer.
  void answer(const std::string& path, int status, std::string body = "<html>bezig</html>") {
    std::lock_guard lock(mutex);
    answers[path] = {status, std::move(body)};
  }
  std::string url() const { return server.base_url(); }
};

// Builds a new client on each call and dereferences the result unchecked, so creation is assumed
// to succeed.
http::Client client() { return *http::Client::create(http::launcher_client_options()); }

// A Java package offer whose package is at /pkg with the given checksum.
std::string java_offer(const Services& s, const std::string& checksum) {
  // The smallest offer these cases need: a list with one entry, holding the link and the checksum
  // of its package. The values are spliced in unescaped, so neither may contain a quote or a
  // backslash.
  return R"([{"binary":{"package":{"link":")" + s.url() + R"(/pkg","checksum":")" + checksum +
         R"("}}}])";
}

// Nothing listens here.
constexpr const char* kClosed = "http://127.0.0.1:9";

// A minisign key of the right form; no signature is ever checked with it.
std::string some_update_key() {
  // A minisign public key is a two-byte algorithm tag, an eight-byte key id and 32 bytes of key.
  // Those 42 bytes become 56 base64 characters without padding.
  return crypto::base64_encode(std::string("Ed") + std::string(40, '\x01'));
}

// What a failure must name beside its text.
struct Named {
  // Reason and area default to none, and that is compared too: a case that leaves them out expects
  // a failure without them, not just any value.
  ErrorKind kind;
  Service service;
  Reason reason = Reason::none;
  Area area = Area::none;
};

// Four separate expectations, so one run shows every field that is wrong. The label is needed
// because all cases of a table fail at these same lines.
void expect_named(const char* what, const base::Error& e, const Named& expected) {
  EXPECT_EQ(e.kind(), expected.kind) << what << ": " << e << " (" << e.cause() << ")";
  EXPECT_EQ(e.service(), expected.service) << what << ": " << e;
  EXPECT_EQ(e.reason(), expected.reason) << what << ": " << e;
  EXPECT_EQ(e.area(), expected.area) << what << ": " << e;
}

// A call that unexpectedly succeeds is recorded as a test failure and replaced by an error of kind
// other. No case in this document expects that kind, so the table carries on and expect_named
// reports the case by its label.
template <class T>
base::Error failure_of(const base::Result<T>& result) {
  EXPECT_FALSE(result);
  return result ? base::Error(ErrorKind::other, "<gelukt>") : result.error();
}

}  // namespace

// The cases run in order against one server and share the objects set up here. Only the answers
// are wiped between cases; the pending slots, the stores, the locks and the game folder carry
// over, so a new case must not count on finding them untouched.
TEST(FailureServices, EachClientNamesItsServiceAndKind) {
  testkit::TempEnv env;
  Services s;
  async::MutexTable locks;
  endpoints::Endpoints java_at;
  java_at.java_distribution = s.url();
  endpoints::Endpoints java_closed;
  // Same settings but for the address, which leads to a closed port. That separates a service that
  // cannot be reached (offline) from one that answers badly (server).
  java_closed.java_distribution = kClosed;
  config::LoadedConfig website{config::default_launcher_config(), ""};
  website.values.link_api_url = s.url();
  config::LoadedConfig no_website{config::default_launcher_config(), ""};
  // An empty address means that no website is set up. It has to be reported as not_configured,
  // with no area, instead of as a failed request.
  no_website.values.link_api_url = "";
  std::filesystem::create_directories(env.root() / "game");
  modrinth::ModsContext mods = modrinth::test_support::test_context(s.url(), env.root() / "game");
  const paths::GameDir game = gamedir::test_support::checked_game_dir(env.root() / "game");
  updater::Pending pending;
  updater::UpdaterConfig with_key;
  // The key is what turns updates on here: the "updates turned off" case passes a default
  // configuration and expects not_configured, while the 503 case needs the key to get as far as
  // the request.
  with_key.public_key = some_update_key();
  // A linked launcher, for the website's account calls.
  auth::test_support::MemoryStore secrets;
  // The token's text is arbitrary, since the server looks at the path and at nothing else in the
  // request.
  secrets.backend->put(std::string(weblink::kLinkTokenEntry), "tok");
  weblink::PendingLinkSlot link_request;
  accounts::AccountStore accounts(secrets);
  config::LoadedConfig manifest_at = website;
  // Copied from website after its address was set, so this configuration has both a website and a
  // manifest address on the test server.
  manifest_at.values.manifest_url = s.url() + "/manifest.json";
  install::ServerOfflineFlag server_offline;
  // A game file whose bytes are not what the manifest names.
  const std::string sha1_of_other = crypto::sha1_hex("other bytes");

  struct Case {
    const char* what;
    // Receives the server as a parameter, so these lambdas need no capture; run takes no argument
    // and captures the shared objects by reference.
    std::function<void(Services&)> arrange;
    std::function<base::Error()> run;
    Named expected;
  };
  const Case cases[] = {
      {"Java service 503",
       [](Services& s) { s.answer("/v3/assets/latest/25/hotspot", 503); },
       [&] { return failure_of(java::download_java_runtime(client(), java_at, game, 25, locks)); },
       {ErrorKind::server, Service::java}},
      {"Java checksum mismatch",
       [](Services& s) {
         // The checksum has the 64 hex digits of a SHA-256, so the offer itself reads well and the
         // failure comes from comparing it with the package.
         s.answer("/v3/assets/latest/25/hotspot", 200, java_offer(s, std::string(64, '0')));
         s.answer("/pkg", 200, "not the package");
       },
       [&] { return failure_of(java::download_java_runtime(client(), java_at, game, 25, locks)); },
       {ErrorKind::server, Service::java}},
      {"Java package missing (404)",
       [](Services& s) {
         s.answer("/v3/assets/latest/25/hotspot", 200, java_offer(s, std::string(64, '0')));
         // A 404 on the package counts as server, not not_found: the service itself offered this
         // link, so the missing package is its failure. Compare the mod site and the game files,
         // where a 404 on what was asked for is not_found.
         s.answer("/pkg", 404);
       },
       [&] { return failure_of(java::download_java_runtime(client(), java_at, game, 25, locks)); },
       {ErrorKind::server, Service::java}},
      {"Java service unreachable",
       [](Services&) {},
       [&] {
         return failure_of(java::download_java_runtime(client(), java_closed, game, 25, locks));
       },
       {ErrorKind::offline, Service::java}},
      {"mod site 404",
       [](Services&) {},
       [&] { return failure_of(modrinth::install_into_extras(mods, "nergens", "test")); },
       {ErrorKind::not_found, Service::mods}},
      {"mod site 503",
       [](Services& s) { s.answer("/search", 503); },
       [&] { return failure_of(modrinth::modrinth_get(mods, "/search", {})); },
       {ErrorKind::server, Service::mods}},
      {"website 503",
       [](Services& s) { s.answer("/api/launcher/updates", 503); },
       [&] { return failure_of(community::updates(client(), website)); },
       {ErrorKind::server, Service::website, Reason::none, Area::posts}},
      {"website 503 with a JSON body",
       [](Services& s) { s.answer("/api/launcher/updates", 503, R"({"error":"onderhoud"})"); },
       [&] { return failure_of(community::updates(client(), website)); },
       {ErrorKind::server, Service::website, Reason::none, Area::posts}},
      {"link request answered with a body that does not read",
       [](Services& s) { s.answer("/api/launcher/link", 200, "<html>"); },
       [&] {
         // The status is 200, so the failure has to come from reading the body. An unreadable
         // success counts as the website's failure and still names the link part.
         return failure_of(
             weblink::link_create(link_request, website.values, client(), secrets, {}));
       },
       {ErrorKind::server, Service::website, Reason::none, Area::link}},
      {"account list answered with a body that does not read",
       [](Services& s) { s.answer("/api/launcher/accounts", 200, R"({"accounts":7})"); },
       [&] {
         // This body is valid JSON, but "accounts" is a number where a list belongs. The wrong
         // shape must end in the same kind as a body that does not parse.
         return failure_of(
             signin::accounts_remove(link_request, accounts, website.values, {}, client(), "uuid"));
       },
       {ErrorKind::server, Service::website, Reason::none, Area::link}},
      {"website not set up",
       [](Services&) {},
       [&] { return failure_of(community::updates(client(), no_website)); },
       {ErrorKind::not_configured, Service::website, Reason::link_off}},
      {"game files 404",
       [](Services&) {},
       [&] {
         // Nothing is arranged for this path, so the server's standard 404 answers. The next case
         // asks for the same address with a 503, and only the kind may differ.
         return failure_of(install::fetch_json_source(client(), s.url() + "/manifest.json", "."));
       },
       {ErrorKind::not_found, Service::game_files}},
      {"game files 503",
       [](Services& s) { s.answer("/manifest.json", 503); },
       [&] {
         return failure_of(install::fetch_json_source(client(), s.url() + "/manifest.json", "."));
       },
       {ErrorKind::server, Service::game_files}},
      {"manifest that does not read as one",
       [](Services& s) { s.answer("/manifest.json", 200, "[]"); },
       [&] {
         // An empty list parses as JSON but is no manifest. That is reported as the game file
         // server's failure, like a bad status.
         return failure_of(
             install::fetch_launcher_manifest(client(), manifest_at, server_offline, nullptr));
       },
       {ErrorKind::server, Service::game_files}},
      {"game file whose SHA1 does not match",
       [](Services& s) { s.answer("/lib.jar", 200, "bytes"); },
       [&] {
         // The download is complete and has status 200; the SHA1 of "other bytes" against a body
         // of "bytes" is all that is wrong.
         return failure_of(
             install::download_verified(client(), s.url() + "/lib.jar", ".", sha1_of_other));
       },
       {ErrorKind::server, Service::game_files}},
      {"game file larger than it may be",
       [](Services& s) { s.answer("/lib.jar", 200, "bytes"); },
       [&] {
         // No SHA1 is given, so the size limit alone can refuse the file: the body "bytes" is 5
         // bytes long and 3 are allowed.
         http::MemorySink sink;
         auto done = install::download_verified_to(client(), s.url() + "/lib.jar", ".",
                                                   std::nullopt, 3, sink);
         return failure_of(done);
       },
       {ErrorKind::server, Service::game_files}},
      {"manifest naming a path out of the game folder",
       [](Services&) {},
       [&] {
         // The first ".." leads from mods back to the game folder and the second to its parent, so
         // weg.jar would land beside the game folder. The manifest comes from the service, so a
         // path like this is put down to the service and not to the player's disk.
         install::Manifest manifest;
         manifest.files.push_back({"mods/../../weg.jar", sha1_of_other, 5, s.url() + "/x"});
         return failure_of(install::check_content_files(
             game, {.manifest = manifest, .tier = "normaal"}, async::Runtime::shared()));
       },
       {ErrorKind::server, Service::game_files}},
      {"update server 503",
       [](Services& s) { s.answer("/feed.json", 503); },
       [&] {
         return failure_of(updater::update_check_with(s.url() + "/feed.json", pending, with_key));
       },
       {ErrorKind::server, Service::updates}},
      {"updates turned off",
       [](Services&) {},
       [&] { return failure_of(updater::update_check_with(s.url() + "/feed.json", pending, {})); },
       {ErrorKind::not_configured, Service::updates, Reason::updates_off}},
      {"sign-in service 503",
       [](Services& s) { s.answer("/token", 503); },
       [&] {
         // A 503 is still a reply to this function: it returns a value, and the error is made from
         // the status afterwards. EXPECT_TRUE does not stop the case, so the last line also
         // handles a call that failed outright.
         auto reply = signin::ms::send_for_json(client(), http::Request::post(s.url() + "/token"));
         EXPECT_TRUE(reply);
         return reply ? reply->status_error() : reply.error();
       },
       {ErrorKind::server, Service::signin}},
  };
  for (const auto& c : cases) {
    {
      // The lock gets a block of its own because arrange calls answer(), which takes the same
      // mutex. Held any longer, a std::mutex would be locked twice by one thread.
      std::lock_guard lock(s.mutex);
      s.answers.clear();
    }
    c.arrange(s);
    expect_named(c.what, c.run(), c.expected);
  }
}

// Replies that no well-behaved server sends: a body longer or shorter than
// its Content-Length, one that stops coming, bytes that are not HTTP. Each
// ends as the failure of the service asked, or arrives on a fresh connection.
TEST(FailureServices, RepliesThatBreakOffNameTheirServiceOrArriveAfresh) {
  using Raw = testkit::RawHttpServer;
  testkit::TempEnv env;
  async::MutexTable locks;
  // Long enough that the client reads the first answer only to its stated
  // length, and what comes past it stays on the connection.
  const std::string start(100'000, 'x');
  // 27 bytes longer than start, so 100,027 in all.
  const std::string whole = start + "and the rest of the library";
  const std::string offer_path = "/v3/assets/latest/25/hotspot";
  std::string package_url;  // known once the server has its port
  // Each path answers as its case says; the first answer on a connection
  // may differ from a later one.
  Raw server([&](const Raw::Request& r) -> Raw::Answer {
    // The over-long reply states 100,000 bytes and sends 100,027. The client reads the stated
    // part, finds the wrong SHA1 and asks again. On the same connection the 27 leftover bytes
    // would be taken for the beginning of the next reply, so the retry has to open another.
    if (r.target.starts_with("/grew")) {
      // The file grew between its length and its bytes: the first answer is
      // over-long, the retry (on a new connection) has it right.
      if (r.connection == 1) return {testkit::http_reply(whole, start.size())};
      return {testkit::http_reply(whole)};
    }
    // States 100,027 bytes, sends three and closes, so the end of the connection is what tells the
    // client that the body is incomplete.
    if (r.target == "/cut") return {testkit::http_reply("the", whole.size()), Raw::Then::close};
    // Matched by its beginning, because the raw target may carry a query string after the path.
    if (r.target.starts_with(offer_path)) {
      return {testkit::http_reply(R"([{"binary":{"package":{"link":")" + package_url +
                                  R"(","checksum":")" + std::string(64, '0') + R"("}}}])")};
    }
    // Two bytes of a promised million, on a connection that stays open: no error and no end ever
    // comes, so the client's read timeout has to finish it.
    if (r.target == "/pkg") return {testkit::http_reply("PK", 1'000'000), Raw::Then::hold};
    // Any other path, the website's updates among them, gets a line that is no HTTP status line.
    return {"SSH-2.0-OpenSSH_9.2\r\n", Raw::Then::close};
  });
  // Set before the first request goes out. The server's handler reads this string without a lock,
  // so it must not change once requests are running.
  package_url = server.url() + "/pkg";
  auto options = http::launcher_client_options();
  // Short, yet far above a busy machine's pause before bytes that do come.
  options.read_timeout = std::chrono::seconds(1);
  // One client for the whole test, so a connection left over from one request could be offered to
  // the next. With a new client per call the leftover bytes would prove nothing.
  const auto client = *http::Client::create(options);
  endpoints::Endpoints java_at;
  java_at.java_distribution = server.url();
  config::LoadedConfig website{config::default_launcher_config(), ""};
  website.values.link_api_url = server.url();

  // The file that grew arrives whole, its second request on a connection of its own.
  auto grew =
      install::download_verified(client, server.url() + "/grew", ".", crypto::sha1_hex(whole));
  // This download has to stay the first request of the test: the server gives its over-long answer
  // on connection 1 alone, and an earlier request would have used that up.
  ASSERT_TRUE(grew) << grew.error();
  EXPECT_EQ(*grew, whole);

  struct Case {
    const char* what;
    std::function<base::Error()> run;
    Named expected;
  };
  const Case cases[] = {
      {"a game file cut short",
       [&] {
         return failure_of(install::download_verified(client, server.url() + "/cut", ".",
                                                      crypto::sha1_hex(whole)));
       },
       {ErrorKind::server, Service::game_files}},
      {"a website that does not speak HTTP",
       [&] { return failure_of(community::updates(client, website)); },
       {ErrorKind::server, Service::website, Reason::none, Area::posts}},
      {"a Java package that stops coming",
       [&] {
         // The package was on its way and then went silent for the one-second timeout. That counts
         // as offline with the reason stalled, unlike the file cut short above, which is the
         // server's failure.
         return failure_of(java::download_java_runtime(
             client, java_at, gamedir::test_support::checked_game_dir(env.root() / "game"), 25,
             locks));
       },
       {ErrorKind::offline, Service::java, Reason::stalled}},
  };
  for (const auto& c : cases) {
    expect_named(c.what, c.run(), c.expected);
  }
}

// One ServiceStates lives through all the steps, so each expectation depends on the steps before
// it. Adding, removing or moving a step can change what the later ones should tell.
TEST(FailureServices, ThePageHearsOfAChangeOfEveryOutageAndOfWhatStillAnswers) {
  lib::ServiceStates states;
  struct Step {
    Service service;
    Area area;
    // Empty when the request was answered, otherwise the kind of its failure.
    std::optional<ErrorKind> failure;
    bool told;
  };
  // A failure of a named service is told every time, even when repeated. A success is told when it
  // is the first for its part, when that part was failing, or when another part of the same
  // service has failed since it was last told.
  const Step steps[] = {
      {Service::website, Area::news, std::nullopt, true},            // first word of a part
      {Service::website, Area::news, std::nullopt, false},           // nothing new
      {Service::website, Area::store, ErrorKind::server, true},      // another part, on its own
      {Service::website, Area::store, ErrorKind::server, true},      // again: a page loaded since
      {Service::website, Area::store, ErrorKind::no_network, true},  // away for another reason
      {Service::website, Area::store, std::nullopt, true},           // back
      // Still answering while another part of its service failed since: news again, once.
      {Service::website, Area::news, std::nullopt, true},
      {Service::website, Area::news, std::nullopt, false},
      {Service::mods, Area::none, ErrorKind::offline, true},
      // Another service's failure is no news about this one.
      {Service::website, Area::news, std::nullopt, false},
      // A request that names no service tells nothing.
      {Service::none, Area::none, ErrorKind::offline, false},
  };
  for (const auto& step : steps) {
    // Starts empty for each step, so an event of the previous one cannot pass for this one's. It
    // is read right after tell returns, so the callback has to run within that call.
    std::optional<events::ServiceState> event;
    states.tell(step.service, step.area, step.failure,
                [&](const events::ServiceState& e) { event = e; });
    EXPECT_EQ(event.has_value(), step.told)
        << base::service_name(step.service) << base::area_name(step.area);
    if (event) {
      // The event leaves the area out when there is none. The mods step therefore expects mods, no
      // area, not available, offline.
      const auto area = step.area == Area::none ? std::nullopt : std::optional(step.area);
      EXPECT_EQ(*event, (events::ServiceState{step.service, area, !step.failure.has_value(),
                                              step.failure}));
    }
  }
  // The network's word is told when it changes only.
  std::vector<bool> network;
  // Five reports give three tellings: the first true has nothing before it, the second repeats it,
  // false is a change, its repeat is not, and the last true is a change again.
  for (bool available : {true, true, false, false, true})
    states.tell_network(available, [&](bool told) { network.push_back(told); });
  EXPECT_EQ(network, (std::vector<bool>{true, false, true}));
}
