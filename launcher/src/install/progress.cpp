/*
 * Turns the reports of install steps into two JSON event streams: one for a start the player waits
 * for, one for the background pass. Each reporter maps a stage name to a Stage, lets its
 * StartFigure reckon the percent under its own lock, then stores and emits the result. PassRelay
 * joins the two: between open and close it hands the pass's reports to a start that follows, and
 * at the end the pass's figure. Locks are taken in one order, pass reporter, relay, start
 * reporter, so nothing called under a start's lock may enter the relay.
 */
#include "launcher/src/install/progress.h"

#include <algorithm>
#include <utility>

#include "base/json/json.h"

namespace install {

namespace json = base::json;
using events::Stage;

nlohmann::ordered_json install_progress_json(const InstallProgress& progress) {
  return events::payload(events::kInstallProgress, progress);
}

nlohmann::ordered_json prefetch_status_json(const PrefetchStatus& status) {
  return events::payload(events::kPrefetchProgress, status);
}

std::string write_prefetch_status_json(const PrefetchStatus& status) {
  return json::write(prefetch_status_json(status));
}

void emit_install_progress(const webshell::AppHandlePtr& app, Stage stage, std::string_view label,
                           std::uint64_t done, std::uint64_t total) {
  // Goes round the reporters, so the event has no percent and the record kept for a returning page
  // stays as it was.
  events::emit(app, events::kInstallProgress,
               InstallProgress{stage, done, total, std::string(label)});
}

void emit_prefetch_progress(const webshell::AppHandlePtr& app, PrefetchStatusCell& cell,
                            const PrefetchStatus& status) {
  // Stored before the event goes out, so a page that reads the cell on receiving it finds this
  // record or a newer one.
  cell.set(status);
  events::emit(app, events::kPrefetchProgress, status);
}

namespace {

// The bytes a report shows: what came, and what there is in all once known.
void put_bytes(InstallProgress& progress, const async::ByteCount& bytes) {
  progress.bytes_done = bytes.done;
  // A total of 0 means the size is unknown: {512, 0, 2048} gives bytesDone 512 and no bytesTotal,
  // and the estimate is not shown.
  if (bytes.total > 0) progress.bytes_total = bytes.total;
}

}  // namespace

// ---- The relay -------------------------------------------------------------

void PassRelay::open() {
  std::lock_guard lock(mutex_);
  open_ = true;
  last_.reset();
}

void PassRelay::report(const PassReport& report) {
  std::lock_guard lock(mutex_);
  // Reports outside open and close are dropped, so last_ never holds something from a pass that is
  // over.
  if (!open_) return;
  last_ = report;
  if (follower_) follower_->pass_report(&report);
}

void PassRelay::close(const StartFigure& figure) {
  std::lock_guard lock(mutex_);
  // A second close does nothing, so a follower takes over the figure at most once per open.
  if (!open_) return;
  open_ = false;
  last_.reset();
  if (follower_) follower_->pass_ended(figure);
}

bool PassRelay::follow(InstallProgressReporter& start) {
  std::lock_guard lock(mutex_);
  if (!open_) return false;
  // There is room for one follower; a later one replaces it. Setting it and handing over last_
  // under the same lock means no report is missed or arrives out of order in between.
  follower_ = &start;
  start.pass_report(last_ ? &*last_ : nullptr);
  return true;
}

void PassRelay::unfollow(InstallProgressReporter& start) {
  std::lock_guard lock(mutex_);
  // The check keeps a start that was already replaced, or never followed, from cutting off the
  // present follower.
  if (follower_ == &start) follower_ = nullptr;
}

// ---- A start's reports -------------------------------------------------------

InstallProgressReporter::~InstallProgressReporter() {
  // The relay holds a bare pointer to this object. Unfollowing takes the relay's lock, so it also
  // waits for a hand-over in progress before the members go.
  if (share_) share_->pass.unfollow(*this);
}

// Called with the lock held, from the figure's reckoning on, so the page
// gets the figures in the order they were reckoned: never one going back.
void InstallProgressReporter::send(const InstallProgress& progress) {
  last_ = progress;
  if (share_) share_->last.set(progress);
  events::emit(app_, events::kInstallProgress, progress);
}

void InstallProgressReporter::report(std::string_view stage, std::string_view label,
                                     std::uint64_t done, std::uint64_t total) {
  const auto named = base::from_wire_name<Stage>(stage);
  if (!named) return;
  InstallProgress progress{*named, done, total, std::string(label)};
  std::lock_guard lock(mutex_);
  progress.percent = figure_.step(*named);
  send(progress);
}

void InstallProgressReporter::report_failure(const base::Error& error) {
  // Sent directly, not through send: last_ and the shared record keep the last step, and the event
  // has no percent.
  events::emit(app_, events::kInstallProgress,
               InstallProgress{.stage = Stage::error,
                               .label = "Fout: " + error.text(),
                               .failure = json::WireFailure::of(error)});
}

void InstallProgressReporter::report_files(std::string_view stage, std::string_view label,
                                           std::uint64_t done, std::uint64_t total,
                                           async::ByteCount bytes, bool) {
  const auto named = base::from_wire_name<Stage>(stage);
  if (!named) return;
  InstallProgress progress{*named, done, total, std::string(label)};
  put_bytes(progress, bytes);
  std::lock_guard lock(mutex_);
  progress.percent = figure_.bytes(*named, bytes);
  send(progress);
}

void InstallProgressReporter::expect_bytes(std::string_view stage, std::uint64_t bytes) {
  if (const auto named = base::from_wire_name<Stage>(stage)) figure_.expect(*named, bytes);
}

void InstallProgressReporter::waiting(bool waits) {
  // mutex_ must not be held here: follow calls back into pass_report, which locks it.
  if (!share_) return;
  if (waits) {
    (void)share_->pass.follow(*this);
  } else {
    share_->pass.unfollow(*this);
  }
}

void InstallProgressReporter::pass_report(const PassReport* report) {
  std::lock_guard lock(mutex_);
  InstallProgress progress;
  if (report) {
    progress = InstallProgress{report->stage, report->done, report->total, report->label};
    if (report->bytes) put_bytes(progress, *report->bytes);
    // The bar keeps the higher of the two figures: a start at 60 shows 60 while the pass is at 51.
    // The start's own figure_ is left alone until pass_ended.
    progress.percent = std::max(figure_.value(), report->percent);
  } else if (last_) {
    // The pass has not said what it does yet: the start's own step, waiting.
    progress = *last_;
  } else {
    // Neither side has reported anything, so there is no step to mark as waiting.
    return;
  }
  progress.waiting = true;
  send(progress);
}

// With the start at 0 and the pass ending at 74, the start's next step shows 74 instead of falling
// back.
void InstallProgressReporter::pass_ended(const StartFigure& pass) { figure_.go_on_from(pass); }

// ---- The background pass's status -----------------------------------------

namespace {

// The bytes between two statuses of a pass while its figure stands.
constexpr std::uint64_t kBytesStep = 256 * 1024;

}  // namespace

PrefetchReporter::~PrefetchReporter() {
  std::lock_guard lock(mutex_);
  // Only a pass that called start_pass closes the relay; otherwise a reporter that was merely
  // built could end another's pass.
  if (opened_ && relay_) relay_->close(figure_);
}

void PrefetchReporter::start_pass() {
  std::lock_guard lock(mutex_);
  sent_percent_ = 0;
  // With no stage on record, the first report after this differs from what was sent and always
  // goes out, even at 0 percent.
  sent_stage_.reset();
  sent_bytes_ = 0;
  if (!opened_ && relay_) relay_->open();
  opened_ = true;
  emit_prefetch_progress(app_, cell_,
                         PrefetchStatus{events::PrefetchState::running, 0, "Bijwerken…"});
}

void PrefetchReporter::report(std::string_view stage, std::string_view label, std::uint64_t done,
                              std::uint64_t total) {
  const auto named = base::from_wire_name<Stage>(stage);
  if (!named) return;
  std::lock_guard lock(mutex_);
  update(PassReport{*named, std::string(label), done, total, std::nullopt, figure_.step(*named)},
         false);
}

void PrefetchReporter::report_files(std::string_view stage, std::string_view label,
                                    std::uint64_t done, std::uint64_t total, async::ByteCount bytes,
                                    bool between_files) {
  const auto named = base::from_wire_name<Stage>(stage);
  if (!named) return;
  std::lock_guard lock(mutex_);
  update(PassReport{*named, std::string(label), done, total, bytes, figure_.bytes(*named, bytes)},
         between_files);
}

void PrefetchReporter::expect_bytes(std::string_view stage, std::uint64_t bytes) {
  if (const auto named = base::from_wire_name<Stage>(stage)) figure_.expect(*named, bytes);
}

// Called with the lock held, so the statuses and the relay's reports keep
// the order the figure took.
void PrefetchReporter::update(const PassReport& report, bool between_files) {
  // Handed on before the filter below, so a waiting start gets every report, including those the
  // status leaves out.
  if (relay_) relay_->report(report);
  const std::uint64_t bytes = report.bytes ? report.bytes->done : 0;
  const std::uint64_t expected =
      report.bytes ? std::max(report.bytes->total, report.bytes->estimate) : 0;
  // The count can fall when a download starts over. Taking the distance keeps the unsigned
  // subtraction from wrapping: from 5 MB back to 2 MB counts as 3 MB moved.
  const std::uint64_t moved = bytes > sent_bytes_ ? bytes - sent_bytes_ : sent_bytes_ - bytes;
  // The bytes of a file under way (the downloads tell them a few times a
  // second at most) are always shown, so the line is true where a download
  // stalls; finished files are many, and count in steps.
  const bool bytes_moved =
      moved > 0 && (between_files || moved >= std::max(kBytesStep, expected / 200));
  // A skipped report leaves the sent_ fields alone, so small moves add up. With 50 MB expected the
  // step is 256 KiB: of finished files of 128 KiB, the first is held back and the second sends. At
  // 100 MB expected the step is 512 KiB.
  if (report.percent == sent_percent_ && sent_stage_ == report.stage && !bytes_moved) return;
  sent_percent_ = report.percent;
  sent_stage_ = report.stage;
  sent_bytes_ = bytes;
  PrefetchStatus status{events::PrefetchState::running, report.percent,
                        "Bijwerken… " + std::to_string(report.percent) + "%"};
  status.stage = report.stage;
  if (report.bytes) {
    status.bytes_done = report.bytes->done;
    if (report.bytes->total > 0) status.bytes_total = report.bytes->total;
  }
  emit_prefetch_progress(app_, cell_, status);
}

}  // namespace install
