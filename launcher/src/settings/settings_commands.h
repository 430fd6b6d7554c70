#pragma once

#include <expected>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "base/clock/clock.h"
#include "base/result/result.h"
#include "launcher/src/hardware/hardware.h"
#include "launcher/src/settings_file/settings.h"

// The page's two settings commands.
namespace settings {

using Detect = std::function<hardware::HardwarePreset()>;

// Command get_settings: the settings with the game client's newer values
// merged in (not saved). At the first start (no hardware-preset.json) it
// detects the hardware, writes hardware-preset.json and, when settings.json is
// missing too, creates it with tier "laag" and the proposed memory. Never
// fails. `detect` defaults to hardware::detect_hardware.
base::Result<settings_file::Settings> get_settings(const Detect& detect = {});

// Reads the page's `settings` argument by the rules of settings.json (object
// or array form, missing keys default, unknown keys ignored). The error is the
// reader's text, for the command handler's argument error.
base::Result<settings_file::Settings> settings_argument(const nlohmann::ordered_json& value);

// The record as save_settings stores it: tier outside laag/normaal/hoog
// becomes "normaal", ramMb limited to 1024..32768, updatedAt the current time
// in milliseconds, and an emoteSpeed that is not a finite number the default.
settings_file::Settings normalized_for_save(settings_file::Settings s, const base::Clock& clock);

// Command save_settings: normalises, writes settings.json, then mirrors the
// game-side values into the game folder. A clientDir other than the stored
// one is judged first as a choice (gamedir::judge_choice) and stored in the
// spelling it gives; one that may not be the game folder is refused with its
// sentence and nothing is saved. A stored game folder that may not be used
// (any more) gets nothing: its refusal (gamedir::open_game_dir) is the
// answer, with settings.json saved all the same.
base::Result<void> save_settings(settings_file::Settings s, const base::Clock& clock);

}  // namespace settings
