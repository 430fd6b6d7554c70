#pragma once

#include <string>

namespace endpoints {

// Every outside service address the launcher talks to, with the production
// values as defaults. Addresses that come from launcher.json (the website,
// the manifest, the update feed) are not here: they live in the launcher
// configuration. Tests replace the table with addresses of fake servers on
// 127.0.0.1 through set_for_test(); a release build has no other override.
//
// Each module adds the addresses it needs in its own section below.
struct Endpoints {
  // --- Java distribution service ---
  // Base address of the Adoptium API (queried under /v3/assets/latest/...).
  std::string java_distribution = "https://api.adoptium.net";
  // --- Microsoft identity platform, Xbox Live, game services ---
  // --- Game metadata, libraries, assets, loader ---
  // --- Mod site ---
  // --- Profiles, sessions, textures ---
  // --- Chat service ---
};

// The table in force.
const Endpoints& get();

// Replaces the table (tests only).
void set_for_test(const Endpoints& table);

}  // namespace endpoints
