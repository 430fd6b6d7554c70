/*
 * Checks credential entries and the stores beneath them. The size limits run against both the
 * in-memory store and the keyring. The keyring tests then cover storing, separation of services,
 * clearing, and the cases where the store cannot be asked, which must come back as no_access and
 * not as not_found. The last test drives the injected faults of the in-memory store. The keyring
 * tests name their services after the process id, and those that write to the default collection
 * remove their items again, because other test processes share that keyring.
 */
#include <gtest/gtest.h>
// The collection-by-path calls are in the part of libsecret marked unstable.
#define SECRET_API_SUBJECT_TO_CHANGE
#include <libsecret/secret.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/secrets/credential_entry.h"
#include "platform/secrets/keyring_backend.h"
#include "platform/secrets/keyring_test_setup.h"
#include "platform/secrets/memory_backend.h"
#include "testing/temp_env.h"

namespace {

using platform::CredentialEntry;
using platform::SecretBackend;
using platform::SecretFault;

// Tests run in parallel against one keyring: each process uses its own service.
// The keyring items' schema, as another program would look them up.
const SecretSchema kSchema = {"org.tavenmoor.Launcher.Credential",
                              SECRET_SCHEMA_NONE,
                              {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                               {"entry", SECRET_SCHEMA_ATTRIBUTE_STRING},
                               {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                              0,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr};

// The process id keeps parallel runs apart: processes 4242 and 4243 get names ending in -4242 and
// -4243, so neither sees or deletes the other's items.
std::string test_service() { return "TavenMoorLauncherTest-" + std::to_string(getpid()); }

std::shared_ptr<SecretBackend> test_keyring() {
  // EXPECT and not ASSERT, because ASSERT returns without a value and so cannot stand in a
  // function that returns one. An empty string means the collection is there; a problem is
  // recorded and the test goes on.
  EXPECT_EQ(platform::test_support::ensure_default_keyring_collection(), "");
  return platform::make_keyring_backend(test_service());
}

// --- the size limits hold for every backend ----------------------------------

class EntryLimits : public ::testing::TestWithParam<std::string> {
 protected:
  std::shared_ptr<SecretBackend> backend() {
    if (GetParam() == "memory") return std::make_shared<platform::MemorySecretBackend>();
    return test_keyring();
  }
};

// The limits are checked through CredentialEntry, so both stores must give the same answers and
// the same texts. The name limit is met from both sides, 513 and 514 characters.
TEST_P(EntryLimits, NameAndValueLimits) {
  auto store = backend();
  EXPECT_TRUE(CredentialEntry::open(store, std::string(513, 'n')).has_value());
  auto too_long_name = CredentialEntry::open(store, std::string(514, 'n'));
  ASSERT_FALSE(too_long_name.has_value());
  EXPECT_EQ(too_long_name.error().text,
            "Attribute 'user' is longer than platform limit of 513 chars");

  auto entry = CredentialEntry::open(store, "limits");
  ASSERT_TRUE(entry.has_value());
  struct Case {
    std::string value;
    bool fits;
  };
  const std::string two_byte = "\xC3\xA9";        // one UTF-16 unit, two UTF-8 bytes
  const std::string astral = "\xF0\x9F\x98\x80";  // two UTF-16 units
  // The value limit is 2560 bytes of UTF-16, two per unit, whatever the UTF-8 size. 1280 two-byte
  // characters make 1280 units, or 2560 bytes, and fit; one more "a" makes 2562. An astral
  // character takes two units, so 640 of them reach 2560 bytes and 641 make 2564, although that is
  // far fewer than 1280 characters.
  std::string two_byte_1280, astral_640, astral_641;
  for (int i = 0; i < 1280; ++i) two_byte_1280 += two_byte;
  for (int i = 0; i < 640; ++i) astral_640 += astral;
  astral_641 = astral_640 + astral;
  const Case cases[] = {
      {std::string(1280, 'a'), true},
      {std::string(1281, 'a'), false},
      {two_byte_1280, true},
      {two_byte_1280 + "a", false},
      {astral_640, true},
      {astral_641, false},
  };
  for (const auto& c : cases) {
    auto r = entry->set(c.value);
    EXPECT_EQ(r.has_value(), c.fits) << c.value.size();
    if (!c.fits) {
      EXPECT_EQ(r.error().fault, SecretFault::too_long);
      EXPECT_EQ(r.error().text,
                "Attribute 'password encoded as UTF-16' is longer than platform limit of 2560 "
                "chars");
    } else {
      // Compared inside EXPECT_TRUE so that a mismatch prints the size and not a value of
      // thousands of bytes.
      EXPECT_TRUE(entry->get().value_or("<none>") == c.value) << c.value.size();
    }
  }
  // The last case is refused, which leaves the 640-character value from the case before it in the
  // store. The entry therefore still exists, and this removal must succeed.
  EXPECT_TRUE(entry->remove().has_value());
}

// Runs the limits test once per name; backend() turns the name into a store.
INSTANTIATE_TEST_SUITE_P(Backends, EntryLimits, ::testing::Values("memory", "keyring"));

// --- the real keyring -----------------------------------------------------------

TEST(Keyring, StoresReplacesAndDeletesEntries) {
  auto store = test_keyring();
  auto missing = store->get("absent");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().fault, SecretFault::not_found);
  EXPECT_EQ(missing.error().text, "No matching entry found in secure storage");

  const std::string value = std::string("line\nwith NUL \0 and \xC3\xA9", 21);
  ASSERT_TRUE(store->set("session", value).has_value());
  EXPECT_EQ(store->get("session").value_or("<none>"), value);
  ASSERT_TRUE(store->set("session", "").has_value());
  EXPECT_EQ(store->get("session").value_or("<none>"), "");

  ASSERT_TRUE(store->remove("session").has_value());
  EXPECT_EQ(store->get("session").error().fault, SecretFault::not_found);
  // Removing what is already gone is reported as not_found, so a caller can tell it from a removal
  // that did something.
  EXPECT_EQ(store->remove("session").error().fault, SecretFault::not_found);
}

TEST(Keyring, ItemsCarryServiceAndEntryAttributes) {
  const std::string service = test_service();
  auto store = test_keyring();
  // Same entry name under a second service. If the service were left out of the lookup, "two"
  // would overwrite "one" and the first get below would show it.
  auto other = platform::make_keyring_backend(service + "-other");
  ASSERT_TRUE(store->set("refresh_token:abc", "one").has_value());
  ASSERT_TRUE(other->set("refresh_token:abc", "two").has_value());
  EXPECT_EQ(store->get("refresh_token:abc").value_or(""), "one");
  EXPECT_EQ(other->get("refresh_token:abc").value_or(""), "two");

  // Another program sees the item under the plain attributes.
  gchar* found = secret_password_lookup_sync(&kSchema, nullptr, nullptr, "service", service.c_str(),
                                             "entry", "refresh_token:abc", nullptr);
  ASSERT_NE(found, nullptr);
  EXPECT_STREQ(found, "one");
  // Libsecret hands over a newly allocated password, which has to go back through its own free
  // function; that one also wipes the memory.
  secret_password_free(found);

  EXPECT_TRUE(store->remove("refresh_token:abc").has_value());
  EXPECT_TRUE(other->remove("refresh_token:abc").has_value());
}

TEST(Keyring, ClearingAServiceTakesEveryEntryOfItOnly) {
  ASSERT_EQ(platform::test_support::ensure_default_keyring_collection(), "");
  const std::string service = test_service() + "-clear";
  // The second service's name starts with the first one's, so a clear that matched by prefix would
  // take its entry too and fail the check on "blijft".
  auto ours = platform::make_keyring_backend(service);
  auto other = platform::make_keyring_backend(service + "-other");
  for (const char* entry : {"session", "refresh_token:abc#1", "launcher-link-token"})
    ASSERT_TRUE(ours->set(entry, "geheim").has_value()) << entry;
  ASSERT_TRUE(other->set("session", "blijft").has_value());

  ASSERT_TRUE(platform::clear_keyring_service(service).has_value());
  for (const char* entry : {"session", "refresh_token:abc#1", "launcher-link-token"})
    EXPECT_EQ(ours->get(entry).error().fault, SecretFault::not_found) << entry;
  EXPECT_EQ(other->get("session").value_or(""), "blijft");
  // Nothing left to clear is no failure.
  EXPECT_TRUE(platform::clear_keyring_service(service).has_value());
  EXPECT_TRUE(other->remove("session").has_value());
}

// One entry in a locked collection of its own, so that locking it disturbs
// no other test. The daemon's own search says whether it still holds the
// entry as locked.
class LockedEntry {
 public:
  // Goes through the setup in order: create a collection, open the service, store one item, lock
  // the collection. A constructor cannot use ASSERT, so a failing step leaves its reason in
  // problem_ and returns early, with the later members still null. Callers must see an empty
  // problem() before they use still_locked().
  LockedEntry(const std::string& label, const std::string& service) {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) {
      problem_ = "no session bus";
      return;
    }
    const std::string path =
        platform::test_support::create_collection(bus, label.c_str(), problem_);
    g_object_unref(bus);
    if (path.empty()) return;
    service_ = secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION,
                                        nullptr, nullptr);
    if (!service_) {
      problem_ = "no Secret Service";
      return;
    }
    collection_ = secret_collection_new_for_dbus_path_sync(
        service_, path.c_str(), SECRET_COLLECTION_NONE, nullptr, nullptr);
    attributes_ =
        secret_attributes_build(&kSchema, "service", service.c_str(), "entry", "session", nullptr);
    // The length -1 tells libsecret that the text ends at its NUL.
    SecretValue* value = secret_value_new("geheim", -1, "text/plain");
    SecretItem* item =
        collection_ ? secret_item_create_sync(collection_, &kSchema, attributes_, "locked entry",
                                              value, SECRET_ITEM_CREATE_NONE, nullptr, nullptr)
                    : nullptr;
    // Released before the check on item, so the early return below does not leak it. A collection
    // that could not be opened leaves item null and ends in that same return.
    secret_value_unref(value);
    if (!item) {
      problem_ = "the entry was not stored";
      return;
    }
    g_object_unref(item);
    // The list only borrows collection_, so g_list_free drops the nodes alone. The locked list
    // comes back with references of its own, which is why it is freed together with its objects.
    GList* objects = g_list_append(nullptr, collection_);
    GList* locked = nullptr;
    const gint count = secret_service_lock_sync(service_, objects, nullptr, &locked, nullptr);
    g_list_free(objects);
    g_list_free_full(locked, g_object_unref);
    if (count != 1) problem_ = "the collection was not locked";
  }
  // Each pointer is tested because the constructor may have stopped before setting it.
  ~LockedEntry() {
    if (attributes_) g_hash_table_unref(attributes_);
    if (collection_) g_object_unref(collection_);
    if (service_) g_object_unref(service_);
  }
  // The members are raw references, and a copy would release them a second time.
  LockedEntry(const LockedEntry&) = delete;
  LockedEntry& operator=(const LockedEntry&) = delete;

