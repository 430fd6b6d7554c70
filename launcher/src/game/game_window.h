#pragma once

// The launcher window's state around a running game: the geometry saved
// before compact mode, bringing the main window back, and the "game-state"
// event that tells the page which state the window is in.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "launcher/src/events/events.h"
#include "webshell/app_handle.h"

namespace game {

// The main window's own minimum size, logical pixels.
inline constexpr double kMainMinWidth = 1080;
inline constexpr double kMainMinHeight = 700;
// The compact window while a game runs, and its distance to the right and
// bottom edge of the work area, logical pixels.
inline constexpr std::int32_t kCompactWidth = 360;
inline constexpr std::int32_t kCompactHeight = 112;
inline constexpr std::int32_t kCompactMargin = 16;

// The main window's outer size and position before it was made compact, in
// the framework's window units (GTK places windows in logical pixels, so the
// scale factor is already applied). Never written to disk.
struct SavedGeometry {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const SavedGeometry&) const = default;
};

// Managed state of the app, registered empty at start-up.
class Saved {
 public:
  void put(SavedGeometry geometry) {
    std::lock_guard lock(mutex_);
    geometry_ = geometry;
  }
  // Reads and empties.
  std::optional<SavedGeometry> take() {
    std::lock_guard lock(mutex_);
    auto out = geometry_;
    geometry_.reset();
    return out;
  }
  // Takes the record and hands it to `apply` while the lock is still held,
  // so a compact hide cannot slip in between. False when there was none.
  template <class F>
  bool take_and_apply(F&& apply) {
    std::lock_guard lock(mutex_);
    if (!geometry_) return false;
    SavedGeometry g = *geometry_;
    geometry_.reset();
    apply(g);
    return true;
  }

 private:
  std::mutex mutex_;
  std::optional<SavedGeometry> geometry_;
};

// Payload of "game-state"; the mode is where the window went while the game
// runs, none otherwise.
using GameState = events::GameState;

// What "game-state" last told the pages, so that a page loaded again can be
// told as well. Managed state of the app, registered at setup.
class WindowMode {
 public:
  void set(GameState state) {
    std::lock_guard lock(mutex_);
    state_ = std::move(state);
  }
  GameState get() {
    std::lock_guard lock(mutex_);
    return state_;
  }
  // Whether a game start of this run has put the main window aside (in the
  // tray, or compact) and it has not been brought back since.
  void set_aside(bool aside) {
    std::lock_guard lock(mutex_);
    aside_ = aside;
  }
  bool aside() {
    std::lock_guard lock(mutex_);
    return aside_;
  }

 private:
  std::mutex mutex_;
  GameState state_;
  bool aside_ = false;
};

// Sends "game-state" {"running", "mode"} to every window, and keeps it in
// WindowMode.
void emit_game_state(const webshell::AppHandlePtr& app, const GameState& state);
// Sends the page of `window` the last "game-state" (not running when none
// was sent).
void repeat_game_state(const webshell::AppHandlePtr& app, std::string_view window);

struct WindowPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const WindowPosition&) const = default;
};

// Where the compact window goes: its bottom-right corner kCompactMargin
// inside the work area's. Worked out in 64 bits and wrapped to 32, so a
// nonsensical area gives a wrapped position rather than an overflow.
WindowPosition compact_position(const webshell::WorkArea& area);

// On the UI thread, right after a start. "compact": the current size and
// position are saved (when they can be read), and "main" becomes the small
// window above all others in the bottom-right corner of its monitor's work
// area (it stays where it is when the monitor is unknown), not resizable,
// shown. Any other action hides "main". Then "game-state" {running:true,
// mode:action}. Without a window "main" nothing happens.
void hide_launcher_for_game(const webshell::AppHandlePtr& app, events::GameMode action);

// Undoes the hidden or compact state of "main": not above other windows,
// resizable again, the saved size, position and minimum size back (when a
// record was saved), shown, unminimized and focused; then "game-state"
// {running:false, mode:""}. Without a window "main" nothing happens.
void restore_main_window(const webshell::AppHandlePtr& app);

}  // namespace game
