#pragma once

// The settings of a call's facts, and the game folder they name, as they are
// now: for work that runs after its call or off its thread. Only the bodies
// scripts/check-layers names (and tests) include this header; every other
// body takes what its call read.

#include <filesystem>
#include <functional>

#include "launcher/src/facts/facts.h"
#include "launcher/src/settings_file/settings.h"

namespace facts {

struct LateReads {
  // Whether `call` reads the settings at all.
  static bool available(const CallFacts& call) { return static_cast<bool>(call.settings_reader_); }
  static settings_file::Settings settings(const CallFacts& call) { return call.settings_reader_(); }
  static std::filesystem::path game_dir(const CallFacts& call) { return call.game_dir_resolver_(); }
  // The readers themselves, to take along into work that outlives `call`.
  static std::function<settings_file::Settings()> settings_reader(const CallFacts& call) {
    return call.settings_reader_;
  }
  static std::function<std::filesystem::path()> game_dir_resolver(const CallFacts& call) {
    return call.game_dir_resolver_;
  }
};

}  // namespace facts
