/*
 * Turns local paths into addresses and hands addresses to the opener in force. A folder goes
 * through file_uri first, and a failure there returns before any opener is called. The opener is
 * looked up again on each call through one atomic pointer, so a replacement counts from the next
 * call on.
 */
#include "platform/opener/opener.h"

#include <gio/gio.h>

#include <atomic>
#include <memory>

#include "base/result/result.h"

namespace platform {

namespace {

struct GErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
struct GFree {
  void operator()(char* p) const { g_free(p); }
};

class GioOpener final : public Opener {
 public:
  base::Result<void> open_uri(const std::string& uri) override {
    GError* raw = nullptr;
    // No launch context: the handler starts on the default display of the
    // environment, like a double click in the file manager would.
    const gboolean ok = g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &raw);
    // Owns the error from here, so every return below frees it; a null raw is left alone.
    std::unique_ptr<GError, GErrorFree> error(raw);
    if (ok) return {};
    if (error && error->message)
      return base::fail(base::ErrorKind::other, std::string(error->message));
    return base::fail(base::ErrorKind::other, std::string("Kon ") + uri + " niet openen");
  }
};

// Not owned: the object must outlive its time here and any call still using it.
std::atomic<Opener*> test_opener{nullptr};

}  // namespace

Opener& system_opener() {
  static GioOpener opener;
  return opener;
}

Opener& current_opener() {
  // Loaded once, so the null test and the dereference see the same pointer even if another thread
  // swaps it.
  Opener* replaced = test_opener.load();
  return replaced ? *replaced : system_opener();
}

void set_opener_for_test(Opener* opener) { test_opener.store(opener); }

base::Result<std::string> file_uri(const std::filesystem::path& path) {
  GError* raw = nullptr;
  std::unique_ptr<char, GFree> uri(g_filename_to_uri(path.c_str(), nullptr, &raw));
  std::unique_ptr<GError, GErrorFree> error(raw);
  if (!uri) {
    return base::fail(base::ErrorKind::other, error && error->message
                                                  ? std::string(error->message)
                                                  : std::string("Ongeldige map: ") + path.string());
  }
  return std::string(uri.get());
}

base::Result<void> open_folder(const std::filesystem::path& folder) {
  TM_ASSIGN_OR_RETURN(auto uri, file_uri(folder));
  return current_opener().open_uri(uri);
}

base::Result<void> open_uri(const std::string& uri) { return current_opener().open_uri(uri); }

}  // namespace platform
