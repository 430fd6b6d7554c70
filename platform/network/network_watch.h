#pragma once

#include <functional>
#include <memory>

// Whether this computer has a network at all, as the desktop knows it: GIO's
// network monitor, which asks NetworkManager where it runs and reads the
// kernel's routing table otherwise. A computer with no route out (no cable,
// the wifi off) has none; that is the player's to fix, where a server that
// does not answer is the server's.
namespace platform {

class NetworkWatch {
 public:
  using Changed = std::function<void(bool available)>;

  // Watches from the calling thread's main context (the UI loop's when
  // called on the UI thread): `changed` hears the first word at once, on the
  // caller's thread, and then each word of the monitor, on that context's
  // thread; the same word may come twice. Stops when the object goes.
  static std::unique_ptr<NetworkWatch> start(Changed changed);

  ~NetworkWatch();
  NetworkWatch(const NetworkWatch&) = delete;
  NetworkWatch& operator=(const NetworkWatch&) = delete;

  // The monitor's word now.
  bool available() const;

  struct Impl;

 private:
  explicit NetworkWatch(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
