/*
 * Pins down what crosses between a page and the native side: reading requests, writing answers,
 * building event scripts, and giving a call one answer. Requests go in as raw JSON and are checked
 * by field or by error text. Answers are compared as exact text, or parsed first where the
 * spelling of an escape should not matter. A local channel records what a responder delivers.
 */
#include "webshell/core/bridge.h"

#include <gtest/gtest.h>

namespace webshell {
namespace {

TEST(BridgeRequest, Reads) {
  auto r = parse_bridge_request(R"({"cmd":"mods_search","args":{"query":"x","offset":3}})");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->command, "mods_search");
  EXPECT_EQ(r->args, Json::parse(R"({"query":"x","offset":3})"));
  EXPECT_FALSE(r->bytes_payload);

  // Missing args and an explicit null both read as an empty object, so a command without arguments
  // looks the same either way.
  for (const char* text : {R"({"cmd":"app_info"})", R"({"cmd":"app_info","args":null})"}) {
    auto empty = parse_bridge_request(text);
    ASSERT_TRUE(empty) << text;
    EXPECT_EQ(empty->args, Json::object()) << text;
  }

  auto bytes = parse_bridge_request(R"({"cmd":"play","bytes":[0,255,7]})");
  ASSERT_TRUE(bytes);
  EXPECT_TRUE(bytes->bytes_payload);
  EXPECT_EQ(bytes->bytes, (std::vector<std::uint8_t>{0, 255, 7}));
  // A bytes request leaves args null instead of the default empty object, so code that reads args
  // has to cope with a non-object.
  EXPECT_TRUE(bytes->args.is_null());
}

// Bytes must be an array of numbers from 0 to 255: 256 and -1 sit just outside and are refused,
// not wrapped to 0 and 255. A text that is valid JSON but no object, such as [1], counts as
// unreadable too.
TEST(BridgeRequest, RefusesMalformed) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"", "Onleesbare aanroep van de pagina."},
      {"[1]", "Onleesbare aanroep van de pagina."},
      {R"({"args":{}})", "Aanroep van de pagina zonder commandonaam."},
      {R"({"cmd":""})", "Aanroep van de pagina zonder commandonaam."},
      {R"({"cmd":5})", "Aanroep van de pagina zonder commandonaam."},
      {R"({"cmd":"x","args":[1]})", "De argumenten van x moeten een object zijn."},
      {R"({"cmd":"x","bytes":[256]})", "Onleesbare aanroep van de pagina."},
      {R"({"cmd":"x","bytes":[-1]})", "Onleesbare aanroep van de pagina."},
      {R"({"cmd":"x","bytes":"AA=="})", "Onleesbare aanroep van de pagina."},
  };
  for (const auto& c : cases) {
    auto r = parse_bridge_request(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().text(), c.error) << c.text;
  }
}

TEST(BridgeAnswer, Forms) {
  using base::Error;
  using base::ErrorKind;
  // The success text is JSON already and goes in unquoted, so {"a":1} arrives as an object and not
  // as a string.
  EXPECT_EQ(bridge_answer(std::string(R"({"a":1})")), R"({"ok":true,"value":{"a":1}})");
  EXPECT_EQ(bridge_answer(std::string("null")), R"({"ok":true,"value":null})");
  EXPECT_EQ(Json::parse(bridge_answer(base::fail(ErrorKind::other, "Fout: \"x\"\n"))),
            Json::parse(R"({"ok":false,"failure":{"message":"Fout: \"x\"\n","kind":"other"}})"));
  // Service, area and reason travel only when the failure names them; the
  // cause stays home.
  EXPECT_EQ(bridge_answer(base::fail(ErrorKind::disk_full, "schijf vol", "os error 28")),
            R"({"ok":false,"failure":{"message":"schijf vol","kind":"disk_full"}})");
  EXPECT_EQ(bridge_answer(base::fail(Error(ErrorKind::offline, "weg")
                                         .from(base::Service::website, base::Area::store)
                                         .because(base::Reason::link_off))),
            R"({"ok":false,"failure":{"message":"weg","kind":"offline","service":"website",)"
            R"("area":"store","reason":"link_off"}})");
  // Details only where the failure gives them; its cause stays for the log.
  EXPECT_EQ(bridge_answer(base::fail(Error(ErrorKind::other, "mislukt: foutcode 3", "log")
                                         .with_details("De map kan niet worden gemaakt"))),
            R"({"ok":false,"failure":{"message":"mislukt: foutcode 3","kind":"other",)"
            R"("details":"De map kan niet worden gemaakt"}})");
}

TEST(BridgeEvent, PayloadCannotBreakOutOfTheCall) {
  // The payload tries to close the string literal and start a statement of its own. U+2028 is
  // there because older JavaScript engines treat it as a line end inside a literal.
  std::string script =
      bridge_event_script("game-state", Json{{"s", "\");alert(1);//</script>\u2028"}});
  // Both arguments are JSON string literals, escaped to ASCII.
  EXPECT_EQ(script.find("alert(1);//</script>\");"), std::string::npos);
  for (unsigned char c : script) EXPECT_LT(c, 0x80);
  EXPECT_TRUE(script.starts_with(R"(window.__TM__&&window.__TM__._dispatch("game-state",")"));
  EXPECT_TRUE(script.ends_with("\");"));
}

// Copies of a responder share one state: the copy resolves first, so the later reject through r is
// dropped and r reports itself answered.
TEST(BridgeResponder, AnswersOnceAndRejectsWhenDropped) {
  struct Channel : Responder::Channel {
    std::vector<std::pair<bool, std::string>> got;
    void deliver(base::Result<std::string> result) override {
      got.emplace_back(result.has_value(), result ? *result : result.error().text());
    }
  };
  auto a = std::make_shared<Channel>();
  {
    Responder r(a);
    Responder copy = r;
    copy.resolve(Json{{"x", 1}});
    r.reject(base::Error(base::ErrorKind::other, "te laat"));
    EXPECT_TRUE(r.answered());
  }
  ASSERT_EQ(a->got.size(), 1u);
  EXPECT_EQ(a->got[0], (std::pair<bool, std::string>{true, R"({"x":1})"}));

  // Destroying the last responder without an answer delivers a rejection, so the page's promise
  // does not hang.
  auto b = std::make_shared<Channel>();
  { Responder r(b); }
  ASSERT_EQ(b->got.size(), 1u);
  EXPECT_EQ(b->got[0],
            (std::pair<bool, std::string>{false, std::string(Responder::kNoAnswerText)}));
}

}  // namespace
}  // namespace webshell
