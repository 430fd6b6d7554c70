#include "testing/launcher_windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>

namespace testkit {

namespace {

constexpr const char* kTitle = "ZELK RP Launcher";
// Deep enough for any window tree; a broken one ends here too.
constexpr int kMaxTreeDepth = 32;

// A window may go between listing it and asking about it; the default
// handler would end the test program for that. While the tree is read such
// an error only makes that window's question fail, and the handler before
// is put back after.
int ignore_error(Display*, XErrorEvent*) { return 0; }

struct Found {
  Window id;
  XWindowAttributes attributes;
};

// The process that made `window`, as GTK records it on its top-level windows.
std::optional<pid_t> window_process(Display* display, Window window) {
  const Atom property = XInternAtom(display, "_NET_WM_PID", True);
  if (property == None) return std::nullopt;
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, property, 0, 1, False, XA_CARDINAL, &type, &format,
                         &items, &after, &data) != Success)
    return std::nullopt;
  std::unique_ptr<unsigned char, int (*)(void*)> owned(data, XFree);
  // Items of format 32 come as longs.
  if (type != XA_CARDINAL || format != 32 || items != 1 || !data) return std::nullopt;
  return static_cast<pid_t>(*reinterpret_cast<const long*>(data));
}

// Every window under `window` titled as the launcher's (and made by
// `process`, when given), the way `xwininfo -root -tree` lists them: depth
// first, children in stacking order.
void collect(Display* display, Window window, int depth, std::optional<pid_t> process,
             std::vector<Found>& out) {
  if (depth > kMaxTreeDepth) return;
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, window, &root, &parent, &children, &count)) return;
  std::unique_ptr<Window, int (*)(void*)> owned(children, XFree);
  for (unsigned int i = 0; i < count; ++i) {
    char* name = nullptr;
    const bool titled =
        XFetchName(display, children[i], &name) && name && std::string_view(name) == kTitle;
    if (name) XFree(name);
    XWindowAttributes attributes{};
    if (titled && (!process || window_process(display, children[i]) == process) &&
        XGetWindowAttributes(display, children[i], &attributes))
      out.push_back({children[i], attributes});
    collect(display, children[i], depth + 1, process, out);
  }
}

std::string hex_id(Window id) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%lx", static_cast<unsigned long>(id));
  return text;
}

}  // namespace

LauncherWindows launcher_windows(std::optional<pid_t> process) {
  LauncherWindows w;
  std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(nullptr), XCloseDisplay);
  if (!display) return w;
  std::vector<Found> found;
  const auto before = XSetErrorHandler(ignore_error);
  collect(display.get(), DefaultRootWindow(display.get()), 0, process, found);
  XSync(display.get(), False);
  XSetErrorHandler(before);
  for (const Found& f : found) {
    const XWindowAttributes& a = f.attributes;
    const bool viewable = a.map_state == IsViewable;
    if (viewable) w.viewable_sizes.emplace_back(a.width, a.height);
    if (a.width >= 1000) {
      w.main_viewable = w.main_viewable || viewable;
      w.main_id = hex_id(f.id);
      w.main_x = a.x;
      w.main_y = a.y;
      w.main_width = a.width;
      w.main_height = a.height;
    } else if (a.width >= 300) {
      w.splash_exists = true;
      w.splash_viewable = w.splash_viewable || viewable;
    }
  }
  return w;
}

bool resize_launcher_main(int width, int height) {
  const std::string id = launcher_windows().main_id;
  if (id.empty()) return false;
  // The id is formatted here ("0x" and hex digits).
  return std::system(("xdotool windowsize " + id + " " + std::to_string(width) + " " +
                      std::to_string(height) + " >/dev/null 2>&1")
                         .c_str()) == 0;
}

bool press_keys_in_launcher_main(const std::string& keys) {
  const std::string id = launcher_windows().main_id;
  if (id.empty()) return false;
  // Key names are letters, digits, "+" and "_" only, so they are safe on the command line.
  if (keys.empty() ||
      keys.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+_ ") !=
          std::string::npos)
    return false;
  return std::system(("xdotool windowfocus --sync " + id + " key --clearmodifiers " + keys +
                      " >/dev/null 2>&1")
                         .c_str()) == 0;
}

bool press_keys_until(const std::string& keys, const std::function<bool()>& arrived,
                      std::chrono::milliseconds limit, const Wait& wait) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    // A press that finds no window yet is simply tried again.
    (void)press_keys_in_launcher_main(keys);
    // How long a press may take to show is no limit: the next press comes.
    if (wait(arrived, std::chrono::seconds(3))) return true;
  }
  return false;
}

}  // namespace testkit
