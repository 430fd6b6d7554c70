/*
 * Runs the source functions against small local servers and a temporary folder. The cases cover
 * how a source is classified, how file paths resolve against the base folder, and which text and
 * kind each failure carries. Special files and an endless reply check that a read ends in an error
 * instead of going on forever. The last test writes the manifest cache, reads it back and then
 * damages it.
 */
#include "launcher/src/install/sources.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "launcher/src/install/fake_file_server.h"
#include "launcher/src/paths/paths.h"
#include "testing/hostile.h"
#include "testing/temp_env.h"

namespace install {
namespace {

namespace fs = std::filesystem;
using testkit::read_text;
using testkit::write_text;

http::Client client() { return http::Client::create(http::launcher_client_options()).value(); }

TEST(IsHttpSource, PrefixesAndLengths) {
  struct Case {
    std::string source;
    bool http;
  };
  const std::vector<Case> cases = {
      {"http://h/x", true}, {"https://h/x", true}, {"http://", true},    {"https://", true},
      {"http:/", false},    {"HTTP://h/x", false}, {"http:/h/x", false}, {"httpdocs/a.jar", false},
      {"file:///x", false}, {"/abs/x", false},     {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_http_source(c.source), c.http) << c.source;
}

TEST(FetchSourceBytes, ReadsOverHttpAndNamesTheSourceOnFailure) {
  test_support::FakeFileServer server;
  server.serve("/m.json", {"{\"a\":1}"});
  server.status("/gone", 404);
  server.status("/broken", 503);
  // Gives the 503 a body, which must not show up in the error text: on_head refuses the reply
  // before any data is taken.
  server.serve("/broken", {"down"});
  auto c = client();

  EXPECT_EQ(fetch_source_bytes(c, server.url("/m.json"), {}).value(), "{\"a\":1}");
  auto gone = fetch_source_bytes(c, server.url("/gone"), {});
  EXPECT_EQ(gone.error().text(), server.url("/gone") + ": HTTP 404 Not Found");
  EXPECT_EQ(gone.error().kind(), base::ErrorKind::not_found);
  auto broken = fetch_source_bytes(c, server.url("/broken"), {});
  EXPECT_EQ(broken.error().text(), server.url("/broken") + ": HTTP 503 Service Unavailable");
  EXPECT_EQ(broken.error().kind(), base::ErrorKind::server);
  EXPECT_EQ(server.requests(), 3u);  // no retries here

  // The same address worked above, so the failure after stop() can only come from the missing
  // server.
  const std::string address = server.url("/m.json");
  server.stop();
  auto refused = fetch_source_bytes(c, address, {});
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().text().starts_with(address + ": ")) << refused.error();
  EXPECT_EQ(refused.error().kind(), base::ErrorKind::offline);
  // The 2 stands for ": ", so this asks that the client's own words follow the address.
  EXPECT_GT(refused.error().text().size(), address.size() + 2);
}

// An endless document ends at the cap instead of filling the memory.
TEST(FetchSourceBytes, EndlessDocumentEndsAtTheCap) {
  test_support::EndlessFileServer server;
  const std::string address = server.url("/endless.json");
  auto endless = fetch_source_bytes(client(), address, {});
  ASSERT_FALSE(endless);
  EXPECT_EQ(endless.error().text(), address + ": antwoord te groot");
  EXPECT_EQ(endless.error().kind(), base::ErrorKind::server);
  // The server may have sent more than the client took, since data waits in buffers along the way;
  // 32 MiB of slack allows for that.
  EXPECT_LT(server.served(), http::kDefaultMaxBodyBytes + (std::uint64_t{32} << 20));
}

TEST(FetchSourceBytes, FileSourcesAgainstTheBaseFolder) {
  testkit::TempEnv env;
  const fs::path base = env.root() / "cfg";
  write_text(base / "sub/a.txt", "relatief");
  write_text(env.root() / "abs.txt", "absoluut");
  auto c = client();

  EXPECT_EQ(fetch_source_bytes(c, "sub/a.txt", base).value(), "relatief");
  // The prefix is cut off first and the rest is relative, so this names the same file as the line
  // above.
  EXPECT_EQ(fetch_source_bytes(c, "file://sub/a.txt", base).value(), "relatief");
  EXPECT_EQ(fetch_source_bytes(c, (env.root() / "abs.txt").string(), base).value(), "absoluut");
  EXPECT_EQ(fetch_source_bytes(c, "file://" + (env.root() / "abs.txt").string(), base).value(),
            "absoluut");
  // Looks like an address but is not one: a path under the base folder.
  write_text(base / "http:/h/x", "pad");
  EXPECT_EQ(fetch_source_bytes(c, "http:/h/x", base).value(), "pad");

  auto missing = fetch_source_bytes(c, "file://nope.txt", base);
  EXPECT_EQ(missing.error().text(),
            (base / "nope.txt").string() + ": bestand of map niet gevonden (os error 2)");
  // A folder is told apart from other special files: it keeps system error 21 instead of the text
  // "geen gewoon bestand".
  auto folder = fetch_source_bytes(c, "sub", base);
  EXPECT_EQ(folder.error().text(), (base / "sub").string() + ": is een map (os error 21)");

  // Only regular files are read: a FIFO would never answer, a device never end.
  ASSERT_EQ(::mkfifo((base / "fifo").c_str(), 0600), 0);
  // Links are followed, so the device behind this one decides the outcome, while the error still
  // names the link's own path.
  fs::create_symlink("/dev/zero", base / "zero-link");
  for (const fs::path& special : {base / "fifo", fs::path("/dev/zero"), base / "zero-link"}) {
    base::Result<std::string> got;
    // Opening a FIFO that has no writer can block forever, and without a bound that would hang the
    // whole test run.
    testkit::run_bounded([&] { got = fetch_source_bytes(c, special.string(), base); });
    ASSERT_FALSE(got) << special;
    EXPECT_EQ(got.error().text(), special.string() + ": geen gewoon bestand");
  }
}

// A file that is not JSON is named with the reader's words; a reply that is
// not JSON is its service's fault.
TEST(FetchJsonSource, ParseFaultsNameTheFileOrBlameTheService) {
  testkit::TempEnv env;
  const fs::path base = env.root();
  write_text(base / "bad.json", "{\"a\": }");
  write_text(base / "dup.json", "{\"a\": 1, \"a\": 2}");
  auto c = client();

  auto bad = fetch_json_source(c, "file://bad.json", base);
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().text().starts_with("file://bad.json: ")) << bad.error();
  EXPECT_NE(bad.error().text().find(" at line 1 column"), std::string::npos) << bad.error();
  EXPECT_EQ(bad.error().kind(), base::ErrorKind::invalid);
  test_support::FakeFileServer server;
  server.serve("/forged.json", {"forged answer!"});
  auto forged = fetch_json_source(c, server.url("/forged.json"), base);
  ASSERT_FALSE(forged);
  EXPECT_EQ(forged.error().kind(), base::ErrorKind::server);
  EXPECT_EQ(forged.error().service(), base::Service::game_files);
  // The text holds only the host, without port or path; the reader's position in the document
  // moves to cause().
  EXPECT_EQ(forged.error().text(), "antwoord van 127.0.0.1 niet leesbaar");
  EXPECT_NE(forged.error().cause().find(" at line 1 column"), std::string::npos) << forged.error();
  // The document holds "a" twice, as 1 and then 2, and must still parse, with the later value.
  EXPECT_EQ(fetch_json_source(c, "dup.json", base).value()["a"], 2);
  auto missing = fetch_json_source(c, "missing.json", base);
  EXPECT_EQ(missing.error().text(),
            (base / "missing.json").string() + ": bestand of map niet gevonden (os error 2)");
}

TEST(ManifestCache, CompactSortedAndSilentOnDamage) {
  testkit::TempEnv env;
  EXPECT_FALSE(load_manifest_cache());
  // The keys are out of order at both levels, so the check below shows that nested objects are
  // sorted too while the array keeps its order.
  auto value = base::json::parse(R"({"z": [1, {"b": 2, "a": "é"}], "a": true})").value();
  save_manifest_cache(value);
  const fs::path file = paths::app_data_dir() / "manifest-cache.json";
  EXPECT_EQ(read_text(file), R"({"a":true,"z":[1,{"a":"é","b":2}]})");
  EXPECT_EQ(load_manifest_cache().value(), base::json::parse(read_text(file)).value());
  // Cut off after the colon, like a half-written file: loading must give nothing rather than fail.
  write_text(file, "{\"a\":");
  EXPECT_FALSE(load_manifest_cache());
}

}  // namespace
}  // namespace install
