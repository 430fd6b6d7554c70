/*
 * Runs website_url, website_error_text and website_error over tables of inputs, without any
 * network. The first table pairs a configured base with the joined address or the refusal, the
 * second a status and body with the text and kind of the resulting error.
 */
#include "launcher/src/link/website.h"

#include <gtest/gtest.h>

#include <string>

namespace weblink {
namespace {

TEST(WebsiteUrl, JoinsBaseAndPath) {
  struct Case {
    std::string base;
    std::string expected;  // "!" + error text
  };
  // The leading "!" lets one string column hold both outcomes, and an address can't be mistaken
  // for an error text.
  const std::string disabled = "!" + std::string(kLinkDisabledText);
  const std::string insecure = "!" + std::string(kInsecureWebsiteText);
  // In the cases with "@", what stands before it is user information and the real host is
  // site.example, so a loopback name there must not pass. Likewise, localhost.site.example merely
  // begins with a loopback name.
  const Case cases[] = {
      {"https://site.example", "https://site.example/api/launcher/link"},
      {"https://site.example///", "https://site.example/api/launcher/link"},
      {"https://site.example/ ", "https://site.example/ /api/launcher/link"},
      {"HTTPS://site.example/base", "HTTPS://site.example/base/api/launcher/link"},
      {"http://127.0.0.1:8080/", "http://127.0.0.1:8080/api/launcher/link"},
      {"http://localhost", "http://localhost/api/launcher/link"},
      {"http://[::1]:9/", "http://[::1]:9/api/launcher/link"},
      {"", disabled},
      {" \t\r\n", disabled},
      {"\xE2\x80\x83", disabled},  // em space
      {"http://site.example", insecure},
      {"http://localhost.site.example", insecure},
      {"http://127.0.0.1@site.example", insecure},
      {"http://127.0.0.1:1@site.example", insecure},
      {"http://localhost:@site.example/", insecure},
      {"http://[::1]:x@site.example", insecure},
      {"ftp://site.example", insecure},
      {"site.example", insecure},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base);
    auto r = website_url(c.base, "/api/launcher/link");
    EXPECT_EQ(r ? *r : "!" + r.error().text(), c.expected);
  }
}

TEST(WebsiteErrorText, UsesTheErrorMemberOrTheStatus) {
  using enum base::ErrorKind;
  struct Case {
    int status;
    std::string body;
    std::string expected;
    base::ErrorKind kind;
  };
  // The bodies cover a usable "error" member, an empty one, one of the wrong type, a missing one,
  // and bodies that are not an object or not JSON at all. The kind follows the status alone: both
  // 401 rows are refused whatever the text says.
  const Case cases[] = {
      {401, R"({"error":"Token verlopen"})", "Token verlopen", refused},
      {401, R"({"error":""})", "", refused},
      {403, R"({"error":"Niet jouw account."})", "Niet jouw account.", refused},
      {500, "<html>oops</html>", "Server gaf HTTP 500 Internal Server Error", server},
      {500, R"({"error":5})", "Server gaf HTTP 500 Internal Server Error", server},
      {500, R"({"message":"x"})", "Server gaf HTTP 500 Internal Server Error", server},
      {500, "", "Server gaf HTTP 500 Internal Server Error", server},
      {404, R"(["error"])", "Server gaf HTTP 404 Not Found", not_found},
      {503, "null", "Server gaf HTTP 503 Service Unavailable", server},
      {599, "", "Server gaf HTTP 599 <unknown status code>", server},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    http::Response reply;
    reply.status = c.status;
    reply.body = c.body;
    EXPECT_EQ(website_error_text(reply), c.expected);
    // Comparing whole errors checks the kind and the service along with the text.
    EXPECT_EQ(website_error(reply), base::Error(c.kind, c.expected).from(base::Service::website));
  }
}

}  // namespace
}  // namespace weblink
