#include "setup/src/main/steps.h"

namespace setup {

webshell::Json step_json(const StepProgress& progress) {
  webshell::Json json = webshell::Json::object();
  json["step"] = progress.step;
  json["pct"] = progress.pct;
  json["label"] = progress.label;
  return json;
}

void emit_step(const webshell::AppHandlePtr& app, std::uint8_t step, double pct,
               std::string_view label) {
  if (!app) return;
  (void)app->emit("step", step_json({step, pct, std::string(label)}));
}

}  // namespace setup
