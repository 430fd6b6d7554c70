#pragma once

// The progress event of the install and uninstall jobs: "step" with
// {"step": 1..4, "pct": 0..100, "label": "..."}.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/async/job.h"
#include "webshell/app_handle.h"

namespace setup {

struct StepProgress {
  std::uint8_t step = 1;
  double pct = 0;  // keeps its fraction
  std::string label;
};

webshell::Json step_json(const StepProgress& progress);

// The jobs report through a ProgressSink: the stage is the step's number
// ("1" to "4"), and `done` of `total` gives the percentage, fraction kept.
void report_step(async::ProgressSink& progress, std::uint8_t step, std::uint64_t done,
                 std::uint64_t total, std::string_view label);
// The same at a whole percentage.
void report_step(async::ProgressSink& progress, std::uint8_t step, std::uint64_t pct,
                 std::string_view label);

// The sink that sends each report to the page as "step"; an event that
// cannot be delivered is lost, and so is a report of another stage.
class StepEvents final : public async::ProgressSink {
 public:
  explicit StepEvents(webshell::AppHandlePtr app) : app_(std::move(app)) {}
  void report(std::string_view stage, std::string_view label, std::uint64_t done,
              std::uint64_t total) override;

 private:
  webshell::AppHandlePtr app_;
};

// The labels of the jobs' steps.
inline constexpr std::string_view kLabelUnpack = "Installatiebestand uitpakken";
inline constexpr std::string_view kLabelInstall = "ZELK RP Launcher installeren";
inline constexpr std::string_view kLabelRegister = "Snelkoppelingen en deïnstallatie instellen";
inline constexpr std::string_view kLabelClose = "ZELK RP Launcher sluiten";
inline constexpr std::string_view kLabelRemove = "Bestanden verwijderen";
inline constexpr std::string_view kLabelCleanUp = "Opruimen";
inline constexpr std::string_view kLabelRemoveData = "Launchergegevens verwijderen";
inline constexpr std::string_view kLabelDone = "Klaar";

}  // namespace setup
