#pragma once

// The progress event of the install and uninstall jobs: "step" with
// {"step": 1..4, "pct": 0..100, "label": "..."}.

#include <cstdint>
#include <string>
#include <string_view>

#include "webshell/app_handle.h"

namespace setup {

struct StepProgress {
  std::uint8_t step = 1;
  double pct = 0;  // keeps its fraction
  std::string label;
};

webshell::Json step_json(const StepProgress& progress);

// Sends "step" to the page; an event that cannot be delivered is lost.
void emit_step(const webshell::AppHandlePtr& app, std::uint8_t step, double pct,
               std::string_view label);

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
