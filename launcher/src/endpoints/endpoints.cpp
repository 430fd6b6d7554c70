/*
 * Keeps the one table of service addresses for the process and lets tests swap it. A mutex guards
 * the pointer to the table, not the use of the reference get() returns; tables are const once
 * made, so readers need no lock.
 */
#include "launcher/src/endpoints/endpoints.h"

#include <memory>
#include <mutex>
#include <vector>

namespace endpoints {

namespace {
std::mutex g_mutex;
// Starts with the defaults of Endpoints and is never null, so get() can dereference it before any
// test has set a table.
std::shared_ptr<const Endpoints> g_table = std::make_shared<const Endpoints>();
}  // namespace

const Endpoints& get(base::RootPass) {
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

std::span<const Field> fields() {
  // Static, because the returned span only points at this array.
  static constexpr Field kFields[] = {
      {"java_distribution", &Endpoints::java_distribution},
      {"ms_identity", &Endpoints::ms_identity},
      {"xbox_user_auth", &Endpoints::xbox_user_auth},
      {"xbox_xsts", &Endpoints::xbox_xsts},
      {"minecraft_services", &Endpoints::minecraft_services},
      {"mojang_version_manifest", &Endpoints::mojang_version_manifest},
      {"mojang_assets", &Endpoints::mojang_assets},
      {"fabric_meta", &Endpoints::fabric_meta},
      {"fabric_maven", &Endpoints::fabric_maven},
      {"modrinth_api", &Endpoints::modrinth_api},
      {"mojang_profiles", &Endpoints::mojang_profiles},
      {"mojang_sessions", &Endpoints::mojang_sessions},
      {"mojang_textures", &Endpoints::mojang_textures},
  };
  return kFields;
}

}  // namespace endpoints