  const std::string& problem() const { return problem_; }
  // True when the search finds a locked match and no unlocked one. Both arrays start as null, so a
  // search that fails or finds nothing gives false, and the test then plays another round.
  bool still_locked() const {
    gchar** unlocked = nullptr;
    gchar** locked = nullptr;
    secret_service_search_for_dbus_paths_sync(service_, &kSchema, attributes_, nullptr, &unlocked,
                                              &locked, nullptr);
    const bool only_locked = locked && locked[0] && !(unlocked && unlocked[0]);
    g_strfreev(unlocked);
    g_strfreev(locked);
    return only_locked;
  }

 private:
  std::string problem_;
  SecretService* service_ = nullptr;
  SecretCollection* collection_ = nullptr;
  GHashTable* attributes_ = nullptr;
};

TEST(Keyring, ALockedEntryIsNoAccessNotAbsent) {
  ASSERT_EQ(platform::test_support::ensure_default_keyring_collection(), "");
  // gnome-keyring may drop the entries of a freshly locked collection when it
  // reloads its keyring files (other tests write theirs at the same time).
  // The answers count only when the daemon held the entry as locked before
  // and after them; otherwise the round is played again with a new entry.
  for (int round = 0; round < 5; ++round) {
    const std::string service = test_service() + "-locked-" + std::to_string(round);
    // The label and the service both carry the round number, so a retry meets neither the
    // collection nor the entry of an earlier round.
    const LockedEntry entry("locktest-" + std::to_string(getpid()) + "-" + std::to_string(round),
                            service);
    ASSERT_EQ(entry.problem(), "");
    if (!entry.still_locked()) continue;

    auto store = platform::make_keyring_backend(service);
    // The three answers are gathered first and judged after the second look at the lock. Asserting
    // on them here would fail the test for an entry that the daemon had dropped meanwhile.
    auto got = store->get("session");
    auto removed = store->remove("session");
    auto cleared = platform::clear_keyring_service(service);
    if (!entry.still_locked()) continue;

    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().fault, SecretFault::no_access);
    EXPECT_EQ(got.error().text, "Couldn't access platform secure storage: the keyring is locked");
    ASSERT_FALSE(removed.has_value());
    EXPECT_EQ(removed.error().fault, SecretFault::no_access);
    ASSERT_FALSE(cleared.has_value());
    EXPECT_EQ(cleared.error().fault, SecretFault::no_access);
    return;
  }
  // Reached when all five rounds were skipped. Without it the test would pass having checked
  // nothing.
  FAIL() << "the keyring daemon never kept a locked entry through a round";
}

