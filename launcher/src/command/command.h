#pragma once

// The page's commands as the feature modules declare them. A module exports
// a CommandList from its adapter (its commands.h and commands.cpp, a library
// of its own beside the module's: cmake/module.cmake), which wraps the
// module's bodies; the composition root alone links the adapters and joins
// their lists into one CommandTable, which answers each call exactly once.
//
// A command is a record: its name, whether it runs inline on the calling
// (UI) thread or as a task of the async runtime, its argument struct and
// the body. The arguments are read in their table's order before the body
// runs, so a bad argument always gives the fixed
// "invalid args `<key>` for command `<name>`: <detail>" text and the body
// only ever sees its struct.
//
// Threads: inline handlers run on the thread that delivered the call (the UI
// thread in the program); task handlers on the async runtime's task pool and
// may block on the blocking pool. A handler that answers later through
// Context::responder() returns std::nullopt; any other return value is the
// answer. An exception escaping a handler rejects the call with its text.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/async/job.h"
#include "base/async/runtime.h"
#include "base/clock/clock.h"
#include "base/http/http_client.h"
#include "base/json/json.h"
#include "base/result/result.h"
#include "launcher/src/auth/credential_store.h"
#include "launcher/src/command/call_args.h"
#include "launcher/src/config/config.h"
#include "launcher/src/endpoints/endpoints.h"
#include "launcher/src/events/events.h"
#include "launcher/src/paths/game_dir.h"
#include "launcher/src/settings_file/settings.h"
#include "launcher/src/workenv/work_env.h"
#include "webshell/app_handle.h"

namespace command {

using Json = webshell::Json;
using Reply = base::Result<Json>;

// Where a failed command's cause goes when it says more than the text the
// page gets, with the command's name (the launcher log).
using FailureLog = std::function<void(std::string_view line)>;

// The answer to a call before start-up has registered the shared bag.
using workenv::kNoStateText;

// The shared bag: what every command may use, registered with the app once at setup
// (as the application state's shared part). Feature modules keep their own
// state as managed values of the app (Context::state<T>()).
//
// Bodies reach the game folder, the endpoints and the runtime only through
// their call's Context, which reads them here.
struct Shared {
  Shared(config::LoadedConfig loaded, http::Client client, std::shared_ptr<const base::Clock> time,
         auth::SecretStore store)
      : config(std::move(loaded)),
        http_client(std::move(client)),
        clock(std::move(time)),
        secrets(std::move(store)) {}
  virtual ~Shared() = default;

  const config::LoadedConfig config;
  const http::Client http_client;  // shared handle of the one client
  // Where the game folder is now (it follows the settings). Set by the
  // composition root, which knows the module that owns the answer.
  std::function<std::filesystem::path()> resolve_game_dir;
  // The game folder the given settings name; the root sets it beside
  // resolve_game_dir. None: resolve_game_dir is asked.
  std::function<std::filesystem::path(const settings_file::Settings&)> game_dir_of;
  // Reads the launcher's settings from disk; tests replace it.
  std::function<settings_file::Settings()> read_settings = [] {
    return settings_file::load_settings(base::RootPass());
  };
  // The outside services' addresses.
  endpoints::Endpoints endpoints;
  // The async runtime the bodies run their work on.
  async::Runtime* runtime = &process_runtime();
  // The one time source of the commands, from whoever made the bag:
  // the composition root's system clock, a test's manual clock.
  std::shared_ptr<const base::Clock> clock;
  // The credential store of the commands' secrets, from whoever made the
  // bag: the composition root's keyring, a test's own store.
  const auth::SecretStore secrets;

  // The work environment of a call as work gets them: this bag, with its
  // settings reader and game-folder resolver (one the root left unset throws
  // NotReady when called).
  workenv::WorkEnv work_env() const;

 private:
  friend class Context;
  friend class CommandTable;
  // The process's own runtime: the default above, and the runtime of a
  // command that runs without the bag.
  static async::Runtime& process_runtime() { return async::Runtime::shared(base::RootPass()); }
};

}  // namespace command

// The shared bag is the command layer's to hand out, through each call's
// Context: the app keeps it under a type only the layer names
// (register_shared), and to register or ask for command::Shared itself,
// under any alias, does not compile.
template <>
bool webshell::AppHandle::manage<command::Shared>(std::shared_ptr<command::Shared>) = delete;
template <>
std::shared_ptr<command::Shared> webshell::AppHandle::state<command::Shared>() = delete;

