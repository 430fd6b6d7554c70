#include "testing/fake_http_server.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace testkit {

FakeHttpServer::FakeHttpServer() : server_(std::make_unique<httplib::Server>()) {
  // stop() waits for every open connection's keep-alive to run out, and the
  // launcher's client keeps its connections open for reuse: with the library's
  // 5 s default each test that stops a server while a client lives would wait
  // that long. One second still lets a client reuse a connection between
  // requests that follow each other.
  server_->set_keep_alive_timeout(1);
}

FakeHttpServer::~FakeHttpServer() { stop(); }

void FakeHttpServer::start() {
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("fake server: cannot bind 127.0.0.1");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // The socket is bound already, so early clients just queue; still wait for
  // the accept loop so a stop() right after start() cannot race it.
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void FakeHttpServer::stop() {
  if (thread_.joinable()) {
    server_->stop();
    thread_.join();
  }
}

std::string FakeHttpServer::base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void set_cut_off_content(httplib::Response& res, std::string body,
                         const std::string& content_type) {
  const std::size_t announced = body.size() + 100;
  res.set_content_provider(
      announced, content_type,
      [body = std::move(body)](std::size_t offset, std::size_t, httplib::DataSink& sink) {
        if (offset >= body.size()) return false;  // drops the connection
        sink.write(body.data() + offset, body.size() - offset);
        return true;
      });
}

void set_endless_content(httplib::Response& res, std::atomic<std::uint64_t>& served) {
  res.set_chunked_content_provider("application/json",
                                   [&served](std::size_t offset, httplib::DataSink& sink) {
                                     static const std::string block(64 * 1024, '[');
                                     if (offset >= (std::size_t{512} << 20)) {
                                       sink.done();
                                       return true;
                                     }
                                     served += block.size();
                                     return sink.write(block.data(), block.size());
                                   });
}

void set_trickling_content(httplib::Response& res, std::chrono::milliseconds every,
                           std::size_t bytes, std::size_t piece) {
  res.set_chunked_content_provider(
      "application/octet-stream",
      [every, bytes, block = std::string(piece, 'x')](std::size_t offset, httplib::DataSink& sink) {
        if (offset >= bytes) {
          sink.done();
          return true;
        }
        std::this_thread::sleep_for(every);
        return sink.write(block.data(), std::min(block.size(), bytes - offset));
      });
}

}  // namespace testkit
