#include "testing/accessible_text.h"

#include <atspi/atspi.h>

namespace testkit {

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

ScreenRect screen_rect(const AtspiRect& r) { return {r.x, r.y, r.width, r.height}; }

// The extents of the first object under `node` named `name`.
std::optional<ScreenRect> find_extents(AtspiAccessible* node, std::string_view name, int depth) {
  if (depth > kMaxDepth) return std::nullopt;
  if (take(atspi_accessible_get_name(node, nullptr)) == name) {
    if (AtspiComponent* component = atspi_accessible_get_component_iface(node)) {
      AtspiRect* r = atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, nullptr);
      g_object_unref(component);
      if (r) {
        ScreenRect out = screen_rect(*r);
        g_free(r);
        return out;
      }
    }
  }
  const gint count = atspi_accessible_get_child_count(node, nullptr);
  for (gint i = 0; i < count; ++i) {
    AtspiAccessible* child = atspi_accessible_get_child_at_index(node, i, nullptr);
    if (!child) continue;
    auto found = find_extents(child, name, depth + 1);
    g_object_unref(child);
    if (found) return found;
  }
  return std::nullopt;
}

std::optional<TextPlacement> find_placement(AtspiAccessible* node, std::string_view wanted,
                                            int depth) {
  if (depth > kMaxDepth) return std::nullopt;
  std::optional<TextPlacement> out;
  if (AtspiText* text = atspi_accessible_get_text_iface(node)) {
    if (take(atspi_text_get_text(text, 0, -1, nullptr)) == wanted) {
      const gint count = atspi_text_get_character_count(text, nullptr);
      AtspiComponent* component = atspi_accessible_get_component_iface(node);
      AtspiRect* box =
          component ? atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, nullptr)
                    : nullptr;
      AtspiRect* chars =
          atspi_text_get_range_extents(text, 0, count, ATSPI_COORD_TYPE_SCREEN, nullptr);
      AtspiRect* last = count > 0 ? atspi_text_get_character_extents(
                                        text, count - 1, ATSPI_COORD_TYPE_SCREEN, nullptr)
                                  : nullptr;
      if (box && chars && last)
        out = TextPlacement{screen_rect(*box), screen_rect(*chars), screen_rect(*last)};
      g_free(box);
      g_free(chars);
      g_free(last);
      if (component) g_object_unref(component);
    }
    g_object_unref(text);
  }
  const gint count = out ? 0 : atspi_accessible_get_child_count(node, nullptr);
  for (gint i = 0; i < count && !out; ++i) {
    AtspiAccessible* child = atspi_accessible_get_child_at_index(node, i, nullptr);
    if (!child) continue;
    out = find_placement(child, wanted, depth + 1);
    g_object_unref(child);
  }
  return out;
}

// Does the first action (a button's press) of the first object under `node`
// named `name` that has one.
bool do_named_action(AtspiAccessible* node, std::string_view name, int depth) {
  if (depth > kMaxDepth) return false;
  if (take(atspi_accessible_get_name(node, nullptr)) == name) {
    if (AtspiAction* action = atspi_accessible_get_action_iface(node)) {
      const bool done = atspi_action_get_n_actions(action, nullptr) > 0 &&
                        atspi_action_do_action(action, 0, nullptr);
      g_object_unref(action);
      if (done) return true;
    }
  }
  const gint count = atspi_accessible_get_child_count(node, nullptr);
  for (gint i = 0; i < count; ++i) {
    AtspiAccessible* child = atspi_accessible_get_child_at_index(node, i, nullptr);
    if (!child) continue;
    const bool done = do_named_action(child, name, depth + 1);
    g_object_unref(child);
    if (done) return true;
  }
  return false;
}

// Calls `visit` with every application of the test session named `app_name`
// (its cache cleared) until it returns true.
template <class Visit>
void for_each_app(std::string_view app_name, Visit visit) {
  static const bool ready = atspi_init() >= 0;
  if (!ready) return;
  AtspiAccessible* desktop = atspi_get_desktop(0);
  if (!desktop) return;
  const gint apps = atspi_accessible_get_child_count(desktop, nullptr);
  bool done = false;
  for (gint i = 0; i < apps && !done; ++i) {
    AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, nullptr);
    if (!app) continue;
    if (take(atspi_accessible_get_name(app, nullptr)) == app_name) {
      atspi_accessible_clear_cache(app);
      done = visit(app);
    }
    g_object_unref(app);
  }
  g_object_unref(desktop);
}

}  // namespace

std::optional<ScreenRect> accessible_extents(std::string_view app_name, std::string_view name) {
  std::optional<ScreenRect> out;
  for_each_app(app_name, [&](AtspiAccessible* app) {
    out = find_extents(app, name, 0);
    return out.has_value();
  });
  return out;
}

std::optional<TextPlacement> accessible_text_placement(std::string_view app_name,
                                                       std::string_view text) {
  std::optional<TextPlacement> out;
  for_each_app(app_name, [&](AtspiAccessible* app) {
    out = find_placement(app, text, 0);
    return out.has_value();
  });
  return out;
}

bool press_accessible(std::string_view app_name, std::string_view name) {
  bool done = false;
  for_each_app(app_name, [&](AtspiAccessible* app) {
    done = do_named_action(app, name, 0);
    return done;
  });
  return done;
}

std::string accessible_text(std::string_view app_name) {
  std::string out;
  for_each_app(app_name, [&](AtspiAccessible* app) {
    collect(app, 0, out);
    return false;
  });
  return out;
}

}  // namespace testkit
