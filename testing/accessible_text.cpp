#include "testing/accessible_text.h"

#include <gio/gio.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Read over the accessibility bus itself (D-Bus), as a screen reader's
// library would, but with every question of a read in flight at once: the
// program and its web process answer them in one go. One question at a time
// (the accessibility library's way) waits for three processes to be
// scheduled per question, some 350 times for a small page; on a busy machine
// one read so took up to 8 s, and the window tests spent most of their time
// reading.

namespace testkit {

namespace {

// Deep enough for a web page's tree; a loop in a broken tree ends here too.
constexpr int kMaxDepth = 64;
// How long one question may take: a web process on a machine loaded far
// beyond its cores answers well within it. A stopped process costs a read
// this long once; what it would have said is missing from that read.
constexpr int kAnswerWithinMs = 5000;
// Positions on the whole screen (ATSPI_COORD_TYPE_SCREEN).
constexpr guint32 kScreen = 0;

constexpr const char* kAccessible = "org.a11y.atspi.Accessible";
constexpr const char* kProperties = "org.freedesktop.DBus.Properties";

// An object on the bus: the connection that serves it and its path.
struct Ref {
  std::string bus;
  std::string path;
};

struct VariantDeleter {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};
using Variant = std::unique_ptr<GVariant, VariantDeleter>;

// The accessibility bus of the test session: named by AT_SPI_BUS_ADDRESS,
// else by the session bus's accessibility service (which starts it), as the
// programs under test find it. One connection for the whole test program.
GDBusConnection* accessibility_bus() {
  static std::mutex mutex;
  static GDBusConnection* bus = nullptr;
  std::lock_guard lock(mutex);
  if (bus && !g_dbus_connection_is_closed(bus)) return bus;
  if (bus) g_object_unref(std::exchange(bus, nullptr));
  std::string address;
  if (const char* given = std::getenv("AT_SPI_BUS_ADDRESS"); given && *given) {
    address = given;
  } else {
    GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!session) return nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr,
        G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, kAnswerWithinMs, nullptr, nullptr);
    g_object_unref(session);
    if (!reply) return nullptr;
    const char* text = nullptr;
    g_variant_get(reply, "(&s)", &text);
    address = text;
    g_variant_unref(reply);
  }
  bus = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  return bus;
}

// Questions in flight, answered on a main context of their own on this
// thread (never the default one, which a test may run a window's loop on).
// An answer may ask further questions; wait() returns once all are answered.
class Questions {
 public:
  // Called with the reply, or null when the object gave none in time (it
  // lacks that interface, has gone, or is stopped).
  using Answer = std::function<void(GVariant* reply)>;

  explicit Questions(GDBusConnection* bus) : bus_(bus), context_(g_main_context_new()) {
    g_main_context_push_thread_default(context_);
  }
  ~Questions() {
    wait();
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }
  Questions(const Questions&) = delete;
  Questions& operator=(const Questions&) = delete;

  void ask(const Ref& at, const char* interface, const char* method, GVariant* args,
           const GVariantType* reply_type, Answer answer) {
    ++open_;
    g_dbus_connection_call(
        bus_, at.bus.c_str(), at.path.c_str(), interface, method, args, reply_type,
        G_DBUS_CALL_FLAGS_NO_AUTO_START, kAnswerWithinMs, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
          Variant reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr));
          pending->answer(reply.get());
          --pending->questions->open_;
        },
        new Pending{this, std::move(answer)});
  }

  // A property's value (the variant inside the reply), or null.
  void get(const Ref& at, const char* interface, const char* property, Answer answer) {
    ask(at, kProperties, "Get", g_variant_new("(ss)", interface, property), G_VARIANT_TYPE("(v)"),
        [answer = std::move(answer)](GVariant* reply) {
          if (!reply) return answer(nullptr);
          Variant value(g_variant_get_child_value(reply, 0));
          Variant inner(g_variant_get_variant(value.get()));
          answer(inner.get());
        });
  }

  void wait() {
    while (open_ > 0) g_main_context_iteration(context_, TRUE);
  }

 private:
  struct Pending {
    Questions* questions;
    Answer answer;
  };
  GDBusConnection* bus_;
  GMainContext* context_;
  int open_ = 0;
};

// One question, answered before it returns: the reply or null.
Variant ask_now(const Ref& at, const char* interface, const char* method, GVariant* args,
                const GVariantType* reply_type) {
  GDBusConnection* bus = accessibility_bus();
  if (!bus) {
    if (args) g_variant_unref(g_variant_ref_sink(args));
    return nullptr;
  }
  return Variant(g_dbus_connection_call_sync(
      bus, at.bus.c_str(), at.path.c_str(), interface, method, args, reply_type,
      G_DBUS_CALL_FLAGS_NO_AUTO_START, kAnswerWithinMs, nullptr, nullptr));
}

Variant property_now(const Ref& at, const char* interface, const char* property) {
  Variant reply = ask_now(at, kProperties, "Get", g_variant_new("(ss)", interface, property),
                          G_VARIANT_TYPE("(v)"));
  if (!reply) return nullptr;
  Variant value(g_variant_get_child_value(reply.get(), 0));
  return Variant(g_variant_get_variant(value.get()));
}

