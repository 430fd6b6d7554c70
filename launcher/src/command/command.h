#pragma once

// The page's commands as the feature modules declare them. A module exports
// a CommandList beside the bodies it wraps; the composition root joins the
// lists into one Registry, which answers each call exactly once.
//
// A command is a record: its name, whether it runs inline on the calling
// (UI) thread or as a task of the async runtime, its typed parameters and
// the handler. The registry reads the parameters in their declared order
// before the handler runs, so a bad argument always gives the fixed
// "invalid args `<key>` for command `<name>`: <detail>" text and the handler
// only ever sees values of the declared types.
//
// Threads: inline handlers run on the thread that delivered the call (the UI
// thread in the program); task handlers on the async runtime's task pool and
// may block on the blocking pool. A handler that answers later through
// Context::responder() returns std::nullopt; any other return value is the
// answer. An exception escaping a handler rejects the call with its text.

#include <any>
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/async/job.h"
#include "base/async/runtime.h"
#include "base/http/http_client.h"
#include "launcher/src/command/call_args.h"
#include "launcher/src/config/config.h"
#include "launcher/src/endpoints/endpoints.h"
#include "webshell/app_handle.h"

namespace command {

using Json = webshell::Json;
using Reply = std::expected<Json, std::string>;

inline constexpr std::string_view kNoStateText = "De launcher is nog niet klaar met starten.";

// The services every command may use, registered with the app once at setup
// (as the application state's shared part). Feature modules keep their own
// state as managed values of the app (Context::state<T>()).
//
// Bodies reach the game folder, the endpoints and the runtime only through
// their call's Context, which reads them here.
struct Services {
  Services(config::LoadedConfig loaded, http::Client client)
      : config(std::move(loaded)), http_client(std::move(client)) {}
  virtual ~Services() = default;

  const config::LoadedConfig config;
  const http::Client http_client;  // shared handle of the one client
  // Where the game folder is now (it follows the settings). Set by the
  // composition root, which knows the module that owns the answer.
  std::function<std::filesystem::path()> resolve_game_dir;
  // The outside services' addresses.
  endpoints::Endpoints endpoints;
  // The async runtime the bodies run their work on.
  async::Runtime* runtime = &async::Runtime::shared();
  // The wall clock; tests replace it.
  std::function<std::chrono::system_clock::time_point()> now = [] {
    return std::chrono::system_clock::now();
  };
  // Held for their whole run by the commands that change mods.
  async::Mutex mods_lock;
  // The play flow waits for it; a background pass only takes it when free.
  async::Mutex install_lock;
  // Held while game files change places: by the one-time game-folder
  // migration for its whole run and by the game-folder move.
  async::Mutex game_folder_lock;
  // One lock per Java runtime folder, held by whoever replaces the runtime.
  async::MutexTable java_runtime_locks;
  // A game start is in progress (set and cleared by the play command).
  std::mutex starting_mutex;
  bool starting = false;
};

enum class ArgType { Text, Bool, U32, Any, TextList, Record };

// One declared parameter. Optional parameters accept absence and null.
struct Param {
  std::string name;
  ArgType type = ArgType::Text;
  bool optional = false;
  // Record parameters: the type's name in the command dump and its reader.
  std::string record_type;
  std::function<std::expected<std::any, std::string>(const Json&)> read_record;
};

namespace arg {
Param text(std::string name);
Param opt_text(std::string name);
Param boolean(std::string name);
Param opt_bool(std::string name);
Param u32(std::string name);
Param text_list(std::string name);
// Any JSON value, null included (absence is still an error).
Param any(std::string name);
// Any JSON value or absent: std::optional<Json>.
Param opt_any(std::string name);
template <class T>
Param record(std::string name, std::string type_name,
             std::function<std::expected<T, std::string>(const Json&)> read) {
  Param p{std::move(name), ArgType::Record, false, std::move(type_name), {}};
  p.read_record = [read = std::move(read)](const Json& v) -> std::expected<std::any, std::string> {
    auto out = read(v);
    if (!out) return std::unexpected(out.error());
    return std::any(std::move(*out));
  };
  return p;
}
}  // namespace arg

// The decoded arguments of one call, by parameter name.
class Args {
 public:
  // The value of a declared parameter, of the C++ type its ArgType gives:
  // Text std::string, Bool bool, U32 std::uint32_t, Any Json, TextList
  // std::vector<std::string>, Record the record's type; optional ones wrap it
  // in std::optional. Asking for an undeclared name or another type throws
  // (a programming error, which the registry turns into a rejected call).
  template <class T>
  const T& get(std::string_view name) const {
    return std::any_cast<const T&>(find(name));
  }
  const std::string& text(std::string_view name) const { return get<std::string>(name); }
  bool boolean(std::string_view name) const { return get<bool>(name); }
  std::uint32_t u32(std::string_view name) const { return get<std::uint32_t>(name); }
  const Json& any(std::string_view name) const { return get<Json>(name); }
  const std::optional<std::string>& opt_text(std::string_view name) const {
    return get<std::optional<std::string>>(name);
  }
  const std::optional<bool>& opt_bool(std::string_view name) const {
    return get<std::optional<bool>>(name);
  }

