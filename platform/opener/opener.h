#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result/result.h"

// Showing a folder in the file manager or a web address in the browser: the
// desktop's default handler for the address, started through GIO (never a
// shell command line). Tests put a recording opener in place of the desktop.
namespace platform {

class Opener {
 public:
  virtual ~Opener() = default;
  // Hands one address ("file:///...", "https://...") to its default handler.
  // Success, or the handler facility's error text.
  virtual base::Result<void> open_uri(const std::string& uri) = 0;
};

// The desktop's default-handler launch (g_app_info_launch_default_for_uri).
Opener& system_opener();

// The opener in force: the system's, unless a test replaced it.
Opener& current_opener();

// Replaces the opener in force (tests only); nullptr puts the system's back.
void set_opener_for_test(Opener* opener);

// The "file://" address of a local path (percent-encoded as GLib does).
// Error text when the path is not absolute.
base::Result<std::string> file_uri(const std::filesystem::path& path);

// Shows a folder: file_uri(folder) through the opener in force.
base::Result<void> open_folder(const std::filesystem::path& folder);

// Opens an address through the opener in force, unchanged.
base::Result<void> open_uri(const std::string& uri);

}  // namespace platform