TEST(Keyring, NoSessionBusIsNoAccessNotAbsent) {
  testkit::TempEnv env;
  // The address names a socket that does not exist, so connecting fails. Reads, writes and
  // removals must all report that as no_access; a not_found here would make callers believe the
  // secret is gone.
  env.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (env.tmp_dir() / "no-bus").string());
  auto store = platform::make_keyring_backend(test_service(), std::chrono::seconds(5));
  for (auto fault : {store->get("session").error().fault, store->set("session", "x").error().fault,
                     store->remove("session").error().fault}) {
    EXPECT_EQ(fault, SecretFault::no_access);
  }
  auto text = store->get("session").error().text;
  // Only the prefix is compared, as the detail after it depends on how the connection failed.
  EXPECT_TRUE(text.starts_with("Couldn't access platform secure storage: ")) << text;
}

TEST(Keyring, SilentBusRunsIntoTheTimeLimit) {
  // A socket that takes connections but never speaks: the bus handshake hangs.
  testkit::TempEnv env;
  const std::string path = (env.tmp_dir() / "silent-bus").string();
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // Copies at most one byte less than the field holds. std::string::copy writes no terminator, so
  // the path ends at the zeros from the initialisation above.
  path.copy(addr.sun_path, sizeof(addr.sun_path) - 1);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  // The kernel completes connections into the listen queue without any accept call. The client
  // therefore connects at once and then waits for a handshake reply that does not come.
  ASSERT_EQ(listen(fd, 16), 0);
  env.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + path);

  auto store = platform::make_keyring_backend(test_service(), std::chrono::milliseconds(300));
  auto start = std::chrono::steady_clock::now();
  auto r = store->get("session");
  auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().fault, SecretFault::no_access);
  EXPECT_EQ(r.error().text,
            "Couldn't access platform secure storage: no answer from the Secret Service within "
            "300 ms");
  // Ten times the limit of 300 ms: loose enough for a busy machine, yet it still catches a call
  // that hangs until some longer timeout.
  EXPECT_LT(waited, std::chrono::seconds(3));
  close(fd);
}

