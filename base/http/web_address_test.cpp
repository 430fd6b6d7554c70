#include "base/http/web_address.h"

#include <gtest/gtest.h>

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
    ASSERT_TRUE(parsed.has_value()) << c.text << ": " << parsed.error();
    EXPECT_EQ(is_secure_address(*parsed), c.secure) << c.text;
    EXPECT_EQ(is_secure_address(std::string_view(c.text)), c.secure) << c.text;
  }
  EXPECT_FALSE(is_secure_address(std::string_view("https://")));
  EXPECT_FALSE(is_secure_address(std::string_view("localhost/x")));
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
    EXPECT_EQ(parsed.error(), c.error) << c.text;
  }
}

}  // namespace
}  // namespace http
