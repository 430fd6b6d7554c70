#pragma once

// Test helper (header only, used by the keyring tests): makes sure the test
// keyring daemon has a default collection to store into.
//
// A gnome-keyring-daemon started with an empty unlock password creates no
// "login" collection, so the "default" alias points nowhere and every store
// would need a password prompt. This creates an unlocked collection through
// the daemon's own non-interactive interface (the one PAM uses) and makes it
// the default. Several test processes may race here; a lock file keyed by the
// bus address lets only one of them create it.

#include <fcntl.h>
#include <gio/gio.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>

namespace platform::test_support {

inline std::string read_default_alias(GDBusConnection* bus) {
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.Secret.Service",
      "ReadAlias", g_variant_new("(s)", "default"), G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE,
      5000, nullptr, nullptr);
  if (!reply) return "";
  const gchar* path = nullptr;
  g_variant_get(reply, "(&o)", &path);
  std::string out = path ? path : "";
  g_variant_unref(reply);
  return out;
}

// Creates an unlocked collection through gnome-keyring's non-interactive
// interface; its object path, or empty with `problem` set.
inline std::string create_collection(GDBusConnection* bus, const char* label,
                                     std::string& problem) {
  GError* error = nullptr;
  std::string path;
  GVariant* session = g_dbus_connection_call_sync(
      bus, "org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.Secret.Service",
      "OpenSession", g_variant_new("(sv)", "plain", g_variant_new_string("")),
      G_VARIANT_TYPE("(vo)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  if (!session) {
    problem = error ? error->message : "OpenSession failed";
  } else {
    GVariant* output = nullptr;
    const gchar* session_path = nullptr;
    g_variant_get(session, "(v&o)", &output, &session_path);
    GVariantBuilder props;
    g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&props, "{sv}", "org.freedesktop.Secret.Collection.Label",
                          g_variant_new_string(label));
    GVariant* master = g_variant_new(
        "(o@ay@ays)", session_path, g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
        g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "test", 4, 1), "text/plain");
    GVariant* created = g_dbus_connection_call_sync(
        bus, "org.freedesktop.secrets", "/org/freedesktop/secrets",
        "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface", "CreateWithMasterPassword",
        g_variant_new("(a{sv}@(oayays))", &props, master), G_VARIANT_TYPE("(o)"),
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    if (!created) {
      problem = error ? error->message : "CreateWithMasterPassword failed";
    } else {
      const gchar* collection = nullptr;
      g_variant_get(created, "(&o)", &collection);
      path = collection;
      g_variant_unref(created);
    }
    g_variant_unref(output);
    g_variant_unref(session);
  }
  if (error) g_error_free(error);
  return path;
}

// Returns an empty text on success, else what went wrong.
inline std::string ensure_default_keyring_collection() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!address) return "no session bus";
  // In the folder scripts/test-services describes its sets in, which goes with
  // them; a run by hand on the user's own bus keeps it in /tmp.
  const char* services_dir = std::getenv("TM_TEST_DISPLAYS_DIR");
  std::string lock_path = std::string(services_dir && *services_dir ? services_dir : "/tmp") +
                          "/tavenmoor-keyring-setup-" +
                          std::to_string(std::hash<std::string>{}(address));
  int lock_fd = open(lock_path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock_fd >= 0) flock(lock_fd, LOCK_EX);

  std::string problem;
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    problem = error ? error->message : "no session bus";
  } else if (read_default_alias(bus).size() <= 1) {
    std::string collection = create_collection(bus, "login", problem);
    if (!collection.empty()) {
      GVariant* aliased =
          g_dbus_connection_call_sync(bus, "org.freedesktop.secrets", "/org/freedesktop/secrets",
                                      "org.freedesktop.Secret.Service", "SetAlias",
                                      g_variant_new("(so)", "default", collection.c_str()), nullptr,
                                      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
      if (!aliased) problem = error ? error->message : "SetAlias failed";
      if (aliased) g_variant_unref(aliased);
    }
  }
  if (error) g_error_free(error);
  if (bus) g_object_unref(bus);
  if (lock_fd >= 0) close(lock_fd);
  return problem;
}

}  // namespace platform::test_support
