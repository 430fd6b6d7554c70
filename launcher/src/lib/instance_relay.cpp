/*
 * Settles which process stays as the launcher and carries the arguments of later starts into it.
 * Hand-overs enter through receive(), which queues them until attach() has run and posts them to
 * the app afterwards. One mutex covers both, so a message cannot fall between the queue and the
 * app.
 */
#include "launcher/src/lib/instance_relay.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "launcher/src/lib/app_state.h"
#include "launcher/src/lib/context.h"
#include "launcher/src/logs/logs.h"

namespace lib {

void SecondStartRelay::deliver(const webshell::AppHandlePtr& app, webshell::InstanceMessage m) {
  app->post([app, m = std::move(m)] { on_second_instance(app, m.args, m.cwd); });
}

void SecondStartRelay::receive(webshell::InstanceMessage message) {
  if (trace_) {
    // The same diagnostics line the framework writes for its own guard.
    std::string line = "webshell-trace second-instance cwd=" + message.cwd;
    for (const auto& a : message.args) line += " " + a;
    std::fprintf(stderr, "%s\n", line.c_str());
  }
  std::lock_guard lock(mutex_);
  if (!attached_) {
    waiting_.push_back(std::move(message));
    return;
  }
  // The app is held weakly: a hand-over that comes after it is gone is dropped.
  if (auto app = app_.lock()) deliver(app, std::move(message));
}

void SecondStartRelay::attach(const webshell::AppHandlePtr& app) {
  std::lock_guard lock(mutex_);
  app_ = app;
  attached_ = true;
  // Posted under the lock, so a hand-over arriving now lands behind those that waited.
  for (auto& m : waiting_) deliver(app, std::move(m));
  waiting_.clear();
}

InstanceClaim claim_single_instance(const std::vector<std::string>& args) {
  webshell::InstanceMessage mine{args, {}};
  if (char* cwd = ::getcwd(nullptr, 0)) {
    mine.cwd = cwd;
    std::free(cwd);
  }
  auto relay = std::make_shared<SecondStartRelay>(std::getenv("TM_WEBSHELL_TRACE") != nullptr);
  // A plain pointer, since the relay comes to own the guard: a shared_ptr in the guard's callback
  // would keep both alive forever.
  SecondStartRelay* target = relay.get();
  auto start = webshell::InstanceGuard::start(
      std::string(kIdentifier), mine,
      [target](webshell::InstanceMessage m) { target->receive(std::move(m)); });
  if (start.handed_over) return {true, nullptr};
  if (!start.error.empty()) {
    // Unguarded, a second start runs beside this one: the log says why.
    const std::string line = webshell::unguarded_text(start.error);
    std::fprintf(stderr, "%s\n", line.c_str());
    logs::log_line(line);
  }
  relay->keep(std::move(start.guard));
  return {false, relay};
}

}  // namespace lib