namespace command {

// Registers `shared` as the bag of every command `app` runs; once, as
// AppHandle::manage (a second call keeps the first).
bool register_shared(const webshell::AppHandlePtr& app, std::shared_ptr<Shared> shared);

// What the context's accessors throw when the call has no shared bag (a
// stateless command, or a call before start-up has registered it): the
// command table rejects the call with workenv::not_ready(), never reads a null.
struct NotReady : std::exception {
  const char* what() const noexcept override { return kNoStateText.data(); }
};

// A command's arguments are one struct with a base::json table, reached as
// the struct's static table(): the table decodes a call's named arguments
// (required fields must be present, the others are std::optional and take
// absence and null) and lists them in the command surface.
//
//   struct PlayArgs {
//     std::string server;
//     std::optional<bool> quick;
//     static const base::json::Table<PlayArgs>& table();
//   };
//   // with the table's fields json::required_field("server", &PlayArgs::server)
//   // and json::field("quick", &PlayArgs::quick);
//   command::task<PlayArgs>("play", [](Context& c, const PlayArgs& a) { ... });

// The arguments of a command that takes none.
struct NoArgs {
  static const base::json::Table<NoArgs>& table();
};

// A key fixed at compile time, as a template argument.
template <std::size_t N>
struct Key {
  char text[N];
  constexpr Key(const char (&s)[N]) { std::copy_n(s, N, text); }  // implicit: Text<"url">
};

// The arguments of the many commands that take one required text, `K`.
template <Key K>
struct Text {
  std::string value;
  static const base::json::Table<Text>& table() {
    static const base::json::Table<Text> table{
        "Text", {base::json::required_field(std::string(K.text), &Text::value)}};
    return table;
  }
};

// One parameter as the command surface lists it.
struct Param {
  std::string name;
  std::string type;
  bool optional = false;
};

// The parameters of an argument table, in its order.
template <class A>
std::vector<Param> params_of(const base::json::Table<A>& table) {
  std::vector<Param> out;
  for (const auto& f : table.fields) out.push_back(Param{f.key, f.type, !f.required});
  return out;
}

// Reads a call's arguments into A, field by field in the table's order; the
// first failure's "invalid args" text.
template <class A>
base::Result<A> decode_args(const webshell::InvokeCall& call, const base::json::Table<A>& table) {
  CallArgs reader(call);
  A out = table.defaults ? table.defaults() : A{};
  for (const auto& f : table.fields) {
    auto done =
        reader.read(f.key, f.required, [&](base::json::Reader& r) { return f.read(r, out); });
    if (!done) return base::fail(std::move(done));
  }
  return out;
}

class Context {
 public:
  // `clock` is the table's: the time source when there is no shared bag.
  Context(webshell::AppHandlePtr app, const webshell::InvokeCall& call,
          std::shared_ptr<Shared> shared, std::shared_ptr<const base::Clock> clock)
      : app_(std::move(app)), call_(call), shared_(std::move(shared)), clock_(std::move(clock)) {}

