#pragma once

#include <cstdint>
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
// Both are weighed by bytes with a StartFigure.
namespace install {

// Payload of "install-progress"; keys stage, done, total, label, then what a
// report has of failure, bytesDone, bytesTotal, percent and waiting.
using InstallProgress = events::InstallProgress;

// The background pass's status, the payload of "prefetch-progress"; keys
// state, percent, label, then what it has of stage, bytesDone, bytesTotal
// and failure.
using PrefetchStatus = events::PrefetchStatus;

nlohmann::ordered_json install_progress_json(const InstallProgress& progress);
nlohmann::ordered_json prefetch_status_json(const PrefetchStatus& status);
// Compact text of prefetch_status_json.
std::string write_prefetch_status_json(const PrefetchStatus& status);

// The stored status of the application state: replaced and copied whole
// under its own lock, so a reader never sees a mix of two records.
using PrefetchStatusCell = async::Guarded<PrefetchStatus>;

// Sends "install-progress" to every window; failures are ignored. A null
// handle sends nothing.
void emit_install_progress(const webshell::AppHandlePtr& app, events::Stage stage,
                           std::string_view label, std::uint64_t done, std::uint64_t total);

// Stores the record, then (lock released) sends "prefetch-progress" with it.
void emit_prefetch_progress(const webshell::AppHandlePtr& app, PrefetchStatusCell& cell,
                            const PrefetchStatus& status);

// Where the install steps report: the progress sink of every long job. The
// play flow passes an InstallProgressReporter, the background pass a
// PrefetchReporter. Stages are the names of events::Stage; a report of any
// other name is not shown.
using ProgressReporter = async::ProgressSink;

// The last "install-progress" of a start, kept whole for a page that comes
// (back) while the start runs.
using KeptInstallProgress = async::Guarded<std::optional<InstallProgress>>;

// A report of the background pass as a start that waits for it shows it:
// what the pass does and its figure then.
struct PassReport {
  events::Stage stage = events::Stage::manifest;
  std::string label;
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  std::optional<async::ByteCount> bytes;  // for a step that downloads
  std::uint32_t percent = 0;
};

class InstallProgressReporter;

// The background pass's progress, for a start that waits for the pass to
// end: the pass hands over each report and, at its end, its figure; a start
// that follows meanwhile is given them, so its bar shows the pass's work and
// goes on from where the pass got. One per app. Thread-safe.
class PassRelay {
 public:
  // The pass's side: it begins, reports, ends.
  void open();
  void report(const PassReport& report);
  void close(const StartFigure& figure);

  // The start's side. While a pass runs, `start` is given its last report
  // at once (none when it has reported nothing yet), then each later one and
  // the pass's end, until it stops following; false when no pass runs.
  bool follow(InstallProgressReporter& start);
  void unfollow(InstallProgressReporter& start);

 private:
  std::mutex mutex_;
  bool open_ = false;
  std::optional<PassReport> last_;
  InstallProgressReporter* follower_ = nullptr;
};

// What a start's reporter shares with the rest of the program: its last
// report for a page that comes back, and the background pass it may wait for.
struct StartShare {
  KeptInstallProgress last;
  PassRelay pass;
};

// One "install-progress" event per report, with the bytes of a step that
// downloads and the whole start's figure (StartFigure); with a share, each
// one is also kept there, and while the start waits for the background pass
// (waiting(true)) its reports are the pass's, marked `waiting`. One per
// start.
class InstallProgressReporter final : public ProgressReporter {
 public:
  explicit InstallProgressReporter(webshell::AppHandlePtr app, StartShare* share = nullptr)
      : app_(std::move(app)), share_(share) {}
  ~InstallProgressReporter() override;
  InstallProgressReporter(const InstallProgressReporter&) = delete;
  InstallProgressReporter& operator=(const InstallProgressReporter&) = delete;

  void report(std::string_view stage, std::string_view label, std::uint64_t done,
              std::uint64_t total) override;
  // The stage "error", labelled "Fout: <text>", with the failure as the
  // page gets every failure (the rejection of a call carries the same).
  void report_failure(const base::Error& error) override;
  void report_files(std::string_view stage, std::string_view label, std::uint64_t done,
                    std::uint64_t total, async::ByteCount bytes, bool between_files) override;
  void expect_bytes(std::string_view stage, std::uint64_t bytes) override;
  void waiting(bool waits) override;

 private:
  friend class PassRelay;
  // From the relay, under its lock: a report of the pass followed (none: it
  // has said nothing yet), and its end.
  void pass_report(const PassReport* report);
  void pass_ended(const StartFigure& pass);
  void send(const InstallProgress& progress);

  webshell::AppHandlePtr app_;
  StartShare* share_;
  StartFigure figure_;
  std::mutex mutex_;
  std::optional<InstallProgress> last_;
};

// The background pass's status: its figure weighed by bytes as a start's
// is, sent when the whole-number figure or the stage changes, with the bytes
// of a file under way (which the downloads tell a few times a second at
// most), or when finished files have moved the bytes by a two-hundredth of
// what is expected (at least 256 KiB): many small files send no more than a
// few hundred events. With a relay, every report is handed on to a start
// that waits. Owned by one pass.
class PrefetchReporter final : public ProgressReporter {
 public:
  PrefetchReporter(webshell::AppHandlePtr app, PrefetchStatusCell& cell, PassRelay* relay = nullptr)
      : app_(std::move(app)), cell_(cell), relay_(relay) {}
  // A pass that began ends its relay here, with its figure.
  ~PrefetchReporter() override;
  PrefetchReporter(const PrefetchReporter&) = delete;
  PrefetchReporter& operator=(const PrefetchReporter&) = delete;

  // Start of a pass: the status "running", 0, "Bijwerken…".
  void start_pass();
  void report(std::string_view stage, std::string_view label, std::uint64_t done,
              std::uint64_t total) override;
  void report_files(std::string_view stage, std::string_view label, std::uint64_t done,
                    std::uint64_t total, async::ByteCount bytes, bool between_files) override;
  void expect_bytes(std::string_view stage, std::uint64_t bytes) override;

 private:
  void update(const PassReport& report, bool between_files);

  webshell::AppHandlePtr app_;
  PrefetchStatusCell& cell_;
  PassRelay* relay_;
  StartFigure figure_;
  std::mutex mutex_;
  bool opened_ = false;
  // What the last status said.
  std::uint32_t sent_percent_ = 0;
  std::optional<events::Stage> sent_stage_;
  std::uint64_t sent_bytes_ = 0;
};

}  // namespace install
