/*
 * Turns libsecret's asynchronous calls into blocking ones with a time limit. run fills a Call,
 * posts it to the worker thread and waits; there on_service branches by kind into a chain of
 * callbacks, each starting the next step until one calls finish. A read searches and then fetches
 * secrets, a store first looks at the default collection, and a clear that removed nothing
 * searches to learn why. The waiting caller and the pending callbacks share ownership of the Call,
 * so it outlives a caller that has given up.
 */
#include "platform/secrets/keyring_backend.h"

// The item-path calls (search, then every secret in one request) are part
// of libsecret's advanced interface.
#define SECRET_API_SUBJECT_TO_CHANGE
#include <libsecret/secret.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "base/result/result.h"

namespace platform {
namespace {

SecretSchema schema_with(SecretSchemaFlags flags) {
  // The entry with the null name ends the attribute list for libsecret.
  return {"org.tavenmoor.Launcher.Credential",
          flags,
          {
              {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
              {"entry", SECRET_SCHEMA_ATTRIBUTE_STRING},
              {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
          }};
}

const SecretSchema* credential_schema() {
  static const SecretSchema schema = schema_with(SECRET_SCHEMA_NONE);
  return &schema;
}

// Clearing a whole service matches on the "service" attribute alone, whatever
// schema name the items were stored under.
const SecretSchema* any_schema_name() {
  static const SecretSchema schema = schema_with(SECRET_SCHEMA_DONT_MATCH_NAME);
  return &schema;
}

// --- small owners of GLib objects -------------------------------------------

struct GObjectUnref {
  void operator()(gpointer p) const {
    if (p) g_object_unref(p);
  }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GErrorFree {
  void operator()(GError* e) const {
    if (e) g_error_free(e);
  }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct HashTableUnref {
  void operator()(GHashTable* t) const {
    if (t) g_hash_table_unref(t);
  }
};
using HashTablePtr = std::unique_ptr<GHashTable, HashTableUnref>;

struct SecretValueUnref {
  void operator()(SecretValue* v) const {
    if (v) secret_value_unref(v);
  }
};
using SecretValuePtr = std::unique_ptr<SecretValue, SecretValueUnref>;

struct ItemListFree {
  // Drops the reference held on each item as well as freeing the list nodes.
  void operator()(GList* l) const { g_list_free_full(l, g_object_unref); }
};
using ItemListPtr = std::unique_ptr<GList, ItemListFree>;

// Errors of the bus or the daemon mean "could not ask"; anything else the
// service answered is a plain failure.
SecretError from_gerror(const GError* error) {
  std::string message = error && error->message ? error->message : "unknown error";
  if (!error) return secret_failure(message);
  // A cancelled call reports in the G_IO_ERROR domain, so it also becomes no_access. Within
  // SECRET_ERROR only the locked code does; its other codes stay plain failures.
  if (error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR ||
      (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED)) {
    return secret_no_access(message);
  }
  return secret_failure(message);
}

// --- the worker thread ------------------------------------------------------

// One private thread whose main context runs every libsecret call, so the
// callbacks always arrive on a context that is being iterated, whatever the
// calling thread does.
class KeyringWorker {
 public:
  // A local static is initialised once even when several threads arrive together, so the process
  // gets a single worker thread.
  static KeyringWorker& instance() {
    // Never destroyed: the thread serves until the process ends.
    static KeyringWorker* worker = new KeyringWorker();
    return *worker;
  }

  // Runs `fn` on the worker thread.
  void post(std::function<void()> fn) {
    // GLib passes along only a pointer, so the function moves to the heap; the destroy callback
    // deletes it after the run. A job posted before the loop has started waits in the context
    // until it does.
    auto* boxed = new std::function<void()>(std::move(fn));
    g_main_context_invoke_full(
        context_, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          // Removes the source after one run; otherwise the loop would call the job again and
          // again.
          return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  }

 private:
  KeyringWorker() : context_(g_main_context_new()) {
    std::thread([ctx = context_] {
      // GLib delivers an asynchronous result to the context that was the thread default when the
      // call started. Without this push the callbacks would go to the global default context,
      // which may not be running.
      g_main_context_push_thread_default(ctx);
      GMainLoop* loop = g_main_loop_new(ctx, FALSE);
      g_main_loop_run(loop);
    }).detach();
  }

  GMainContext* context_;
};

// One call in flight: the caller waits on it, the worker's callbacks fill it.
struct Call {
  // clear_service removes every item of the service, whatever its entry.
  enum class Kind { get, set, remove, clear_service };
  // run sets the kind and the three texts before posting, and nothing changes them afterwards, so
  // the worker reads them without the mutex.
  Kind kind;
  std::string service;
  std::string entry;
  std::string value;
  // Shared by both threads: the worker hands it to each libsecret step, and run cancels it when
  // time runs out.
  GObjectPtr<GCancellable> cancellable{g_cancellable_new()};
  // Touched on the worker thread alone, as is unlocked, so neither needs the mutex. Kept here
  // because on_default_collection gets no service from its own arguments.
  GObjectPtr<SecretService> secret_service;
  // A read's unlocked items, in the service's order.
  std::vector<std::string> unlocked;

  std::mutex mutex;
  std::condition_variable done_cv;
  // Empty until finish; being filled is what run waits for. A successful store or clear holds an
  // empty text.
  std::optional<base::Result<std::string, SecretError>> result;

  // The first outcome stays and later ones are dropped. Setting it under the mutex means the
  // waiter cannot miss it between testing the result and going to sleep.
  void finish(base::Result<std::string, SecretError> outcome) {
    std::lock_guard lock(mutex);
    if (!result) result = std::move(outcome);
    done_cv.notify_all();
  }

  const SecretSchema* schema() const {
    return kind == Kind::clear_service ? any_schema_name() : credential_schema();
  }

  // The name and value pairs end with a null. Leaving out "entry" for clear_service widens the
  // match to every item of the service.
  HashTablePtr attributes() const {
    if (kind == Kind::clear_service)
      return HashTablePtr(secret_attributes_build(schema(), "service", service.c_str(), nullptr));
    return HashTablePtr(secret_attributes_build(schema(), "service", service.c_str(), "entry",
                                                entry.c_str(), nullptr));
  }
};

using CallRef = std::shared_ptr<Call>;

// The callbacks get a heap copy of the shared reference and free it.
CallRef* hold(const CallRef& call) { return new CallRef(call); }
// The counterpart of hold, to be called once per callback: the box frees the heap copy on return,
// while the returned reference keeps the Call alive for the rest of the callback.
CallRef take(gpointer data) {
  std::unique_ptr<CallRef> box(static_cast<CallRef*>(data));
  return *box;
}

struct StrvFree {
  void operator()(gchar** v) const { g_strfreev(v); }
};
using StrvPtr = std::unique_ptr<gchar*, StrvFree>;

// The secrets of a read's unlocked items: the first one the service gave.
void on_secrets(GObject* source, GAsyncResult* res, gpointer data) {
  CallRef call = take(data);
  GError* raw = nullptr;
  HashTablePtr secrets(
      secret_service_get_secrets_for_dbus_paths_finish(SECRET_SERVICE(source), res, &raw));
  GErrorPtr error(raw);
  if (error) return call->finish(std::unexpected(from_gerror(error.get())));
  // Walks the paths kept from the search, because the hash table has no order of its own.
  for (const std::string& path : call->unlocked) {
    auto* value = secrets
                      ? static_cast<SecretValue*>(g_hash_table_lookup(secrets.get(), path.c_str()))
                      : nullptr;
    if (!value) continue;  // locked (or gone) since the search
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    // Copies by length, so a null byte inside the secret does not cut it short. The table owns
    // these bytes and frees them when this callback returns.
    return call->finish(std::string(bytes, length));
  }
  // Items were found, but none gave its secret.
  call->finish(std::unexpected(secret_no_access("the keyring is locked")));
}

// A read's search: the item paths alone (no item objects), then every
// unlocked item's secret in one request.
void on_search(GObject* source, GAsyncResult* res, gpointer data) {
  CallRef call = take(data);
  GError* raw = nullptr;
  gchar** unlocked_raw = nullptr;
  gchar** locked_raw = nullptr;
  secret_service_search_for_dbus_paths_finish(SECRET_SERVICE(source), res, &unlocked_raw,
                                              &locked_raw, &raw);
  // Both arrays and the error get their owners before the first return, so each path out frees
  // them.
  StrvPtr unlocked(unlocked_raw);
  StrvPtr locked(locked_raw);
  GErrorPtr error(raw);
  if (error) return call->finish(std::unexpected(from_gerror(error.get())));
  // The array is freed when this callback returns, so on_secrets needs its own copy of the paths.
  for (gchar** p = unlocked.get(); p && *p; ++p) call->unlocked.emplace_back(*p);
  // With no unlocked match, a locked one means no_access and none at all means not_found. If one
  // item is unlocked and another locked, the read goes on with the unlocked one.
  if (call->unlocked.empty()) {
    if (locked && locked.get()[0] != nullptr)
      return call->finish(std::unexpected(secret_no_access("the keyring is locked")));
    return call->finish(std::unexpected(secret_not_found()));
  }
  secret_service_get_secrets_for_dbus_paths(SECRET_SERVICE(source),
                                            const_cast<const gchar**>(unlocked.get()),
                                            call->cancellable.get(), on_secrets, hold(call));
}

void on_store(GObject* source, GAsyncResult* res, gpointer data) {
  CallRef call = take(data);
  GError* raw = nullptr;
  secret_service_store_finish(SECRET_SERVICE(source), res, &raw);
  GErrorPtr error(raw);
  if (error) return call->finish(std::unexpected(from_gerror(error.get())));
  call->finish(std::string());
}

void on_default_collection(GObject*, GAsyncResult* res, gpointer data) {
  CallRef call = take(data);
  GError* raw = nullptr;
  GObjectPtr<SecretCollection> collection(secret_collection_for_alias_finish(res, &raw));
  GErrorPtr error(raw);
  if (error) return call->finish(std::unexpected(from_gerror(error.get())));
  // Storing into a missing or locked keyring would make the daemon ask the
  // user; report it instead.
  if (!collection) {
    return call->finish(std::unexpected(secret_no_access("the keyring has no default collection")));
  }
  // Asked anew for each store, as the user can lock the keyring between two calls.
  if (secret_collection_get_locked(collection.get())) {
    return call->finish(std::unexpected(secret_no_access("the keyring is locked")));
  }
  SecretValuePtr value(
      secret_value_new(call->value.data(), static_cast<gssize>(call->value.size()), "text/plain"));
  // The label is for people looking through their keyring, for example "service: entry"; lookups
  // go by the attributes.
  std::string label = call->service + ": " + call->entry;
  // An item with the same attributes is updated in place, so storing an entry twice does not leave
  // two items.
  secret_service_store(call->secret_service.get(), credential_schema(), call->attributes().get(),
                       SECRET_COLLECTION_DEFAULT, label.c_str(), value.get(),
                       call->cancellable.get(), on_store, hold(call));
}

// After a clear that removed nothing: tell "no such entry" from "the entry
// is there but locked".
void on_search_after_clear(GObject* source, GAsyncResult* res, gpointer data) {
  CallRef call = take(data);
  GError* raw = nullptr;
  ItemListPtr items(secret_service_search_finish(SECRET_SERVICE(source), res, &raw));
  GErrorPtr error(raw);
  if (error) return call->finish(std::unexpected(from_gerror(error.get())));
  // An empty GList is a null pointer, so a non-null list means something still matches after the
  // clear.
  if (items) return call->finish(std::unexpected(secret_no_access("the keyring is locked")));
  call->finish(std::unexpected(secret_not_found()));
}

void on_clear(GObject* source, GAsyncResult* res, gpointer data) {
  CallRef call = take(data);
  GError* raw = nullptr;
  gboolean removed = secret_service_clear_finish(SECRET_SERVICE(source), res, &raw);
  GErrorPtr error(raw);
  if (error) return call->finish(std::unexpected(from_gerror(error.get())));
  if (removed) return call->finish(std::string());
  // The flags do not include SECRET_SEARCH_UNLOCK, so this search raises no unlock prompt.
  secret_service_search(call->secret_service.get(), call->schema(), call->attributes().get(),
                        SECRET_SEARCH_ALL, call->cancellable.get(), on_search_after_clear,
                        hold(call));
}

void on_service(GObject*, GAsyncResult* res, gpointer data) {
  CallRef call = take(data);
  GError* raw = nullptr;
  call->secret_service.reset(secret_service_get_finish(res, &raw));
  GErrorPtr error(raw);
  if (error || !call->secret_service) {
    // Bypasses from_gerror: without a service nothing could be asked, so an error of whatever
    // domain counts as no_access here.
    return call->finish(std::unexpected(error ? secret_no_access(error->message)
                                              : secret_no_access("no Secret Service")));
  }
  SecretService* service = call->secret_service.get();
  GCancellable* cancellable = call->cancellable.get();
  switch (call->kind) {
    case Call::Kind::get:
      secret_service_search_for_dbus_paths(service, credential_schema(), call->attributes().get(),
                                           cancellable, on_search, hold(call));
      break;
    case Call::Kind::set:
      secret_collection_for_alias(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE,
                                  cancellable, on_default_collection, hold(call));
      break;
    // Both kinds take the same path; the schema and attributes chosen by the Call decide whether
    // one entry or the whole service goes.
    case Call::Kind::remove:
    case Call::Kind::clear_service:
      secret_service_clear(service, call->schema(), call->attributes().get(), cancellable, on_clear,
                           hold(call));
      break;
  }
}

base::Result<std::string, SecretError> run(Call::Kind kind, const std::string& service,
                                           const std::string& entry, const std::string& value,
                                           std::chrono::milliseconds time_limit) {
  // Waiting here would freeze the windows for up to the time limit.
  if (g_main_context_is_owner(g_main_context_default())) {
    return std::unexpected(secret_no_access("called on the UI thread"));
  }
  auto call = std::make_shared<Call>();
  call->kind = kind;
  call->service = service;
  call->entry = entry;
  call->value = value;
  KeyringWorker::instance().post([call] {
    // The caller may have timed out while this job was still queued. Nobody waits for the result
    // then, so the job ends without calling finish.
    if (g_cancellable_is_cancelled(call->cancellable.get())) return;
    secret_service_get(SECRET_SERVICE_NONE, call->cancellable.get(), on_service, hold(call));
  });
  std::unique_lock lock(call->mutex);
  // The limit spans the whole chain of steps, not each one. The predicate covers false wakeups as
  // well as an answer that came before the wait began.
  if (!call->done_cv.wait_for(lock, time_limit, [&] { return call->result.has_value(); })) {
    // Releases the mutex first, so a callback on the worker can enter finish while the
    // cancellation runs. Its late result lands in the Call and is not read. A store or clear that
    // timed out may still have taken effect in the keyring.
    lock.unlock();
    g_cancellable_cancel(call->cancellable.get());
    return std::unexpected(secret_no_access("no answer from the Secret Service within " +
                                            std::to_string(time_limit.count()) + " ms"));
  }
  // The optional stays filled after the move, so a later finish would still leave it alone.
  return std::move(*call->result);
}

// Holds only the service name and the time limit, neither of which changes after construction.
// Each operation gets a Call of its own, so concurrent calls share no request state here.
class KeyringBackend final : public SecretBackend {
 public:
  KeyringBackend(std::string service, std::chrono::milliseconds time_limit)
      : service_(std::move(service)), time_limit_(time_limit) {}

  base::Result<std::string, SecretError> get(const std::string& entry) override {
    return run(Call::Kind::get, service_, entry, {}, time_limit_);
  }

  base::Result<void, SecretError> set(const std::string& entry, const std::string& value) override {
    // Passes a failure on and drops the empty text that stands for success.
    TM_RETURN_IF_ERROR(run(Call::Kind::set, service_, entry, value, time_limit_));
    return {};
  }

  base::Result<void, SecretError> remove(const std::string& entry) override {
    TM_RETURN_IF_ERROR(run(Call::Kind::remove, service_, entry, {}, time_limit_));
    return {};
  }

 private:
  std::string service_;
  std::chrono::milliseconds time_limit_;
};

}  // namespace

std::shared_ptr<SecretBackend> make_keyring_backend(std::string service,
                                                    std::chrono::milliseconds time_limit) {
  return std::make_shared<KeyringBackend>(std::move(service), time_limit);
}

base::Result<void, SecretError> clear_keyring_service(const std::string& service,
                                                      std::chrono::milliseconds time_limit) {
  auto r = run(Call::Kind::clear_service, service, {}, {}, time_limit);
  // not_found comes from a clear that removed nothing followed by a search without a match, which
  // is the wanted end state. Locked leftovers arrive as no_access and are passed on.
  if (!r && r.error().fault != SecretFault::not_found) return base::fail(r);
  return {};
}

}  // namespace platform
