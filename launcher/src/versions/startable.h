#pragma once

#include <string_view>

#include "base/json/json.h"
#include "base/result/result.h"

namespace versions {

// Whether the game of a version record can start from what the install puts
// in place. The install lays out class-path libraries only and extracts no
// natives, and the game is told which server to join with
// --quickPlayMultiplayer: a record whose libraries bring their natives for
// this system as classifiers (the form before 1.19: a library that applies
// here with a "natives" object naming this operating system) would die at
// window creation. Such a record fails (kind `other`, reason
// `unsupported_version`: trying again cannot help) with "Deze launcher
// ondersteunt Minecraft <id> niet. Meld het bij de beheerders van de
// server.", before anything of the game is downloaded.
base::Result<void> check_startable(const base::json::Value& record, std::string_view id);

}  // namespace versions
