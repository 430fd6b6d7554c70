#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "testing/eventually.h"

// What a test sees of the launcher's windows on its test display, and what it
// does to them as a player would: resizing, pressing keys.

namespace testkit {

// The launcher's top-level windows on the test display, read from the X
// server's window tree and told apart by their width (the main window is
// 1000 pixels or wider, the splash narrower). With `process`, only the
// windows that process made (as their _NET_WM_PID says): a launcher of
// another test, or one a second start handed over to, is not taken for it.
struct LauncherWindows {
  bool main_viewable = false;
  bool splash_exists = false;
  bool splash_viewable = false;
  // Width and height of every viewable one (the compact game card among them).
  std::vector<std::pair<int, int>> viewable_sizes;
  // The main window's X id and its place on the screen (x, y, width, height).
  std::string main_id;
  int main_x = 0, main_y = 0, main_width = 0, main_height = 0;
};
LauncherWindows launcher_windows(std::optional<pid_t> process = std::nullopt);

// Asks the X server to give the main window this size (as a player dragging
// its edge would); false when there is no main window or xdotool failed.
bool resize_launcher_main(int width, int height);

// Gives the main window the keyboard focus and presses `keys` there, as a
// player would (xdotool key names, e.g. "ctrl+2"); false when there is no
// main window or xdotool failed.
bool press_keys_in_launcher_main(const std::string& keys);

// Presses `keys` in the main window until `arrived` holds, for keys that may
// land twice without harm (moving to a page). A page still starting has no
// key handlers yet and lets a key go by unseen, however long the window has
// been shown, so while `arrived` does not follow a press within a few
// seconds the keys are pressed again. False when it never held within
// `limit`, a hang guard. `wait` waits for `arrived` after each press.
bool press_keys_until(const std::string& keys, const std::function<bool()>& arrived,
                      std::chrono::milliseconds limit = kHangGuard, const Wait& wait = eventually);

}  // namespace testkit
