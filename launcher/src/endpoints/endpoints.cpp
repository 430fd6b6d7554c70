#include "launcher/src/endpoints/endpoints.h"

#include <vector>
#include <memory>
#include <mutex>

namespace endpoints {

namespace {
std::mutex g_mutex;
std::shared_ptr<const Endpoints> g_table = std::make_shared<const Endpoints>();
}  // namespace

const Endpoints& get() {
  std::lock_guard lock(g_mutex);
  // Tables set by tests are kept alive for the process's life, so the
  // reference stays valid after a later replacement.
  return *g_table;
}

void set_for_test(const Endpoints& table) {
  static std::mutex keep_mutex;
  static std::vector<std::shared_ptr<const Endpoints>> kept;
  auto next = std::make_shared<const Endpoints>(table);
  {
    std::lock_guard keep(keep_mutex);
    kept.push_back(next);
  }
  std::lock_guard lock(g_mutex);
  g_table = next;
}

}  // namespace endpoints