// A property's value of the kind asked for; "" or 0 for none.
std::string string_of(GVariant* value) {
  return value && g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)
             ? g_variant_get_string(value, nullptr)
             : "";
}
gint int_of(GVariant* value) {
  return value && g_variant_is_of_type(value, G_VARIANT_TYPE_INT32) ? g_variant_get_int32(value)
                                                                    : 0;
}

constexpr const char* kText = "org.a11y.atspi.Text";
constexpr const char* kComponent = "org.a11y.atspi.Component";
constexpr const char* kAction = "org.a11y.atspi.Action";
constexpr const char* kValue = "org.a11y.atspi.Value";

// An object as read: its name, the interfaces it offers, its text (for an
// object with text) and its children, in their order. Only what an object
// offers is asked of it: the toolkit's bridge complains on the program's
// standard error (the window tests' trace) of a question it has no
// interface for.
struct Node {
  Ref ref;
  int depth = 0;
  std::string name;
  std::vector<std::string> interfaces;
  std::string text;
  std::vector<std::size_t> children;

  bool offers(std::string_view interface) const {
    return std::ranges::find(interfaces, interface) != interfaces.end();
  }
};

// Every application of the test session called `app_name` with all its
// objects, as the accessibility bus has them now: the applications in the
// registry's order, each object followed by its children (reading order).
class Tree {
 public:
  Tree(std::string_view app_name, bool with_text) : with_text_(with_text) {
    GDBusConnection* bus = accessibility_bus();
    if (!bus) return;
    Questions questions(bus);
    const Ref registry{"org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root"};
    std::vector<Ref> apps;
    questions.ask(registry, kAccessible, "GetChildren", nullptr, G_VARIANT_TYPE("(a(so))"),
                  [&](GVariant* reply) {
                    if (!reply) return;
                    GVariantIter* list = nullptr;
                    g_variant_get(reply, "(a(so))", &list);
                    const char* name = nullptr;
                    const char* path = nullptr;
                    while (g_variant_iter_next(list, "(&s&o)", &name, &path))
                      apps.push_back({name, path});
                    g_variant_iter_free(list);
                  });
    questions.wait();
    std::vector<std::string> names(apps.size());
    for (std::size_t i = 0; i < apps.size(); ++i)
      questions.get(apps[i], kAccessible, "Name",
                    [&names, i](GVariant* value) { names[i] = string_of(value); });
    questions.wait();
    for (std::size_t i = 0; i < apps.size(); ++i) {
      if (names[i] != app_name) continue;
      roots_.push_back(nodes_.size());
      nodes_.push_back(Node{apps[i], 0, names[i], {}, {}, {}});
      read_below(questions, roots_.back());
    }
    questions.wait();
  }

  // Every object in reading order: each application, then each object
  // before its children.
  std::vector<const Node*> in_order() const {
    std::vector<const Node*> out;
    out.reserve(nodes_.size());
    std::vector<std::size_t> todo(roots_.rbegin(), roots_.rend());
    while (!todo.empty()) {
      const Node& node = nodes_[todo.back()];
      todo.pop_back();
      out.push_back(&node);
      todo.insert(todo.end(), node.children.rbegin(), node.children.rend());
    }
    return out;
  }

 private:
  // Asks what the object at `index` says and which children it has; each
  // child, once named, the same. Nodes are kept by index: answers add nodes.
  void read_below(Questions& questions, std::size_t index) {
    const Ref ref = nodes_[index].ref;
    const int depth = nodes_[index].depth;
    if (depth > 0)
      questions.get(ref, kAccessible, "Name",
                    [this, index](GVariant* value) { nodes_[index].name = string_of(value); });
    questions.ask(ref, kAccessible, "GetInterfaces", nullptr, G_VARIANT_TYPE("(as)"),
                  [this, &questions, index, ref](GVariant* reply) {
                    if (!reply) return;
                    GVariantIter* list = nullptr;
                    g_variant_get(reply, "(as)", &list);
                    const char* interface = nullptr;
                    while (g_variant_iter_next(list, "&s", &interface))
                      nodes_[index].interfaces.emplace_back(interface);
                    g_variant_iter_free(list);
                    if (!with_text_ || !nodes_[index].offers(kText)) return;
                    questions.ask(ref, kText, "GetText", g_variant_new("(ii)", 0, -1),
                                  G_VARIANT_TYPE("(s)"), [this, index](GVariant* text) {
                                    if (!text) return;
                                    const char* said = nullptr;
                                    g_variant_get(text, "(&s)", &said);
                                    nodes_[index].text = said;
                                  });
                  });
    if (depth >= kMaxDepth) return;
    questions.get(
        ref, kAccessible, "ChildCount", [this, &questions, index, ref, depth](GVariant* value) {
          const gint count = int_of(value);
          if (count <= 0) return;
          // Children in their order, whichever answers first; one that gives
          // no answer is left out.
          auto slots = std::make_shared<std::vector<std::optional<std::size_t>>>(count);
          auto answered = std::make_shared<gint>(0);
          for (gint i = 0; i < count; ++i)
            questions.ask(ref, kAccessible, "GetChildAtIndex", g_variant_new("(i)", i),
                          G_VARIANT_TYPE("((so))"),
                          [this, &questions, index, depth, slots, answered, i](GVariant* reply) {
                            if (reply) {
                              const char* name = nullptr;
                              const char* path = nullptr;
                              g_variant_get(reply, "((&s&o))", &name, &path);
                              (*slots)[i] = nodes_.size();
                              nodes_.push_back(Node{{name, path}, depth + 1, {}, {}, {}, {}});
                              read_below(questions, *(*slots)[i]);
                            }
                            if (++*answered < static_cast<gint>(slots->size())) return;
                            for (const auto& child : *slots)
                              if (child) nodes_[index].children.push_back(*child);
                          });
        });
  }

