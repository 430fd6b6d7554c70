/*
 * Passes GLib's network-changed signals on to a callback: start() connects the handler, then
 * reports the current state once before returning, and the destructor disconnects it.
 */
#include "platform/network/network_watch.h"

#include <gio/gio.h>

#include <utility>

namespace platform {

struct NetworkWatch::Impl {
  GNetworkMonitor* monitor = nullptr;  // the process's one monitor; not ours to free
  gulong handler = 0;
  Changed changed;

  static void on_changed(GNetworkMonitor*, gboolean available, gpointer self) {
    static_cast<Impl*>(self)->changed(available != FALSE);
  }
};

std::unique_ptr<NetworkWatch> NetworkWatch::start(Changed changed) {
  auto impl = std::make_unique<Impl>();
  impl->monitor = g_network_monitor_get_default();
  impl->changed = std::move(changed);
  // The handler keeps a raw pointer to Impl; moving the unique_ptr afterwards leaves the object at
  // the same address.
  impl->handler =
      g_signal_connect(impl->monitor, "network-changed", G_CALLBACK(&Impl::on_changed), impl.get());
  std::unique_ptr<NetworkWatch> watch(new NetworkWatch(std::move(impl)));
  watch->impl_->changed(watch->available());
  return watch;
}

NetworkWatch::NetworkWatch(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Disconnecting comes before impl_ is destroyed, so no later signal reaches a freed Impl.
NetworkWatch::~NetworkWatch() { g_signal_handler_disconnect(impl_->monitor, impl_->handler); }

bool NetworkWatch::available() const {
  return g_network_monitor_get_network_available(impl_->monitor) != FALSE;
}

}  // namespace platform
