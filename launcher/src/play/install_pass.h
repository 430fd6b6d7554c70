#pragma once

// The install pass that the play flow and the background pass share: the
// manifest, the game folder, the player's extra mods, the game's own files,
// the server's content and the Java runtime, in that order. The caller holds
// the install lock.

#include <cstdint>
#include <filesystem>
#include <future>
#include <optional>
#include <stop_token>
#include <string_view>

#include "base/async/job.h"
#include "base/result/result.h"
#include "launcher/src/install/downloads.h"
#include "launcher/src/install/game_install.h"
#include "launcher/src/install/manifest_fetch.h"
#include "launcher/src/install/progress.h"
#include "launcher/src/paths/game_dir.h"
#include "launcher/src/play/play_flow.h"
#include "launcher/src/settings_file/settings.h"

namespace play {

// Where one install pass reports, chosen by whoever runs it: the stages the
// waiting player sees, or the background pass's percentage.
class PassProgress : public async::ProgressSink {
 public:
  virtual void looking_for_java() = 0;
  virtual void downloading_java(std::uint32_t major) = 0;
};

// The play flow's pass: every step to the job's sink.
class ForegroundPass final : public PassProgress {
 public:
  explicit ForegroundPass(const async::JobContext& job) : job_(job) {}
  void report(std::string_view stage, std::string_view label, std::uint64_t done,
              std::uint64_t total) override {
    job_.report(stage, label, done, total);
  }
  void report_files(std::string_view stage, std::string_view label, std::uint64_t done,
                    std::uint64_t total, async::ByteCount bytes, bool between_files) override {
    job_.report_files(stage, label, done, total, bytes, between_files);
  }
  void expect_bytes(std::string_view stage, std::uint64_t bytes) override {
    job_.expect_bytes(stage, bytes);
  }
  void looking_for_java() override;
  void downloading_java(std::uint32_t major) override;

 private:
  const async::JobContext& job_;
};

// The background pass: one percentage; the Java search is its last step.
class BackgroundPass final : public PassProgress {
 public:
  explicit BackgroundPass(install::PrefetchReporter& reporter) : reporter_(reporter) {}
  void report(std::string_view stage, std::string_view label, std::uint64_t done,
              std::uint64_t total) override {
    reporter_.report(stage, label, done, total);
  }
  void looking_for_java() override { reporter_.report_java_step(); }
  void downloading_java(std::uint32_t) override {}

 private:
  install::PrefetchReporter& reporter_;
};

struct PassResult {
  install::FetchedManifest fetched;
  paths::GameDir game;  // judged and opened by the pass: every step writes there
  std::optional<install::InstalledVersion> installed;
  std::optional<std::filesystem::path> java;
};

// The pass itself; `early_manifest`, when valid, is the manifest read
// already. Ends with "gestopt" between steps and inside the downloads once
// `stop` is requested.
base::Result<PassResult> install_pass(PlayEnv& env, const settings_file::Settings& s,
                                      bool official_mode, PassProgress& progress,
                                      const install::InstallOptions& options, std::stop_token stop,
                                      std::future<install::ManifestSource> early_manifest = {});

}  // namespace play
