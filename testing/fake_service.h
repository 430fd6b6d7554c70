#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "testing/fake_http_server.h"

namespace testkit {

// One scripted answer of a fake service.
struct FakeReply {
  int status = 200;
  std::string body;
  // Waits this long before answering (a service that is slow on purpose;
  // prefer FakeService::hold() where the test only needs "not yet").
  std::chrono::milliseconds delay{0};
  // Announces a longer body than it sends, then drops the connection.
  bool cut = false;
  std::string content_type = "application/json";
  // Extra response headers.
  std::map<std::string, std::string> headers;
};

// One request as the fake service saw it.
struct SeenRequest {
  std::string route;  // the key its reply was chosen by: the path, unless routed otherwise
  std::string method;
  std::string path;
  std::string target;  // path and query as sent
  std::string body;
  httplib::Headers headers;
  std::map<std::string, std::string> params;
  // A header's value, "" when absent.
  std::string header(const std::string& name) const;
};

// The base of the tests' fake services (the community website, file and
// metadata hosts, the sign-in services): a server on 127.0.0.1 that answers
// each path with the replies the test scripted (a list answers attempt n
// with entry n, the last from then on), records every request, can hold all
// answers until the test releases them, and counts what is in flight. It
// starts serving when constructed; handlers of its own can still be added
// through server() for the odd case a scripted reply cannot express.
class FakeService {
 public:
  explicit FakeService(FakeReply unscripted = {404, "", {}, false, "text/plain"});
  ~FakeService();
  FakeService(const FakeService&) = delete;
  FakeService& operator=(const FakeService&) = delete;

  std::string base_url() const { return server_.base_url(); }
  std::string url(const std::string& path) const { return base_url() + path; }
  int port() const { return server_.port(); }

  // Chooses the key that replies, hooks, attempts and seen() go by; the path
  // when not set. For services that answer one path differently by body.
  void route_by(std::function<std::string(const httplib::Request&)> key_of);

  // Every later request of `path`, by any method, gets `reply`.
  void reply(const std::string& path, FakeReply reply) { replies(path, {std::move(reply)}); }
  // Attempt n of `path` gets replies[n], the last one from then on.
  void replies(const std::string& path, std::vector<FakeReply> list);
  // Runs on the server's thread before a request of `path` is answered.
  void before(const std::string& path, std::function<void()> hook);

  // Holds every answer until release(), so a test can tell "did not wait for
  // this answer" from "was quick enough".
  void hold();
  void release();
  // Answers nothing until `n` requests have been in flight at the same time;
  // from then on they go on as usual. A test of how many run at once then
  // sees them meet however slow the machine, and a client that never sends
  // that many shows up as a wait of the hang guard.
  void gather(int n);

  // Requests of `path` (its route key) in order, every request when empty.
  std::vector<SeenRequest> seen(const std::string& path = "") const;
  std::size_t count(const std::string& path) const;
  std::size_t total() const;
  // Requests answered so far (their reply is on its way to the client).
  int answered() const;
  // The most requests that were being answered at the same time.
  int max_in_flight() const;

  // Forgets the requests seen and starts every attempt count anew.
  void forget();

  void stop();

 private:
  void handle(const httplib::Request& req, httplib::Response& res);

  mutable std::mutex mutex_;
  std::condition_variable released_;
  bool held_ = false;
  int gather_ = 0;
  FakeReply unscripted_;
  std::function<std::string(const httplib::Request&)> key_of_;
  std::map<std::string, std::vector<FakeReply>> replies_;
  std::map<std::string, std::function<void()>> hooks_;
  std::map<std::string, std::size_t> attempts_;
  std::vector<SeenRequest> seen_;
  int in_flight_ = 0;
  int max_in_flight_ = 0;
  int answered_ = 0;
  FakeHttpServer server_;  // last: stops before the state above goes
};

}  // namespace testkit
