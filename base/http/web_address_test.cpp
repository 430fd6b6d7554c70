/*
 * Checks which web addresses count as secure, which origin they reduce to and which faults the
 * parser reports, then holds the parser against Node's. The first three tests compare literal
 * texts with literal answers. The last one passes its table to a node process through a JSON file,
 * reads the replies from a second file and pairs them with the rows by position, so both lists
 * must keep the same order and length.
 */
#include "base/http/web_address.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/json/json.h"
#include "testing/temp_env.h"

namespace http {
namespace {

TEST(SecureUrl, AddressRule) {
  struct Case {
    const char* text;
    bool secure;
  };
  const Case cases[] = {
      {"https://example.org/x", true},
      {"https://example.org:8443/path?q=1", true},
      {"HTTPS://Example.ORG/", true},
      {"http://localhost/feed.json", true},
      {"http://localhost:8780/launcher/update/latest.json", true},
      {"http://LOCALHOST:1/", true},
      {"http://127.0.0.1:9/a", true},
      {"http://[::1]:8080/", true},
      {"http://127.0.0.2/", false},
      {"http://192.168.1.10/", false},
      {"http://example.org/", false},
      {"http://localhost.example.org/", false},
      {"ftp://localhost/x", false},
      {"file:///tmp/x", false},
      {"mailto:someone@localhost", false},
      {"http://127.0.0.1:1@example.org/", false},
      {"http://localhost@example.org/", false},
      {"http://user@localhost:8080/", true},
      {"HTTP://LocalHost/", true},
  };
  for (const auto& c : cases) {
    auto parsed = parse_web_address(c.text);
    // An assertion, since the next line dereferences the result.
    ASSERT_TRUE(parsed.has_value()) << c.text << ": " << parsed.error();
    EXPECT_EQ(is_secure_address(*parsed), c.secure) << c.text;
    // The text overload has to give the same answer as the one taking a parsed address.
    EXPECT_EQ(is_secure_address(std::string_view(c.text)), c.secure) << c.text;
  }
  // Text that does not parse gives a plain false, so a caller of this overload cannot tell a bad
  // address from an insecure one.
  EXPECT_FALSE(is_secure_address(std::string_view("https://")));
  EXPECT_FALSE(is_secure_address(std::string_view("localhost/x")));
}

// Scheme and host come out in lower case, and path, query and fragment are dropped. A port stays
// unless it is the scheme's default: 8443 is kept, 443 under https is not. An insecure address and
// an unparsable one both give nullopt.
TEST(SecureUrl, Origin) {
  EXPECT_EQ(secure_origin("HTTPS://Zelk.Example:8443/api/x?y#z"), "https://zelk.example:8443");
  EXPECT_EQ(secure_origin("https://zelk.example"), "https://zelk.example");
  EXPECT_EQ(secure_origin("https://zelk.example:443/"), "https://zelk.example");
  EXPECT_EQ(secure_origin("http://[::1]:9/"), "http://[::1]:9");
  EXPECT_EQ(secure_origin("http://example.org/"), std::nullopt);
  EXPECT_EQ(secure_origin("ftp://example.org/"), std::nullopt);
  EXPECT_EQ(secure_origin(""), std::nullopt);
}

TEST(SecureUrl, ParserFaults) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"example.org/latest.json", "relative URL without a base"},
      {"", "relative URL without a base"},
      {"/launcher/update/latest.json", "relative URL without a base"},
      {"https://", "empty host"},
      {"http://:80/x", "empty host"},
      {"https://example.org:99999/", "invalid port number"},
      {"https://example.org:8x/", "invalid port number"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_web_address(c.text);
    ASSERT_FALSE(parsed.has_value()) << c.text;
    EXPECT_EQ(parsed.error().text(), c.error) << c.text;
  }
}