  bool with_text_;
  std::vector<Node> nodes_;
  std::vector<std::size_t> roots_;
};

ScreenRect rect_of(GVariant* four_ints) {
  ScreenRect r;
  g_variant_get(four_ints, "(iiii)", &r.x, &r.y, &r.width, &r.height);
  return r;
}

std::optional<ScreenRect> extents_of(const Node& node) {
  if (!node.offers(kComponent)) return std::nullopt;
  Variant reply = ask_now(node.ref, kComponent, "GetExtents", g_variant_new("(u)", kScreen),
                          G_VARIANT_TYPE("((iiii))"));
  if (!reply) return std::nullopt;
  Variant box(g_variant_get_child_value(reply.get(), 0));
  return rect_of(box.get());
}

// Does the object's first action (a button's press); none when it has none.
std::optional<bool> pressed(const Node& node) {
  if (!node.offers(kAction) || int_of(property_now(node.ref, kAction, "NActions").get()) <= 0)
    return std::nullopt;
  Variant done =
      ask_now(node.ref, kAction, "DoAction", g_variant_new("(i)", 0), G_VARIANT_TYPE("(b)"));
  gboolean ok = FALSE;
  if (done) g_variant_get(done.get(), "(b)", &ok);
  return ok ? std::optional<bool>(true) : std::nullopt;
}

std::optional<double> value_of(const Node& node) {
  if (!node.offers(kValue)) return std::nullopt;
  Variant value = property_now(node.ref, kValue, "CurrentValue");
  if (!value || !g_variant_is_of_type(value.get(), G_VARIANT_TYPE_DOUBLE)) return std::nullopt;
  return g_variant_get_double(value.get());
}

std::optional<TextPlacement> placement_of(const Node& node) {
  if (!node.offers(kText)) return std::nullopt;
  const gint n = int_of(property_now(node.ref, kText, "CharacterCount").get());
  auto box = extents_of(node);
  if (n <= 0 || !box) return std::nullopt;
  Variant chars = ask_now(node.ref, kText, "GetRangeExtents", g_variant_new("(iiu)", 0, n, kScreen),
                          G_VARIANT_TYPE("(iiii)"));
  Variant last = ask_now(node.ref, kText, "GetCharacterExtents",
                         g_variant_new("(iu)", n - 1, kScreen), G_VARIANT_TYPE("(iiii)"));
  if (!chars || !last) return std::nullopt;
  return TextPlacement{*box, rect_of(chars.get()), rect_of(last.get())};
}

// What `try_node` makes of the first object of `app_name`, in reading order,
// that `matches` and for which it makes something.
template <class T, class Match, class Try>
std::optional<T> first_of(std::string_view app_name, bool with_text, const Match& matches,
                          const Try& try_node) {
  const Tree tree(app_name, with_text);
  for (const Node* node : tree.in_order())
    if (matches(*node))
      if (std::optional<T> made = try_node(*node)) return made;
  return std::nullopt;
}

template <class T, class Try>
std::optional<T> first_named(std::string_view app_name, std::string_view name,
                             const Try& try_node) {
  return first_of<T>(
      app_name, false, [name](const Node& node) { return node.name == name; }, try_node);
}

}  // namespace

std::optional<ScreenRect> accessible_extents(std::string_view app_name, std::string_view name) {
  return first_named<ScreenRect>(app_name, name, extents_of);
}

std::optional<TextPlacement> accessible_text_placement(std::string_view app_name,
                                                       std::string_view text) {
  return first_of<TextPlacement>(
      app_name, true, [text](const Node& node) { return node.text == text; }, placement_of);
}

bool press_accessible(std::string_view app_name, std::string_view name) {
  return first_named<bool>(app_name, name, pressed).value_or(false);
}

std::optional<double> accessible_value(std::string_view app_name, std::string_view name) {
  return first_named<double>(app_name, name, value_of);
}

std::string accessible_text(std::string_view app_name) {
  std::string out;
  const Tree tree(app_name, true);
  for (const Node* node : tree.in_order()) {
    std::string line = node->name;
    if (!node->text.empty()) line += (line.empty() ? "" : " | ") + node->text;
    if (!line.empty()) out += line + "\n";
  }
  return out;
}

}  // namespace testkit
