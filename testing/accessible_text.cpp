#include "testing/accessible_text.h"

#include <atspi/atspi.h>

namespace testing_support {

namespace {

// Deep enough for a web page's tree; a loop in a broken tree ends here too.
constexpr int kMaxDepth = 64;

std::string take(gchar* text) {
  std::string out = text ? text : "";
  g_free(text);
  return out;
}

void collect(AtspiAccessible* node, int depth, std::string& out) {
  if (depth > kMaxDepth) return;
  std::string line = take(atspi_accessible_get_name(node, nullptr));
  if (AtspiText* text = atspi_accessible_get_text_iface(node)) {
    std::string content = take(atspi_text_get_text(text, 0, -1, nullptr));
    if (!content.empty()) line += (line.empty() ? "" : " | ") + content;
    g_object_unref(text);
  }
  if (!line.empty()) out += line + "\n";
  const gint count = atspi_accessible_get_child_count(node, nullptr);
  for (gint i = 0; i < count; ++i) {
    AtspiAccessible* child = atspi_accessible_get_child_at_index(node, i, nullptr);
    if (!child) continue;
    collect(child, depth + 1, out);
    g_object_unref(child);
  }
}

}  // namespace

std::string accessible_text(std::string_view app_name) {
  static const bool ready = atspi_init() >= 0;
  if (!ready) return "";
  std::string out;
  AtspiAccessible* desktop = atspi_get_desktop(0);
  if (!desktop) return out;
  const gint apps = atspi_accessible_get_child_count(desktop, nullptr);
  for (gint i = 0; i < apps; ++i) {
    AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, nullptr);
    if (!app) continue;
    if (take(atspi_accessible_get_name(app, nullptr)) == app_name) {
      atspi_accessible_clear_cache(app);
      collect(app, 0, out);
    }
    g_object_unref(app);
  }
  g_object_unref(desktop);
  return out;
}

}  // namespace testing_support
