#pragma once

// The settings of a call's work environment, and the game folder they name, as they are
// now: for work that runs after its call or off its thread. Only the bodies
// scripts/check-layers names (and tests) include this header; every other
// body takes what its call read.

#include <filesystem>
#include <functional>

#include "launcher/src/settings_file/settings.h"
#include "launcher/src/workenv/work_env.h"

namespace workenv {

struct LateReads {
  // Whether `call` reads the settings at all.
  static bool available(const WorkEnv& call) { return static_cast<bool>(call.settings_reader_); }
  static settings_file::Settings settings(const WorkEnv& call) { return call.settings_reader_(); }
  static std::filesystem::path game_dir(const WorkEnv& call) { return call.game_dir_resolver_(); }
  // The readers themselves, to take along into work that outlives `call`.
  static std::function<settings_file::Settings()> settings_reader(const WorkEnv& call) {
    return call.settings_reader_;
  }
  static std::function<std::filesystem::path()> game_dir_resolver(const WorkEnv& call) {
    return call.game_dir_resolver_;
  }
};

}  // namespace workenv
