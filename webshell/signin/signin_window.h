#pragma once

// A window that shows an outside sign-in page (the identity provider's) in a
// web view of its own: no page bridge, its own content manager and storage
// apart from our pages, so nothing of ours can be called from it. The
// launcher modules use it through this GTK-free interface, which start-up
// registers as managed state on the AppHandle.

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/result/result.h"

namespace webshell::signin {

struct SigninWindowConfig {
  std::string label;  // e.g. "mslogin"
  std::string title;
  std::string url;  // the first page
  int width = 520;  // inner size, logical pixels
  int height = 720;
  bool always_on_top = false;
  // Called on the UI thread before every navigation of the window, server
  // redirects included: true lets it go ahead, false cancels it.
  std::function<bool(const std::string& target)> on_navigation;
  // Called on the UI thread once the window is gone, however it went.
  std::function<void()> on_destroyed;
};

// All members must be called on the UI thread.
class SigninWindowHost {
 public:
  virtual ~SigninWindowHost() = default;
  // Builds, centres and shows the window (not resizable). Error: the reason.
  virtual base::Result<void> open(SigninWindowConfig config) = 0;
  virtual bool exists(std::string_view label) = 0;
  // Destroys the window when it is open; its on_destroyed then runs.
  virtual void close(std::string_view label) = 0;
  virtual bool focus(std::string_view label) = 0;
};

// The GTK/WebKitGTK host. Needs a running GTK main loop on this thread.
std::shared_ptr<SigninWindowHost> make_gtk_signin_host();

}  // namespace webshell::signin
