#pragma once

#include <span>
#include <string>
#include <string_view>

#include "base/pass/root_pass.h"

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
  // Sign-in host: /consumers/oauth2/v2.0/authorize and /token, and the
  // native-client redirect /common/oauth2/nativeclient.
  std::string ms_identity = "https://login.microsoftonline.com";
  // Xbox Live user authentication (/user/authenticate).
  std::string xbox_user_auth = "https://user.auth.xboxlive.com";
  // XSTS (/xsts/authorize).
  std::string xbox_xsts = "https://xsts.auth.xboxlive.com";
  // Game services: /authentication/login_with_xbox and /minecraft/profile.
  std::string minecraft_services = "https://api.minecraftservices.com";
  // --- Game metadata, libraries, assets, loader ---
  // Mojang's version manifest; each entry names its version record's address,
  // and the record names its libraries' and client jar's addresses.
  std::string mojang_version_manifest =
      "https://piston-meta.mojang.com/mc/game/version_manifest_v2.json";
  // Asset object store, no trailing "/": objects lie at /<first two of hash>/<hash>.
  std::string mojang_assets = "https://resources.download.minecraft.net";
  // Loader metadata; a profile lies at /<game version>/<loader version>/profile/json.
  std::string fabric_meta = "https://meta.fabricmc.net/v2/versions/loader";
  // Loader Maven repository, for loader libraries that name no repository.
  std::string fabric_maven = "https://maven.fabricmc.net/";
  // --- Mod site ---
  // Modrinth's API, version 2: /project/<id>, /project/<id>/version,
  // /version/<id>, /search.
  std::string modrinth_api = "https://api.modrinth.com/v2";
  // --- Profiles, sessions, textures ---
  // Player profiles by name (/users/profiles/minecraft/<name>).
  std::string mojang_profiles = "https://api.mojang.com";
  // Profiles with textures (/session/minecraft/profile/<id>).
  std::string mojang_sessions = "https://sessionserver.mojang.com";
  // The only host skin images are fetched from.
  std::string mojang_textures = "https://textures.minecraft.net";
  // --- Chat service ---
};

// The table in force. For the composition roots (base/pass/root_pass.h),
// which hand it to the commands; a body takes its call's.
const Endpoints& get(base::RootPass);
template <base::InTestCode Test = base::TestRootPass>
const Endpoints& get() {
  return get(Test::make());
}

// Replaces the table (tests only).
void set_for_test(const Endpoints& table);

// Every entry of the table by its field name, for test tools that point
// entries at local fake services by name (tm-invoke --endpoints FILE). A new
// entry must be added here too; the module's test checks that none is missing.
struct Field {
  std::string_view name;
  std::string Endpoints::*member;
};
std::span<const Field> fields();

}  // namespace endpoints
