/*
 * Carries a job's progress to the page: report_step packs the step number into a one-character
 * stage, and StepEvents turns it back into a number and a percentage.
 */
#include "setup/src/main/steps.h"

namespace setup {

webshell::Json step_json(const StepProgress& progress) {
  webshell::Json json = webshell::Json::object();
  json["step"] = progress.step;
  json["pct"] = progress.pct;
  json["label"] = progress.label;
  return json;
}

void report_step(async::ProgressSink& progress, std::uint8_t step, std::uint64_t done,
                 std::uint64_t total, std::string_view label) {
  // Holds for a single digit only: step 3 becomes "3". The view passed on points at this local, so
  // it is valid only during the call.
  const char stage = static_cast<char>('0' + step);
  progress.report(std::string_view(&stage, 1), label, done, total);
}

void report_step(async::ProgressSink& progress, std::uint8_t step, std::uint64_t pct,
                 std::string_view label) {
  report_step(progress, step, pct, 100, label);
}

void StepEvents::report(std::string_view stage, std::string_view label, std::uint64_t done,
                        std::uint64_t total) {
  if (!app_ || stage.size() != 1 || stage[0] < '1' || stage[0] > '4') return;
  const auto step = static_cast<std::uint8_t>(stage[0] - '0');
  // A total of 0 gives 0 percent instead of a division by zero.
  const double pct =
      total == 0 ? 0.0 : static_cast<double>(done) / static_cast<double>(total) * 100.0;
  (void)app_->emit("step", step_json({step, pct, std::string(label)}));
}

}  // namespace setup