// The parser against Node's own WHATWG URL parser: the same addresses parse,
// with the same scheme, host and normalised text. Node is a build tool here
// (the page is built with it); without it the comparison is skipped.
TEST(WebAddress, AgreesWithNodesUrlParser) {
  if (std::system("node --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "node is not installed";
  // Where the two differ, the row says how; ours must then never see a
  // loopback host, so the difference cannot let plain http through.
  struct Row {
    std::string text;
    // Null demands full agreement with Node; a text demands that some difference still exists.
    const char* differs = nullptr;
  };
  const std::vector<Row> table = {
      {"https://example.org/x"},
      {"HTTPS://Example.ORG/"},
      {"https://example.org:443/a"},
      {"http://example.org:80/"},
      {"https://example.org:8443/path?q=1#frag"},
      {"http://127.0.0.1:9/a"},
      {"http://127.1/"},
      {"http://0x7f.0.0.1/"},
      {"http://0177.0.0.1/"},
      {"http://2130706433/"},
      {"http://127.0.0.1.:8080/",
       "Node drops the dot of an IPv4 host; here the host keeps it and is no loopback host"},
      {"http://[::1]:8080/"},
      {"http://[0:0:0:0:0:0:0:1]/"},
      {"http://[::ffff:127.0.0.1]/",
       "Node writes the IPv4 part in hex; here it stays as written, no loopback host either way"},
      {"http://LOCALHOST:1/"},
      {"http://127.0.0.1:1@example.org/"},
      {"http://localhost@example.org/"},
      {"http://user:pw@localhost:8080/"},
      {"https://ex%41mple.org/"},
      {"https://example.org/a/../b/./c"},
      {"https://example.org/a b"},
      {"https://example.org:99999/"},
      {"https://"},
      {"http://:80/x"},
      {"https://exa mple.org/"},
      {"http://256.0.0.1/",
       "Node refuses an IPv4 part over 255; here it is a name that resolves nowhere"},
      {"example.org/latest.json"},
      {"https://example.org\\path",
       "Node reads a backslash as a slash; here such an address is refused"},
  };
  testkit::TempEnv env;
  const auto input = env.root() / "in.json";
  const auto output = env.root() / "out.json";
  {
    base::json::Value list = base::json::Value::array();
    for (const auto& row : table) list.push_back(row.text);
    // The temporary stream closes at the end of this statement, so the file is complete before
    // node opens it.
    std::ofstream(input) << list.dump();
  }
  // With -e there is no script path, so process.argv[1] is the first extra argument. The script
  // uses single quotes only, because the shell command wraps it in double quotes. A refused
  // address yields just ok:false, without the other keys.
  const std::string script =
      "const fs=require('fs');"
      "const out=JSON.parse(fs.readFileSync(process.argv[1],'utf8')).map(t=>{"
      "try{const u=new URL(t);return {ok:true,scheme:u.protocol.slice(0,-1),host:u.hostname,"
      "href:u.href};}catch(e){return {ok:false};}});"
      "fs.writeFileSync(process.argv[2],JSON.stringify(out));";
  const std::string command =
      "node -e \"" + script + "\" '" + input.string() + "' '" + output.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::stringstream text;
  text << std::ifstream(output).rdbuf();
  auto node = base::json::parse(text.str());
  // Guards the indexing below, which pairs reply i with row i.
  ASSERT_TRUE(node && node->is_array() && node->size() == table.size());
  for (std::size_t i = 0; i < table.size(); ++i) {
    const auto& theirs = (*node)[i];
    const std::string& text = table[i].text;
    auto ours = parse_web_address(text);
    if (table[i].differs) {
      if (ours) {
        EXPECT_FALSE(is_loopback_host(ours->host.value_or(""))) << text;
      }
      const bool same = ours.has_value() == theirs["ok"].get<bool>() &&
                        (!ours || ours->text == theirs["href"].get<std::string>());
      EXPECT_FALSE(same) << text << ": agrees now; drop the note";
      continue;
    }
    // Stopping here keeps the lines below from reading keys that a refused address lacks.
    ASSERT_EQ(ours.has_value(), theirs["ok"].get<bool>()) << text;
    if (!ours) continue;
    EXPECT_EQ(ours->scheme, theirs["scheme"].get<std::string>()) << text;
    EXPECT_EQ(ours->host.value_or(""), theirs["host"].get<std::string>()) << text;
    // Compares the whole normalised address, so "/a/../b/./c" has to come out as "/b/c".
    EXPECT_EQ(ours->text, theirs["href"].get<std::string>()) << text;
  }
}

}  // namespace
}  // namespace http
