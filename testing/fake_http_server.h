#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

namespace testkit {

// An HTTP server on 127.0.0.1 with a port chosen by the system. Register
// handlers on server() before start(); base_url() is "http://127.0.0.1:<port>".
// Tests must never send traffic anywhere but such local servers.
class FakeHttpServer {
 public:
  FakeHttpServer();
  ~FakeHttpServer();
  FakeHttpServer(const FakeHttpServer&) = delete;
  FakeHttpServer& operator=(const FakeHttpServer&) = delete;

  httplib::Server& server() { return *server_; }
  // Binds and starts serving on a background thread; returns once it accepts.
  void start();
  void stop();
  int port() const { return port_; }
  std::string base_url() const;

 private:
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = -1;
};

// Answers with `body` but announces 100 bytes more than it sends, then drops
// the connection: a reply whose body is cut off on the way.
void set_cut_off_content(httplib::Response& res, std::string body, const std::string& content_type);

// Answers with a chunked body that goes on and on (512 MiB, then it ends, so
// a test against a client without a cap still finishes); `served` counts the
// bytes handed to the connection.
void set_endless_content(httplib::Response& res, std::atomic<std::uint64_t>& served);

// Answers 200 with a chunked body of "x" bytes, `piece` of them every
// `every`, `bytes` in all (then it ends, so a test against a client that
// waits it out still finishes): with the defaults a server that drips bytes
// to hold a request open.
void set_trickling_content(httplib::Response& res, std::chrono::milliseconds every,
                           std::size_t bytes = 600, std::size_t piece = 1);

}  // namespace testkit
