#pragma once

#include <array>
#include <cstdint>
#include <mutex>

#include "base/async/job.h"
#include "launcher/src/events/progress_vocabulary.h"

namespace install {

// The one figure of a whole start, 0 to 100, that every page shows, and of
// a background pass, which runs the start's downloads:
// - the steps before the downloads stand at fixed low points ("auth" 0,
//   "manifest" 2, "meta" 4), "profile" at 98 and "launch" at 100;
// - the downloads ("libraries", "assets", "mods", "vehicles", "java")
//   share 5 to 98 by their bytes. What is left of that span is shared out
//   over the bytes still to come as far as they are known at that moment
//   (the sizes files state, the lengths their replies announce, what later
//   steps expect), and every byte that comes moves the figure by its share.
//   A step learned of late, or a guess that proves wrong, changes how fast
//   the rest moves, never where the figure stands: it never goes back, and
//   it does not stand still while bytes come.
// Other stages leave the figure where it is. Thread-safe.
class StartFigure {
 public:
  using Stage = events::Stage;

  // A report of `stage` without bytes; the figure after it.
  std::uint32_t step(Stage stage);
  // The bytes of a download step so far; the figure after them.
  std::uint32_t bytes(Stage stage, const async::ByteCount& count);
  // A download step that has not begun will fetch about `bytes`.
  void expect(Stage stage, std::uint64_t bytes);
  // The figure now.
  std::uint32_t value() const;
  // Goes on from where `other` stands when that is further (a start that
  // waited for the background pass goes on from where the pass got). The
  // bytes of this figure's steps count afresh from here: the downloads to
  // come are new ones.
  void go_on_from(const StartFigure& other);

 private:
  struct Step {
    bool begun = false;
    std::uint64_t done = 0;
    std::uint64_t to_come = 0;
  };
  std::uint32_t figure() const;

  mutable std::mutex mutex_;
  // The share of the download span that is done, 0 to 1.
  double downloaded_ = 0;
  // The highest fixed point passed.
  std::uint32_t passed_ = 0;
  std::array<Step, events::kStageNames.size()> steps_{};
};

}  // namespace install
