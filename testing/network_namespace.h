#pragma once

#include <functional>
#include <optional>

namespace testkit {

// A network of the test's own, as a computer without one has it: a fresh
// network namespace whose only device, the loopback, is down, so every
// connection (127.0.0.1 too) fails at once as "network unreachable" and no
// name resolves. Nothing sent in it can leave the machine. Sockets bound in
// it (a fake service's) stay in it; programs started from run() live in it.
// connect() then gives it a network: the loopback up and a default route
// over it, which is how a desktop's network monitor tells a computer that has
// one. Making a namespace needs root (CAP_SYS_ADMIN): create() gives none
// without it, and the test skips.
class NetworkNamespace {
 public:
  static std::optional<NetworkNamespace> create();

  NetworkNamespace(NetworkNamespace&& other) noexcept;
  NetworkNamespace& operator=(NetworkNamespace&& other) noexcept;
  NetworkNamespace(const NetworkNamespace&) = delete;
  NetworkNamespace& operator=(const NetworkNamespace&) = delete;
  ~NetworkNamespace();

  // Runs `work` on a thread of its own inside the namespace and waits for it:
  // whatever it binds or starts (a child process) belongs to the namespace.
  void run(const std::function<void()>& work) const;

  // The loopback up and a default route over it; false (with the reason as a
  // test failure) when the kernel refused.
  bool connect() const;

 private:
  explicit NetworkNamespace(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace testkit
