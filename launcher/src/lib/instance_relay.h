#pragma once

// One launcher per user, settled before any housekeeping starts: a second
// start hands its arguments to the running launcher and ends; the first one
// keeps the guard and passes each hand-over to `on_second_instance` once its
// app exists (hand-overs that come earlier wait for it).

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "webshell/app_handle.h"
#include "webshell/core/single_instance.h"

namespace lib {

class SecondStartRelay {
 public:
  explicit SecondStartRelay(bool trace) : trace_(trace) {}
  // Delivers waiting and later hand-overs to `app` on its UI thread.
  void attach(const webshell::AppHandlePtr& app);
  // Called by the guard's thread for each hand-over.
  void receive(webshell::InstanceMessage message);
  void keep(std::unique_ptr<webshell::InstanceGuard> guard) { guard_ = std::move(guard); }

 private:
  void deliver(const webshell::AppHandlePtr& app, webshell::InstanceMessage message);

  std::mutex mutex_;
  std::weak_ptr<webshell::AppHandle> app_;
  bool attached_ = false;
  std::vector<webshell::InstanceMessage> waiting_;
  const bool trace_;
  std::unique_ptr<webshell::InstanceGuard> guard_;  // destroyed first: its thread calls receive()
};

struct InstanceClaim {
  // Another launcher took our arguments: end with exit code 0.
  bool handed_over = false;
  // Set when this process is the first (or runs unguarded after an error).
  std::shared_ptr<SecondStartRelay> relay;
};

// `args`: our arguments, program path first.
InstanceClaim claim_single_instance(const std::vector<std::string>& args);

}  // namespace lib
