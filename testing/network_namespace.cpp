/*
 * Keeps a network namespace alive through one descriptor and runs work inside it. On Linux each
 * thread has its own network namespace, so creating and entering one both happen on a short-lived
 * thread that is joined before the call returns, and the caller's network never changes. connect()
 * goes through run(), so its socket and the settings made through it belong to the namespace.
 */
#include "testing/network_namespace.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <net/route.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <utility>

namespace testkit {

namespace {

std::string os_error(std::string_view what) {
  return std::string(what) + ": " + std::strerror(errno);
}

}  // namespace

std::optional<NetworkNamespace> NetworkNamespace::create() {
  int fd = -1;
  // A thread of its own enters the new namespace, so the test's other
  // threads (and the accessibility bus it reads) stay where they are; the
  // descriptor keeps the namespace after the thread has gone.
  std::thread([&] {
    if (unshare(CLONE_NEWNET) != 0) return;
    // thread-self, not self: the latter would name the main thread's namespace, which has not
    // changed. If either step fails, `fd` stays -1 and create() returns none.
    fd = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
  }).join();
  if (fd < 0) return std::nullopt;
  return NetworkNamespace(fd);
}

NetworkNamespace::NetworkNamespace(NetworkNamespace&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)) {}

NetworkNamespace& NetworkNamespace::operator=(NetworkNamespace&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

NetworkNamespace::~NetworkNamespace() {
  if (fd_ >= 0) close(fd_);
}

void NetworkNamespace::run(const std::function<void()>& work) const {
  std::thread([&] {
    // When entering fails, `work` is not run at all, so it can't act on the machine's real network
    // by mistake.
    if (setns(fd_, CLONE_NEWNET) != 0) {
      ADD_FAILURE() << os_error("setns");
      return;
    }
    work();
  }).join();
}

bool NetworkNamespace::connect() const {
  bool ok = false;
  run([&] {
    const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) {
      ADD_FAILURE() << os_error("socket");
      return;
    }
    ifreq lo{};
    std::strncpy(lo.ifr_name, "lo", IFNAMSIZ - 1);
    rtentry route{};
    auto* any = reinterpret_cast<sockaddr_in*>(&route.rt_dst);
    any->sin_family = AF_INET;
    reinterpret_cast<sockaddr_in*>(&route.rt_genmask)->sin_family = AF_INET;
    route.rt_flags = RTF_UP;
    char device[] = "lo";
    route.rt_dev = device;
    // The present flags are read first so that IFF_UP is added to them. The device must be up
    // before the route is added, as the kernel refuses a route over one that is down.
    if (ioctl(s, SIOCGIFFLAGS, &lo) != 0) {
      ADD_FAILURE() << os_error("SIOCGIFFLAGS");
    } else if (lo.ifr_flags |= IFF_UP; ioctl(s, SIOCSIFFLAGS, &lo) != 0) {
      ADD_FAILURE() << os_error("SIOCSIFFLAGS");
    } else if (ioctl(s, SIOCADDRT, &route) != 0) {
      ADD_FAILURE() << os_error("SIOCADDRT");
    } else {
      ok = true;
    }
    close(s);
  });
  return ok;
}

}  // namespace testkit
