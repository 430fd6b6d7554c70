/*
 * Obtains the launcher manifest in two steps: reading the configured source, then deciding what to
 * do with the outcome. A failed network read falls back to the cached document, and from there
 * fresh and cached documents go through the same decoding, url resolution and source check. The
 * offline flag is set before any of the error returns, while the cache is written after the last
 * check.
 */
#include "launcher/src/install/manifest_fetch.h"

#include <optional>
#include <utility>

#include "base/result/result.h"
#include "launcher/src/install/sources.h"
#include "launcher/src/logs/logs.h"

namespace install {

ManifestSource read_manifest_source(const http::Client& client,
                                    const config::LoadedConfig& config) {
  return fetch_json_source(client, config.values.manifest_url, config.base_dir);
}

base::Result<FetchedManifest> fetch_launcher_manifest(const http::Client& client,
                                                      const config::LoadedConfig& config,
                                                      ServerOfflineFlag& server_offline,
                                                      const webshell::AppHandlePtr& app) {
  return accept_launcher_manifest(read_manifest_source(client, config), config, server_offline,
                                  app);
}

base::Result<FetchedManifest> accept_launcher_manifest(ManifestSource fetched,
                                                       const config::LoadedConfig& config,
                                                       ServerOfflineFlag& server_offline,
                                                       const webshell::AppHandlePtr& app) {
  const std::string& url = config.values.manifest_url;
  const bool network = url.starts_with("http");

  // When the branches below are done, either `value` or `failure` is set, so the early return can
  // dereference `failure` whenever `value` is empty.
  std::optional<base::json::Value> value;
  bool offline = false;
  std::optional<base::Error> failure;
  if (fetched) {
    value = std::move(*fetched);
  } else {
    // A failed read from disk says nothing about the server, so it leaves `offline` false.
    offline = network;
    // A manifest on disk never falls back: its cache would be some other
    // document than the one configured.
    auto cached = load_manifest_cache();
    if (cached && offline) {
      logs::log_line("manifest niet bereikbaar (" + fetched.error().text() +
                     "); offline verder met laatst bekende manifest");
      value = std::move(*cached);
    } else if (network) {
      failure = fetched.error().with_text("De ZELK-bestanden zijn niet te downloaden (" +
                                          fetched.error().text() +
                                          "). Staat de server aan? Probeer het zo opnieuw.");
    } else {
      failure = fetched.error().with_text("Het manifest staat niet op deze pc (" +
                                          fetched.error().text() +
                                          "). Zet manifestUrl in launcher.json op " +
                                          config::default_manifest_url() + " of een bestaand pad.");
    }
  }
  // Runs on success as well as failure: a fetch that works again clears an earlier offline state,
  // and a pass that ends in an error still reports its state.
  set_server_offline(server_offline, app, offline);
  if (!value) return base::fail(std::move(*failure));

  auto manifest = read_manifest(*value);
  if (!manifest) {
    // A document from the server is its fault; a file named in launcher.json, the setting's.
    auto invalid = manifest.error().with_lead("Manifest ongeldig: ");
    // A cached document that does not decode is reported this way too, since `network` depends on
    // the address and not on where the document came from.
    if (network)
      return base::fail(
          std::move(invalid).as(base::ErrorKind::server).from(base::Service::game_files));
    return base::fail(std::move(invalid).as(base::ErrorKind::invalid));
  }
  // Resolution comes before the check so that "./mods/a.jar" is judged as the full network address
  // it stands for. It changes `manifest` alone; `value` keeps the urls as written.
  resolve_manifest_urls(*manifest, url);
  if (is_http_source(url)) {
    if (auto checked = check_network_sources(*manifest); !checked)
      return base::fail(std::move(checked));
  }
  // `fetched` still reports success here, because only its value was moved out. A pass served from
  // the cache skips the write. The save must precede the return, which moves `value` into the
  // result.
  if (fetched && network) save_manifest_cache(*value);

  return FetchedManifest{.raw = std::move(*value),
                         .manifest = std::move(*manifest),
                         .offline = offline,
                         .folder = manifest_folder(url, config.base_dir)};
}

}  // namespace install