  const webshell::AppHandlePtr& app() const { return app_; }
  const webshell::InvokeCall& call() const { return call_; }
  // The work environment of this call, as work that outlives the call or leaves
  // its thread takes them along (workenv::WorkEnv). The accessors below read
  // the same; without the shared bag each throws NotReady (the command table
  // rejects the call as busy with kNoStateText).
  const workenv::WorkEnv& work_env() const;
  // The launcher's configuration, as loaded at start-up.
  const config::LoadedConfig& config() const { return work_env().config; }
  // The one web client of the process (shared connections and limits).
  const http::Client& http() const { return work_env().http_client; }
  // The credential store of the launcher's secrets.
  const auth::SecretStore& secrets() const { return work_env().secrets; }
  const endpoints::Endpoints& endpoints() const { return work_env().endpoints; }
  // The settings as this call found them: read on first use, then the same
  // for the rest of the call (a command that saves them reads them itself).
  const settings_file::Settings& settings() const;
  // The game folder of this call as the settings name it: resolved on first
  // use, then the same for the rest of the call. For what only looks at it
  // from outside (sizes, running games) or names it; it leads to no file in
  // it (game_dir() does).
  const paths::GameDirName& game_dir_path() const;
  // The game folder of this call, judged and opened (gamedir::open_game_dir,
  // made when missing): what a command writes into or deletes from, and the
  // folder it reads the files of. The same opened folder for the rest of the
  // call; a folder that may not be used answers its refusal.
  base::Result<paths::GameDir> game_dir() const;
  // The same for a command that only reads: none when the folder is not
  // there (yet), and nothing is made.
  base::Result<std::optional<paths::GameDir>> game_dir_if_present() const;
  // The time source of the commands: the shared bag's clock; without the bag
  // (a stateless command before start-up) the one the table was made with.
  const base::Clock& clock() const { return shared_ ? *shared_->clock : *clock_; }
  // The shared bag's runtime; the process's own for stateless commands.
  async::Runtime& runtime() const {
    return shared_ ? *shared_->runtime : Shared::process_runtime();
  }
  // The job shape of this call's long work: reports go to `progress`; it
  // stops when the runtime shuts down.
  async::JobContext job(async::ProgressSink* progress = nullptr) const {
    return async::JobContext{progress, runtime().stop_token()};
  }
  // The answer channel, for handlers that answer later (they return nullopt).
  const webshell::Responder& responder() const { return call_.respond; }
  // A value of a feature module's own state, managed by the app; null when
  // it was never registered.
  // The shared bag is no module's state: a body reaches it through
  // the members above only.
  template <class T>
  std::shared_ptr<T> state() const {
    static_assert(!std::is_base_of_v<Shared, T>, "the shared bag comes through the context");
    return app_ ? app_->state<T>() : nullptr;
  }
  // Sends a declared event with its payload to every window.
  template <class P>
  bool emit(const events::Event<P>& event, const std::type_identity_t<P>& payload) const {
    return events::emit(app_, event, payload);
  }

 private:
  // The whole bag stays with the context: present for every command that
  // does not declare itself stateless. Throws NotReady when absent.
  Shared& shared() const;