TEST(Keyring, RefusesToBlockTheUiThread) {
  auto store = platform::make_keyring_backend(test_service());
  // Owning the default main context makes this thread look like the one running the UI loop. A
  // blocking keyring call there would freeze the interface, so get has to refuse it.
  ASSERT_TRUE(g_main_context_acquire(g_main_context_default()));
  auto r = store->get("session");
  // Released before the assertions, since a failing ASSERT returns at once and would leave the
  // context owned for later tests in this process.
  g_main_context_release(g_main_context_default());
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().fault, SecretFault::no_access);
}

// --- the in-memory store's fault injection ------------------------------------------

TEST(MemoryStore, FailsTheChosenWriteAndCanBeUnavailable) {
  platform::MemorySecretBackend store;
  // Counts from now: "a" is write 1 and is stored, "b" is write 2 and fails, "c" is write 3 and is
  // stored again.
  store.fail_write(2, platform::secret_failure("disk full"));
  EXPECT_TRUE(store.set("a", "1").has_value());
  auto second = store.set("b", "2");
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error().text, "Platform secure storage failure: disk full");
  EXPECT_TRUE(store.set("c", "3").has_value());
  // The failed write must leave nothing behind. peek reads the map directly, so it shows what is
  // really stored.
  EXPECT_FALSE(store.peek("b").has_value());

  store.set_unavailable(true);
  EXPECT_EQ(store.get("a").error().fault, SecretFault::no_access);
  // Being unavailable hides the entries but does not drop them, so "a" is readable again
  // afterwards.
  store.set_unavailable(false);
  EXPECT_EQ(store.get("a").value_or(""), "1");
}

}  // namespace
