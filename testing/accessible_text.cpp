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

// What `try_node` makes of the first object under `node` named `name`, in
// reading order, for which it makes something.
template <class T, class Try>
std::optional<T> first_named(AtspiAccessible* node, std::string_view name, int depth,
                             const Try& try_node) {
  if (depth > kMaxDepth) return std::nullopt;
  if (take(atspi_accessible_get_name(node, nullptr)) == name) {
    if (auto made = try_node(node)) return made;
  }
  const gint count = atspi_accessible_get_child_count(node, nullptr);
  for (gint i = 0; i < count; ++i) {
    AtspiAccessible* child = atspi_accessible_get_child_at_index(node, i, nullptr);
    if (!child) continue;
    auto found = first_named<T>(child, name, depth + 1, try_node);
    g_object_unref(child);
    if (found) return found;
  }
  return std::nullopt;
}

std::optional<ScreenRect> extents_of(AtspiAccessible* node) {
  AtspiComponent* component = atspi_accessible_get_component_iface(node);
  if (!component) return std::nullopt;
  AtspiRect* r = atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, nullptr);
  g_object_unref(component);
  if (!r) return std::nullopt;
  ScreenRect out = screen_rect(*r);
  g_free(r);
  return out;
}

// Does the object's first action (a button's press); none when it has none.
std::optional<bool> pressed(AtspiAccessible* node) {
  AtspiAction* action = atspi_accessible_get_action_iface(node);
  if (!action) return std::nullopt;
  const bool done =
      atspi_action_get_n_actions(action, nullptr) > 0 && atspi_action_do_action(action, 0, nullptr);
  g_object_unref(action);
  return done ? std::optional<bool>(true) : std::nullopt;
}

std::optional<double> value_of(AtspiAccessible* node) {
  AtspiValue* value = atspi_accessible_get_value_iface(node);
  if (!value) return std::nullopt;
  GError* error = nullptr;
  const double current = atspi_value_get_current_value(value, &error);
  g_object_unref(value);
  if (error) {
    g_error_free(error);
    return std::nullopt;
  }
  return current;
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

// first_named in the first application called `app_name` that has it.
template <class T, class Try>
std::optional<T> first_named_in(std::string_view app_name, std::string_view name,
                                const Try& try_node) {
  std::optional<T> out;
  for_each_app(app_name, [&](AtspiAccessible* app) {
    out = first_named<T>(app, name, 0, try_node);
    return out.has_value();
  });
  return out;
}

}  // namespace

std::optional<ScreenRect> accessible_extents(std::string_view app_name, std::string_view name) {
  return first_named_in<ScreenRect>(app_name, name, extents_of);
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
  return first_named_in<bool>(app_name, name, pressed).value_or(false);
}

std::optional<double> accessible_value(std::string_view app_name, std::string_view name) {
  return first_named_in<double>(app_name, name, value_of);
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
