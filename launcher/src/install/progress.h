#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/async/guarded.h"
#include "base/async/job.h"
#include "launcher/src/events/events.h"
#include "launcher/src/install/start_figure.h"
#include "webshell/app_handle.h"

// Installation progress for the page: "install-progress" while the player
// waits for a start, and the background pass's status "prefetch-progress".
namespace install {

// Payload of "install-progress"; keys stage, done, total, label.
using InstallProgress = events::InstallProgress;

// The background pass's status, the payload of "prefetch-progress"; keys
// state, percent, label.
using PrefetchStatus = events::PrefetchStatus;

nlohmann::ordered_json install_progress_json(const InstallProgress& progress);
nlohmann::ordered_json prefetch_status_json(const PrefetchStatus& status);
// Compact text of prefetch_status_json.
std::string write_prefetch_status_json(const PrefetchStatus& status);

// The stored status of the application state: replaced and copied whole
// under its own lock, so a reader never sees a mix of two records.
using PrefetchStatusCell = base::Guarded<PrefetchStatus>;

// Sends "install-progress" to every window; failures are ignored. A null
// handle sends nothing.
void emit_install_progress(const webshell::AppHandlePtr& app, std::string_view stage,
                           std::string_view label, std::uint64_t done, std::uint64_t total);

// Stores the record, then (lock released) sends "prefetch-progress" with it.
void emit_prefetch_progress(const webshell::AppHandlePtr& app, PrefetchStatusCell& cell,
                            const PrefetchStatus& status);

// Where the install steps report: the progress sink of every long job. The
// play flow passes an InstallProgressReporter, the background pass a
// PrefetchReporter.
using ProgressReporter = async::ProgressSink;

// The last "install-progress" of a start, kept whole for a page that comes
// (back) while the start runs.
using KeptInstallProgress = base::Guarded<std::optional<InstallProgress>>;

// One "install-progress" event per report, with the bytes of a step that
// downloads and the whole start's figure (StartFigure); with `kept`, each
// one is also kept there. One per start.
class InstallProgressReporter final : public ProgressReporter {
 public:
  explicit InstallProgressReporter(webshell::AppHandlePtr app, KeptInstallProgress* kept = nullptr)
      : app_(std::move(app)), kept_(kept) {}
  void report(std::string_view stage, std::string_view label, std::uint64_t done,
              std::uint64_t total) override;
  // The stage "error", labelled "Fout: <text>", with the failure as the
  // page gets every failure (the rejection of a call carries the same).
  void report_failure(const base::Error& error) override;
  void report_files(std::string_view stage, std::string_view label, std::uint64_t done,
                    std::uint64_t total, async::ByteCount bytes, bool between_files) override;
  void expect_bytes(std::string_view stage, std::uint64_t bytes) override;

 private:
  webshell::AppHandlePtr app_;
  KeptInstallProgress* kept_;
  StartFigure figure_;
};

// Overall percentage of a background pass for one stage report: "meta" 0,
// "libraries" 5..30, "assets" 30..70, "mods" 70..92, "vehicles" 0..100 (no
// range of its own); a stage with total 0 counts as complete. Truncated.
std::uint32_t prefetch_stage_percent(std::string_view stage, std::uint64_t done,
                                     std::uint64_t total);

// Turns stage reports into one percentage and sends the status only when the
// whole-number percentage changes, so a pass sends a few hundred events at
// most however many files it fetches. Owned by one pass.
class PrefetchReporter final : public ProgressReporter {
 public:
  static constexpr std::uint32_t kJavaStepPercent = 92;

  PrefetchReporter(webshell::AppHandlePtr app, PrefetchStatusCell& cell)
      : app_(std::move(app)), cell_(cell) {}

  // Start of a pass: percentage 0 and the status "running", 0, "Bijwerken…".
  void start_pass();
  // The label a stage passes is not used here.
  void report(std::string_view stage, std::string_view label, std::uint64_t done,
              std::uint64_t total) override;
  // Sends "running", p, "Bijwerken… p%" unless p is the current percentage.
  void report_percent(std::uint32_t percent);
  void report_java_step() { report_percent(kJavaStepPercent); }

 private:
  webshell::AppHandlePtr app_;
  PrefetchStatusCell& cell_;
  std::atomic<std::uint32_t> percent_{0};
};

}  // namespace install
