#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/http/http_client.h"
#include "platform/opener/opener.h"
#include "testing/fake_service.h"
#include "testing/recording_opener.h"

// Test helpers: a stand-in for the community website on 127.0.0.1 that
// answers each launcher API path with a reply the test sets, and records
// what it was sent; an opener that records the addresses given to the browser.
namespace weblink::test_support {

struct SeenRequest {
  std::string method;
  std::string target;  // path and query as sent
  std::string authorization;
  std::string secret;
  std::string content_type;
  std::string body;
};

using Reply = testkit::FakeReply;

// The website's launcher API on the shared fake-service base; a path without
// a reply set answers 404 with an error body.
class FakeWebsite {
 public:
  std::string base_url() const { return service_.base_url(); }

  // Every later request to `path` gets `reply`.
  void set(const std::string& path, Reply reply) { service_.reply(path, std::move(reply)); }
  // Runs before the reply to `path` is given (on the server's thread).
  void before(const std::string& path, std::function<void()> hook) {
    service_.before(path, std::move(hook));
  }

  std::vector<SeenRequest> seen(const std::string& path) const {
    std::vector<SeenRequest> out;
    for (const auto& s : service_.seen(path))
      out.push_back({s.method, s.target, s.header("Authorization"), s.header("X-Launcher-Secret"),
                     s.header("Content-Type"), s.body});
    return out;
  }
  std::size_t count(const std::string& path) const { return service_.count(path); }
  // Holds every answer until release().
  void hold() { service_.hold(); }
  void release() { service_.release(); }
  std::size_t total() const { return service_.total(); }

 private:
  testkit::FakeService service_{{404, R"({"error":"geen antwoord ingesteld"})"}};
};

// The launcher's client settings, kept off any proxy so nothing leaves this
// computer.
inline http::Client test_client() {
  http::ClientOptions options = http::launcher_client_options();
  options.proxy_from_environment = false;
  return *http::Client::create(options);
}

using testkit::RecordingOpener;

}  // namespace weblink::test_support
