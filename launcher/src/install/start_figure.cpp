#include "launcher/src/install/start_figure.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <utility>

namespace install {

namespace {

constexpr double kDownloadsFrom = 5;
constexpr double kDownloadsTo = 98;

// Where the bar stands once a step without bytes has begun.
std::optional<std::uint32_t> fixed_point(std::string_view stage) {
  static constexpr std::array<std::pair<std::string_view, std::uint32_t>, 5> kPoints = {{
      {"auth", 0},
      {"manifest", 2},
      {"meta", 4},
      {"profile", 98},
      {"launch", 100},
  }};
  for (const auto& [name, point] : kPoints)
    if (name == stage) return point;
  return std::nullopt;
}

}  // namespace

std::uint32_t StartFigure::step(std::string_view stage) {
  std::lock_guard lock(mutex_);
  if (auto point = fixed_point(stage)) passed_ = std::max(passed_, *point);
  return figure();
}

std::uint32_t StartFigure::bytes(std::string_view stage, const async::ByteCount& count) {
  std::lock_guard lock(mutex_);
  auto at = steps_.find(stage);
  if (at == steps_.end()) at = steps_.emplace(std::string(stage), Step{}).first;
  Step& step = at->second;
  const std::uint64_t came = count.done > step.done ? count.done - step.done : 0;
  if (came > 0) {
    // What was still to come before these bytes, as known now.
    std::uint64_t to_come = came + count.to_come();
    for (const auto& [name, other] : steps_)
      if (&other != &step) to_come += other.to_come;
    downloaded_ = came >= to_come ? 1.0
                                  : downloaded_ + (1 - downloaded_) * static_cast<double>(came) /
                                                      static_cast<double>(to_come);
  }
  step.begun = true;
  step.done = count.done;
  step.to_come = count.to_come();
  return figure();
}

void StartFigure::expect(std::string_view stage, std::uint64_t bytes) {
  std::lock_guard lock(mutex_);
  auto at = steps_.find(stage);
  if (at == steps_.end()) at = steps_.emplace(std::string(stage), Step{}).first;
  // A step under way counts its own bytes.
  if (!at->second.begun) at->second.to_come = bytes;
}

std::uint32_t StartFigure::figure() const {
  const double downloads = kDownloadsFrom + (kDownloadsTo - kDownloadsFrom) * downloaded_;
  // Downloads that have not moved it yet leave the bar at the last point.
  const double shown = downloaded_ > 0 ? std::max<double>(passed_, downloads) : passed_;
  return static_cast<std::uint32_t>(std::clamp(std::floor(shown), 0.0, 100.0));
}

}  // namespace install