  webshell::AppHandlePtr app_;
  const webshell::InvokeCall& call_;
  std::shared_ptr<Shared> shared_;
  std::shared_ptr<const base::Clock> clock_;
  mutable std::optional<workenv::WorkEnv> work_env_;
  mutable std::optional<paths::GameDirName> game_dir_;
  mutable std::optional<base::Result<paths::GameDir>> checked_game_dir_;
  mutable std::optional<settings_file::Settings> settings_;
};

enum class Run { Inline, Task };

// Decodes the call's arguments and runs the body. nullopt: the body answers
// by itself through Context::responder().
using Handler = std::function<std::optional<Reply>(Context&)>;

// The type of a typed answer, for the surface; empty type when the body
// builds its answer itself.
struct ReplyShape {
  std::string type;
  bool nullable = false;
  base::json::ShapeCollector shapes;
  // For an answer of type "any": why it has no shape of its own (another
  // program's document passed through as it came).
  std::string free_form;
};

struct Command {
  std::string name;
  Run run = Run::Task;
  std::vector<Param> params;
  Handler handler;
  // Runs without the registered shared bag (the context must not reach it).
  bool stateless = false;
  ReplyShape reply;
};
using CommandList = std::vector<Command>;

// The codec of a typed answer: the type's static codec(), a record's
// static table(), a list of records, or the built-in codec (bool, text,
// numbers, lists).
template <class R>
const base::json::Codec<R>& reply_codec() {
  if constexpr (requires { R::codec(); }) {
    return R::codec();
  } else if constexpr (requires { R::table(); }) {
    static const base::json::Codec<R> c = base::json::record(R::table());
    return c;
  } else if constexpr (requires {
                         R::value_type::table();
                         requires std::is_same_v<R, std::vector<typename R::value_type>>;
                       }) {
    static const base::json::Codec<R> c =
        base::json::list(base::json::record(R::value_type::table()));
    return c;
  } else {
    static const base::json::Codec<R> c = base::json::codec<R>();
    return c;
  }
}

template <class T>
struct TypedAnswer : std::false_type {};
template <class R>
struct TypedAnswer<base::Result<R>> : std::bool_constant<!std::is_same_v<R, Json>> {
  using type = R;
};
// A body that only does its step answers null.
template <>
struct TypedAnswer<base::Result<void>> : std::true_type {
  using type = events::Nothing;
};

// A command whose body gets its decoded arguments: `body(Context&, const A&)`,
// or `body(Context&)` for NoArgs. A body that returns
// base::Result<R> for a type R other than Json answers
// through R's codec, and the surface lists R as the command's answer; one
// that returns base::Result<void> answers null.
template <class A = NoArgs, class Body>
Command command_of(std::string name, Run run, Body body) {
  constexpr bool with_args = std::is_invocable_v<Body&, Context&, const A&>;
  static_assert(with_args || std::is_same_v<A, NoArgs>, "the body takes the command's arguments");
  auto call = [](const Body& b, Context& c, const A& a) {
    if constexpr (with_args) {
      return b(c, a);
    } else {
      return b(c);
    }
  };
  using Result = decltype(call(std::declval<const Body&>(), std::declval<Context&>(),
                               std::declval<const A&>()));
  ReplyShape shape;
  if constexpr (TypedAnswer<Result>::value) {
    const auto& codec = reply_codec<typename TypedAnswer<Result>::type>();
    shape = ReplyShape{codec.type, codec.nullable, codec.shapes};
  }
  Handler handler = [body = std::move(body), call](Context& c) -> std::optional<Reply> {
    auto args = decode_args(c.call(), A::table());
    if (!args) return Reply(base::fail(std::move(args)));
    if constexpr (TypedAnswer<Result>::value) {
      auto answer = call(body, c, *args);
      if (!answer) return Reply(base::fail(std::move(answer)));
      if constexpr (std::is_same_v<Result, base::Result<void>>) {
        return Reply(base::json::encode(events::Nothing{}, events::Nothing::codec()));
      } else {
        return Reply(
            base::json::encode(*answer, reply_codec<typename TypedAnswer<Result>::type>()));
      }
    } else {
      return call(body, c, *args);
    }
  };
  return Command{std::move(name),    run,   params_of(A::table()),
                 std::move(handler), false, std::move(shape)};
}
template <class A = NoArgs, class Body>
Command task(std::string name, Body body) {
  return command_of<A>(std::move(name), Run::Task, std::move(body));
}
template <class A = NoArgs, class Body>
Command inline_command(std::string name, Body body) {
  return command_of<A>(std::move(name), Run::Inline, std::move(body));
}
// The same command, marked as needing no shared bag.
Command stateless(Command c);

// The same command, answering an R by itself (through Context::responder(),
// encoded with reply_answer<R>): the surface lists R as its answer.
template <class R>
Command replies_with(Command c) {
  const auto& codec = reply_codec<R>();
  c.reply = ReplyShape{codec.type, codec.nullable, codec.shapes, {}};
  return c;
}
// The JSON of an answer R, as a typed body's answer is written.
template <class R>
Json reply_answer(const R& value) {
  return base::json::encode(value, reply_codec<R>());
}

// The same command, declared to answer a document of no fixed shape; `why`
// says where it comes from, and the surface lists it.
Command free_form(Command c, std::string why);

// The joined command lists of the program.
class CommandTable {
 public:
  // Fails with the first name that is declared twice or lies outside the
  // handler's name lengths (4 to 22 bytes), or without a clock. `clock` is
  // the time source of the calls that find no shared bag (whoever makes the
  // table hands down its own: the system clock, a test's manual clock). `log`
  // hears the causes of the calls' failures; none: not reported.
  static base::Result<CommandTable> create(std::vector<CommandList> lists,
                                           std::shared_ptr<const base::Clock> clock,
                                           FailureLog log = {});

  // True when `call.command` is one of ours; the call is then answered now
  // or later. False otherwise (the framework answers "Command … not found").
  bool dispatch(const webshell::AppHandlePtr& app, webshell::InvokeCall call) const;

  // The command surface: {"commands": [{name, run: "inline"|"task", args:
  // [{name, type, optional}], reply?: {type, nullable}}] in name order,
  // "events": [{name, payload: {type, nullable}}] in name order, "types":
  // [{name, fields: [{name, type, nullable}]}] for the records that answers
  // and events name, "vocabulary": [{name, values}] for the names a failure
  // is told by (base/json/failure.h)}. The page's command map and its
  // failure types are generated from it.
  Json describe() const;

  const std::map<std::string, Command, std::less<>>& commands() const { return *commands_; }

 private:
  std::shared_ptr<const std::map<std::string, Command, std::less<>>> commands_;
  std::shared_ptr<const FailureLog> log_;
  std::shared_ptr<const base::Clock> clock_;
};

}  // namespace command
