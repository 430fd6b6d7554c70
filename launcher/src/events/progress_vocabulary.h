#pragma once

// The names the page's progress is told by, defined once: the stages of a
// start or install pass ("install-progress"), the background pass's states
// ("prefetch-progress") and how the launcher's window stands aside while the
// game runs ("game-state"). They travel by these names and are generated into
// the page's surface as unions (InstallStage, PrefetchState, GameMode), so a
// page table that forgets one, or names one the launcher lacks, does not type
// check.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "base/json/failure.h"
#include "base/json/wire_enum.h"

namespace events {

// The steps of a start, in their order; an install pass runs the middle ones.
enum class Stage : std::uint8_t {
  auth,       // the sign-in is checked
  manifest,   // the launcher manifest is read
  meta,       // the version records
  libraries,  // the game and its loader
  assets,     // the game's sounds and textures
  mods,       // the server's content
  vehicles,   // the vehicles, when they are preloaded
  java,       // the Java runtime is looked for or downloaded
  profile,    // the official launcher's profile is written
  launch,     // the game or the official launcher starts
  error,      // the start failed
};

inline constexpr std::array<std::string_view, 11> kStageNames = {
    "auth",     "manifest", "meta",    "libraries", "assets", "mods",
    "vehicles", "java",     "profile", "launch",    "error",
};
static_assert(kStageNames.size() == static_cast<std::size_t>(Stage::error) + 1);

// The background pass's status; "" before any pass has said anything.
enum class PrefetchState : std::uint8_t {
  none,
  running,  // a pass is under way
  ready,    // the game folder is up to date
  error,    // the last pass failed
  off,      // background updating is switched off
};

inline constexpr std::array<std::string_view, 5> kPrefetchStateNames = {
    "", "running", "ready", "error", "off",
};
static_assert(kPrefetchStateNames.size() == static_cast<std::size_t>(PrefetchState::off) + 1);

// Where the launcher's window is while the game runs; "" while no game runs.
enum class GameMode : std::uint8_t {
  none,
  tray,     // in the tray
  compact,  // small, in a corner above the game
  close,    // closed
};

inline constexpr std::array<std::string_view, 4> kGameModeNames = {
    "",
    "tray",
    "compact",
    "close",
};
static_assert(kGameModeNames.size() == static_cast<std::size_t>(GameMode::close) + 1);

constexpr std::span<const std::string_view> wire_names(Stage) { return kStageNames; }
constexpr std::span<const std::string_view> wire_names(PrefetchState) {
  return kPrefetchStateNames;
}
constexpr std::span<const std::string_view> wire_names(GameMode) { return kGameModeNames; }

constexpr std::string_view stage_name(Stage stage) { return base::wire_name(stage); }

// The page's names of the unions.
inline constexpr std::string_view kStageType = "InstallStage";
inline constexpr std::string_view kPrefetchStateType = "PrefetchState";
inline constexpr std::string_view kGameModeType = "GameMode";

// The whole vocabulary of the command surface: the failure's, then the
// progress's.
inline base::json::Value vocabulary() {
  namespace json = base::json;
  json::Value all = json::vocabulary();
  all.push_back(json::vocabulary_entry<Stage>(kStageType));
  all.push_back(json::vocabulary_entry<PrefetchState>(kPrefetchStateType, json::EmptyName::value));
  all.push_back(json::vocabulary_entry<GameMode>(kGameModeType, json::EmptyName::value));
  return all;
}

}  // namespace events
