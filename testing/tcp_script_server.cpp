#include "testing/tcp_script_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testkit {

TcpScriptServer::TcpScriptServer(Script script, bool v6) : script_(std::move(script)) {
  fd_ = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (v6) {
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_loopback;
    ok_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  } else {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ok_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ok_ = ok_ && ::listen(fd_, 16) == 0;
  sockaddr_storage s{};
  socklen_t len = sizeof s;
  ::getsockname(fd_, reinterpret_cast<sockaddr*>(&s), &len);
  port_ = ntohs(v6 ? reinterpret_cast<sockaddr_in6*>(&s)->sin6_port
                   : reinterpret_cast<sockaddr_in*>(&s)->sin_port);
  thread_ = std::thread([this] {
    for (;;) {
      int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) return;
      std::lock_guard lock(mutex_);
      clients_.emplace_back([this, c] {
        script_(c);
        ::close(c);
      });
    }
  });
}

TcpScriptServer::~TcpScriptServer() {
  ::shutdown(fd_, SHUT_RDWR);
  ::close(fd_);
  thread_.join();
  std::lock_guard lock(mutex_);
  for (auto& t : clients_) t.join();
}

}  // namespace testkit
