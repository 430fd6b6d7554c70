#include "launcher/src/play/install_pass.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "base/async/runtime.h"
#include "launcher/src/extramods/extras_sync.h"
#include "launcher/src/install/content_sync.h"
#include "launcher/src/java/java_discovery.h"
#include "launcher/src/java/java_download.h"
#include "launcher/src/logs/logs.h"
#include "launcher/src/play/flow_steps.h"

namespace play {

namespace fs = std::filesystem;
using events::Stage;

namespace {

// What the work beside a pass learns of the bytes its later steps will
// fetch, passed on to the pass's progress while the pass runs: such work may
// still be under way when a pass that failed has returned.
class SideNotes {
 public:
  explicit SideNotes(async::ProgressSink& progress) : progress_(&progress) {}
  void expect_bytes(std::string_view stage, std::uint64_t bytes) {
    std::lock_guard lock(mutex_);
    if (progress_) progress_->expect_bytes(stage, bytes);
  }
  void close() {
    std::lock_guard lock(mutex_);
    progress_ = nullptr;
  }

 private:
  std::mutex mutex_;
  async::ProgressSink* progress_;
};

// What one pass works with, step after step.
struct Pass {
  PlayEnv& env;
  const settings_file::Settings& s;
  bool official_mode;
  const install::InstallOptions& options;
  async::JobContext job;
  std::shared_ptr<SideNotes> notes;
};

// The manifest: the one read early when there is one, else read now.
base::Result<install::FetchedManifest> pass_manifest(
    const Pass& pass, std::future<install::ManifestSource> early_manifest) {
  pass.job.report(events::stage_name(Stage::manifest), "Manifest ophalen", 0, 1);
  install::ManifestSource source = stopped();
  if (early_manifest.valid()) {
    source = async::wait_or(early_manifest, stopped());
  } else {
    source = install::read_manifest_source(pass.env.call.http_client, pass.env.call.config);
  }
  return install::accept_launcher_manifest(std::move(source), pass.env.call.config,
                                           pass.env.server_offline, pass.env.app);
}

// The server's content is hashed while the game's own files are checked:
// the two touch different folders. The check works on copies of its own.
std::future<base::Result<install::ContentCheck>> start_content_check(const Pass& pass,
                                                                     const PassResult& out) {
  if (out.fetched.offline) return {};
  return pass.options.runtime.run_blocking(
      [&runtime = pass.options.runtime, game = out.game, manifest = out.fetched.manifest,
       tier = pass.s.tier, vehicles = pass.s.preload_vehicles, notes = pass.notes] {
        auto checked = install::check_content_files(game, {manifest, tier, {}, vehicles}, runtime);
        if (checked) {
          notes->expect_bytes(events::stage_name(Stage::mods),
                              install::planned_bytes(checked->content).estimate);
          notes->expect_bytes(events::stage_name(Stage::vehicles),
                              install::planned_bytes(checked->vehicles).estimate);
        }
        return checked;
      });
}

// Whether the pass ends with the Java the launcher looks for (and downloads
// where it finds none): not the player's own, and not for the official
// launcher.
bool finds_its_java(const Pass& pass) {
  return !pass.official_mode && (pass.s.use_bundled_java || pass.s.java_path.empty());
}

// The Java search too, for the major the manifest names: whether a Java
// download comes is then known before the first byte of the game files,
// and the search costs the start no time of its own. A manifest that names
// none leaves the major to the version record, read later.
bool java_searched_beside(const Pass& pass, const install::Manifest& manifest) {
  return finds_its_java(pass) && manifest.java > 0;
}

std::future<std::optional<fs::path>> start_java_search(const Pass& pass, const PassResult& out) {
  return pass.options.runtime.run_blocking([game = out.game, major = out.fetched.manifest.java,
                                            options = pass.env.java_search, notes = pass.notes] {
    auto found = java::find_java(game, major, options);
    notes->expect_bytes(java::kJavaStage, found ? 0 : java::kTypicalPackageBytes);
    return found;
  });
}

// The game's own files (normal mode), or the note that the official
// launcher's profile comes later.
base::Result<void> game_files_step(const Pass& pass, PassResult& out) {
  if (pass.official_mode) {
    pass.job.report(events::stage_name(Stage::meta), "Fabric-profiel ophalen", 0, 1);
    return {};
  }
  const auto& manifest = out.fetched.manifest;
  TM_ASSIGN_OR_RETURN(auto installed,
                      install::install_game_files(
                          pass.env.call.http_client, pass.env.call.endpoints, out.game,
                          manifest.minecraft, manifest.fabric_loader, pass.options, pass.job));
  out.installed = std::move(installed);
  return {};
}

// The server's content, from the check made beside the game files; left as
// it is while the server is offline.
base::Result<void> content_step(const Pass& pass, const PassResult& out, std::set<std::string> keep,
                                const base::Result<install::ContentCheck>& checked) {
  if (out.fetched.offline) {
    logs::log_line(kOfflineSkipLogText);
    return {};
  }
  TM_RETURN_IF_ERROR(checked);
  const install::ContentSyncInput input{out.fetched.manifest, pass.s.tier, std::move(keep),
                                        pass.s.preload_vehicles};
  return install::finish_content_files(pass.env.call.http_client, out.fetched.folder, out.game,
                                       input, *checked, pass.options, pass.job);
}

// The Java the game starts with: the player's own, one found, or one
// downloaded now.
base::Result<fs::path> java_step(const Pass& pass, const PassResult& out, bool java_searched,
                                 std::future<std::optional<fs::path>>& java_search) {
  if (!pass.s.use_bundled_java && !pass.s.java_path.empty()) return fs::path(pass.s.java_path);
  const auto& manifest = out.fetched.manifest;
  const std::uint32_t major = std::max(manifest.java, out.installed->java_major);
  if (pass.job.stop_requested()) return stopped();
  pass.job.report(java::kJavaStage, "Java zoeken", 0, 1);
  const auto search = [&] { return java::find_java(out.game, major, pass.env.java_search); };
  std::optional<fs::path> found;
  if (java_searched && major == manifest.java) {
    try {
      found = async::wait(java_search);
    } catch (...) {
      found = search();  // the search beside never ran
    }
  } else {
    found = search();
  }
  if (found) return *found;
  pass.job.report(java::kJavaStage, java::java_download_label(major), 0, 1);
  return java::download_java_runtime(pass.env.call.http_client, pass.env.call.endpoints, out.game,
                                     major, pass.env.java_runtime_locks, pass.job);
}

}  // namespace

base::Result<PassResult> install_pass(PlayEnv& env, const settings_file::Settings& s,
                                      bool official_mode, async::ProgressSink& progress,
                                      const install::InstallOptions& options, std::stop_token stop,
                                      std::future<install::ManifestSource> early_manifest) {
  const Pass pass{env,
                  s,
                  official_mode,
                  options,
                  {&progress, std::move(stop)},
                  std::make_shared<SideNotes>(progress)};
  const struct CloseNotes {
    SideNotes& notes;
    ~CloseNotes() { notes.close(); }
  } close_notes{*pass.notes};
  if (pass.job.stop_requested()) return stopped();
  TM_ASSIGN_OR_RETURN(auto fetched, pass_manifest(pass, std::move(early_manifest)));
  // Until a search says whether a Java package comes, one is taken to: the
  // bar keeps its share, so a package fetched after the game's files (whose
  // major only the version record names) still moves it.
  if (finds_its_java(pass)) pass.job.expect_bytes(java::kJavaStage, java::kTypicalPackageBytes);

  TM_ASSIGN_OR_RETURN(auto game, prepared_game_dir(env, s));
  PassResult out{std::move(fetched), std::move(game), {}, {}};
  const auto& manifest = out.fetched.manifest;

  if (pass.job.stop_requested()) return stopped();
  // The player's extra mods first: they are copied into mods, and the
  // server's content is checked against what is there afterwards.
  TM_ASSIGN_OR_RETURN(auto keep, extramods::sync_extra_mods(
                                     out.game, extramods::manifest_file_names(manifest.files)));

  auto content_check = start_content_check(pass, out);
  const bool java_searched = java_searched_beside(pass, manifest);
  std::future<std::optional<fs::path>> java_search;
  if (java_searched) java_search = start_java_search(pass, out);
  const auto game_files = game_files_step(pass, out);
  base::Result<install::ContentCheck> checked = stopped();
  if (content_check.valid()) checked = async::wait_or(content_check, stopped());
  TM_RETURN_IF_ERROR(game_files);
  TM_RETURN_IF_ERROR(content_step(pass, out, std::move(keep), checked));

  if (official_mode) return out;
  TM_ASSIGN_OR_RETURN(auto java, java_step(pass, out, java_searched, java_search));
  out.java = std::move(java);
  return out;
}

}  // namespace play
