#include "launcher/src/install/progress.h"

#include <algorithm>
#include <cmath>

#include "base/json/json.h"

namespace install {

namespace json = base::json;

namespace {}  // namespace

nlohmann::ordered_json install_progress_json(const InstallProgress& progress) {
  return events::payload(events::kInstallProgress, progress);
}

nlohmann::ordered_json prefetch_status_json(const PrefetchStatus& status) {
  return events::payload(events::kPrefetchProgress, status);
}

std::string write_prefetch_status_json(const PrefetchStatus& status) {
  return json::write(prefetch_status_json(status));
}

void emit_install_progress(const webshell::AppHandlePtr& app, std::string_view stage,
                           std::string_view label, std::uint64_t done, std::uint64_t total) {
  events::emit(app, events::kInstallProgress,
               InstallProgress{std::string(stage), done, total, std::string(label)});
}

void emit_prefetch_progress(const webshell::AppHandlePtr& app, PrefetchStatusCell& cell,
                            const PrefetchStatus& status) {
  cell.set(status);
  events::emit(app, events::kPrefetchProgress, status);
}

namespace {

// Keeps the step for a page that comes later, then tells the page of now.
void send(const webshell::AppHandlePtr& app, KeptInstallProgress* kept,
          const InstallProgress& progress) {
  if (kept) kept->set(progress);
  events::emit(app, events::kInstallProgress, progress);
}

InstallProgress failure_progress(const base::Error& error) {
  return InstallProgress{.stage = "error",
                         .label = "Fout: " + error.text(),
                         .failure = base::json::WireFailure::of(error)};
}

}  // namespace

void InstallProgressReporter::report(std::string_view stage, std::string_view label,
                                     std::uint64_t done, std::uint64_t total) {
  InstallProgress progress{std::string(stage), done, total, std::string(label)};
  progress.percent = figure_.step(stage);
  send(app_, kept_, progress);
}

void InstallProgressReporter::report_failure(const base::Error& error) {
  events::emit(app_, events::kInstallProgress, failure_progress(error));
}

void InstallProgressReporter::report_files(std::string_view stage, std::string_view label,
                                           std::uint64_t done, std::uint64_t total,
                                           async::ByteCount bytes, bool) {
  InstallProgress progress{std::string(stage), done, total, std::string(label)};
  progress.bytes_done = bytes.done;
  if (bytes.total > 0) progress.bytes_total = bytes.total;
  progress.percent = figure_.bytes(stage, bytes);
  send(app_, kept_, progress);
}

void InstallProgressReporter::expect_bytes(std::string_view stage, std::uint64_t bytes) {
  figure_.expect(stage, bytes);
}

std::uint32_t prefetch_stage_percent(std::string_view stage, std::uint64_t done,
                                     std::uint64_t total) {
  const double r =
      total == 0 ? 1.0 : std::min(1.0, static_cast<double>(done) / static_cast<double>(total));
  double p = 0;
  if (stage == "libraries") {
    p = 5 + 25 * r;
  } else if (stage == "assets") {
    p = 30 + 40 * r;
  } else if (stage == "mods") {
    p = 70 + 22 * r;
  } else if (stage == "vehicles") {
    p = 100 * r;
  }
  return static_cast<std::uint32_t>(std::clamp(std::trunc(p), 0.0, 4294967295.0));
}

void PrefetchReporter::start_pass() {
  percent_.store(0);
  emit_prefetch_progress(app_, cell_, PrefetchStatus{"running", 0, "Bijwerken…"});
}

void PrefetchReporter::report(std::string_view stage, std::string_view, std::uint64_t done,
                              std::uint64_t total) {
  report_percent(prefetch_stage_percent(stage, done, total));
}

void PrefetchReporter::report_percent(std::uint32_t percent) {
  if (percent_.exchange(percent) == percent) return;
  emit_prefetch_progress(
      app_, cell_,
      PrefetchStatus{"running", percent, "Bijwerken… " + std::to_string(percent) + "%"});
}

}  // namespace install