  void set(std::string name, std::any value) { values_[std::move(name)] = std::move(value); }

 private:
  const std::any& find(std::string_view name) const;
  std::map<std::string, std::any, std::less<>> values_;
};

// Reads `params` from `call` in their order; the first failure's text.
std::expected<Args, std::string> decode_args(const webshell::InvokeCall& call,
                                             const std::vector<Param>& params);

class Context {
 public:
  Context(webshell::AppHandlePtr app, const webshell::InvokeCall& call,
          std::shared_ptr<Services> services, Args args)
      : app_(std::move(app)), call_(call), services_(std::move(services)), args_(std::move(args)) {}

  const webshell::AppHandlePtr& app() const { return app_; }
  const webshell::InvokeCall& call() const { return call_; }
  // Present for every command that does not declare itself stateless.
  Services& services() const { return *services_; }
  const std::shared_ptr<Services>& services_ptr() const { return services_; }
  const Args& args() const { return args_; }
  // The answer channel, for handlers that answer later (they return nullopt).
  const webshell::Responder& responder() const { return call_.respond; }
  // A value of a feature module's own state, managed by the app; null when
  // it was never registered.
  template <class T>
  std::shared_ptr<T> state() const {
    return app_ ? app_->state<T>() : nullptr;
  }
  bool emit(std::string_view event, const Json& payload) const {
    return app_ && app_->emit(event, payload);
  }
  // The game folder of this call: resolved on first use, then the same
  // folder for the rest of the call. Without the services it throws
  // kNoStateText (the registry rejects the call with it).
  const std::filesystem::path& game_dir() const;
  // For bodies that move their work off the calling thread, so the settings
  // are read there: the resolver to call once in that work.
  std::function<std::filesystem::path()> game_dir_resolver() const;
  const endpoints::Endpoints& endpoints() const { return services().endpoints; }
  // The services' runtime; the process's own for stateless commands.
  async::Runtime& runtime() const {
    return services_ ? *services_->runtime : async::Runtime::shared();
  }
  // The job shape of this call's long work: reports go to `progress`; the
  // stop token is the call's own, which fires when the runtime shuts down.
  async::JobContext job(async::ProgressSink* progress = nullptr) const;

 private:
  webshell::AppHandlePtr app_;
  const webshell::InvokeCall& call_;
  std::shared_ptr<Services> services_;
  Args args_;
  mutable std::optional<std::filesystem::path> game_dir_;
  struct CallStop;
  mutable std::shared_ptr<CallStop> stop_;
};

enum class Run { Inline, Task };

// nullopt: the handler answers by itself through Context::responder().
using Handler = std::function<std::optional<Reply>(Context&)>;

struct Command {
  std::string name;
  Run run = Run::Task;
  std::vector<Param> params;
  Handler handler;
  // Runs without the registered Services (Context::services() must not be used).
  bool stateless = false;
};
using CommandList = std::vector<Command>;

Command task(std::string name, std::vector<Param> params, Handler handler);
Command inline_command(std::string name, std::vector<Param> params, Handler handler);
// The same command, marked as needing no Services.
Command stateless(Command c);

// The joined command lists of the program.
class Registry {
 public:
  // Fails with the first name that is declared twice or lies outside the
  // handler's name lengths (4 to 22 bytes).
  static std::expected<Registry, std::string> create(std::vector<CommandList> lists);

  // True when `call.command` is one of ours; the call is then answered now
  // or later. False otherwise (the framework answers "Command … not found").
  bool dispatch(const webshell::AppHandlePtr& app, webshell::InvokeCall call) const;

  // The command surface: [{name, run: "inline"|"task", args: [{name, type,
  // optional}]}] in name order, and the event names; the page's command
  // and event maps are checked against it.
  Json describe() const;

  const std::map<std::string, Command, std::less<>>& commands() const { return *commands_; }

 private:
  std::shared_ptr<const std::map<std::string, Command, std::less<>>> commands_;
};

}  // namespace command
