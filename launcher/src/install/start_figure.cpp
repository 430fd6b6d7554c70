/*
 * Works out one progress figure from two values that never go down: the highest fixed point passed
 * and the share of the downloads done. Steps without bytes raise the first; byte counts raise the
 * second, weighed against what the other steps still expect.
 */
#include "launcher/src/install/start_figure.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace install {

namespace {

constexpr double kDownloadsFrom = 5;
constexpr double kDownloadsTo = 98;

// Where the bar stands once a step without bytes has begun.
std::optional<std::uint32_t> fixed_point(events::Stage stage) {
  using events::Stage;
  switch (stage) {
    case Stage::auth:
      return 0;
    case Stage::manifest:
      return 2;
    case Stage::meta:
      return 4;
    case Stage::profile:
      return 98;
    case Stage::launch:
      return 100;
    case Stage::libraries:
    case Stage::assets:
    case Stage::mods:
    case Stage::vehicles:
    case Stage::java:
    case Stage::error:
      break;
  }
  return std::nullopt;
}

}  // namespace

std::uint32_t StartFigure::step(Stage stage) {
  std::lock_guard lock(mutex_);
  if (auto point = fixed_point(stage)) passed_ = std::max(passed_, *point);
  return figure();
}

std::uint32_t StartFigure::bytes(Stage stage, const async::ByteCount& count) {
  std::lock_guard lock(mutex_);
  Step& step = steps_[static_cast<std::size_t>(stage)];
  // A count lower than the last one adds nothing, but it is stored below, so bytes fetched again
  // count again from there.
  const std::uint64_t came = count.done > step.done ? count.done - step.done : 0;
  if (came > 0) {
    // What was still to come before these bytes, as known now.
    std::uint64_t to_come = came + count.to_come();
    for (const auto& other : steps_)
      if (&other != &step) to_come += other.to_come;
    // From 0, with 25 bytes in, 75 left in this step and 100 expected elsewhere, the share becomes
    // 25/200 = 0.125, and the figure 5 + 93 * 0.125 = 16.625, shown as 16.
    downloaded_ = came >= to_come ? 1.0
                                  : downloaded_ + (1 - downloaded_) * static_cast<double>(came) /
                                                      static_cast<double>(to_come);
  }
  step.begun = true;
  step.done = count.done;
  step.to_come = count.to_come();
  return figure();
}

void StartFigure::expect(Stage stage, std::uint64_t bytes) {
  std::lock_guard lock(mutex_);
  Step& step = steps_[static_cast<std::size_t>(stage)];
  // A step under way counts its own bytes.
  if (!step.begun) step.to_come = bytes;
}

std::uint32_t StartFigure::value() const {
  std::lock_guard lock(mutex_);
  return figure();
}

void StartFigure::go_on_from(const StartFigure& other) {
  // Locking the same mutex twice below would be undefined behaviour.
  if (&other == this) return;
  // Takes both locks without deadlock, even if two figures go on from each other at once.
  std::scoped_lock lock(mutex_, other.mutex_);
  downloaded_ = std::max(downloaded_, other.downloaded_);
  passed_ = std::max(passed_, other.passed_);
  steps_ = {};
}

std::uint32_t StartFigure::figure() const {
  const double downloads = kDownloadsFrom + (kDownloadsTo - kDownloadsFrom) * downloaded_;
  // Downloads that have not moved it yet leave the bar at the last point.
  const double shown = downloaded_ > 0 ? std::max<double>(passed_, downloads) : passed_;
  return static_cast<std::uint32_t>(std::clamp(std::floor(shown), 0.0, 100.0));
}

}  // namespace install
