/*
 * Holds the table of commands the page can call, runs them and describes them. A dispatched call
 * is looked up by name and run either at once or as a runtime task; both ways build a context
 * around the app's shared bag, call the handler, and turn its reply or exception into the page's
 * answer. The context works out settings, work environment and game folder on first use and keeps
 * them for the rest of that call. The bag must be registered before commands that are not marked
 * stateless can run.
 */
#include "launcher/src/command/command.h"

#include <algorithm>
#include <exception>
#include <stdexcept>

#include "base/json/failure.h"
#include "base/result/result.h"
#include "launcher/src/events/events.h"
#include "launcher/src/gamedir/folder_check.h"
#include "launcher/src/workenv/late_reads.h"

namespace command {

namespace {

// How the app keeps the shared bag: under this type, which only this file
// can name.
struct SharedSlot {
  std::shared_ptr<Shared> shared;
};

// Null when there is no app or when nothing was registered; callers decide whether that matters.
std::shared_ptr<Shared> shared_of(const webshell::AppHandlePtr& app) {
  auto slot = app ? app->state<SharedSlot>() : nullptr;
  return slot ? slot->shared : nullptr;
}

// A failure whose cause says more than its text goes to the log with the
// command's name; the page gets the text and the kind only.
void log_cause(const FailureLog& log, const std::string& command, const Reply& reply) {
  if (reply || reply.error().cause().empty() || !log) return;
  log(command + ": " + reply.error().log_text());
}

// Exceptions from the handler stop here and become a rejection, so a failing command still answers
// its caller.
void run(const Command& c, const FailureLog& log, const std::shared_ptr<const base::Clock>& clock,
         const webshell::AppHandlePtr& app, const webshell::InvokeCall& call) {
  try {
    std::shared_ptr<Shared> shared = shared_of(app);
    // Stateless commands go on without the bag; if one asks the context for it anyway, NotReady is
    // thrown and rejected below.
    if (!shared && !c.stateless) {
      call.respond.reject(workenv::not_ready());
      return;
    }
    Context context(app, call, std::move(shared), clock);
    // An empty result means there is no reply to send from here, so neither the log nor the answer
    // is touched.
    if (auto reply = c.handler(context)) {
      log_cause(log, c.name, *reply);
      call.respond.answer(*reply);
    }
  } catch (const NotReady&) {
    call.respond.reject(workenv::not_ready());
  } catch (const std::exception& e) {
    call.respond.reject(base::Error(base::ErrorKind::other, e.what()));
  }
}

// A reader or resolver the composition root did not set fails the work that
// calls it, as a call without the shared bag does.
template <class R>
std::function<R()> or_not_ready(const std::function<R()>& f) {
  // The throw waits until the function is called, so a work environment can be built while a
  // reader is unset, and only work that needs it fails.
  if (f) return f;
  return []() -> R { throw NotReady(); };
}

}  // namespace

// The app must not be null here, unlike in shared_of.
bool register_shared(const webshell::AppHandlePtr& app, std::shared_ptr<Shared> shared) {
  return app->manage(std::make_shared<SharedSlot>(SharedSlot{std::move(shared)}));
}

const base::json::Table<NoArgs>& NoArgs::table() {
  static const base::json::Table<NoArgs> table{"NoArgs", {}};
  return table;
}

// The runtime and clock are dereferenced, so both must be set before a work environment is asked
// for.
workenv::WorkEnv Shared::work_env() const {
  return workenv::WorkEnv{config,
                          http_client,
                          endpoints,
                          *runtime,
                          *clock,
                          secrets,
                          or_not_ready(read_settings),
                          or_not_ready(resolve_game_dir)};
}

Shared& Context::shared() const {
  if (!shared_) throw NotReady();
  return *shared_;
}

const workenv::WorkEnv& Context::work_env() const {
  // Built once per context; the returned reference is into the context and must not outlive it.
  if (!work_env_) work_env_.emplace(shared().work_env());
  return *work_env_;
}

// Read at most once per context, so a handler sees the same settings throughout even if they
// change meanwhile.
const settings_file::Settings& Context::settings() const {
  if (!settings_) settings_ = shared().read_settings();
  return *settings_;
}

// The bag's own resolver wins when it is set; otherwise the folder comes from the work
// environment.
const paths::GameDirName& Context::game_dir_path() const {
  if (!game_dir_) {
    game_dir_.emplace(shared().game_dir_of ? shared().game_dir_of(settings())
                                           : workenv::LateReads::game_dir(work_env()));
  }
  return *game_dir_;
}

base::Result<paths::GameDir> Context::game_dir() const {
  // The outcome is kept whether good or bad, so after a failure later calls return the same error
  // without opening the folder again.
  if (!checked_game_dir_) checked_game_dir_ = gamedir::open_game_dir(game_dir_path().spelled());
  return *checked_game_dir_;
}

// Reuses the outcome of game_dir when there is one, and then a folder that failed to open is an
// error here too. Its own lookup is not kept.
base::Result<std::optional<paths::GameDir>> Context::game_dir_if_present() const {
  if (!checked_game_dir_) return gamedir::open_game_dir_if_present(game_dir_path().spelled());
  TM_ASSIGN_OR_RETURN(auto game, *checked_game_dir_);
  return std::optional<paths::GameDir>(std::move(game));
}

Command stateless(Command c) {
  c.stateless = true;
  return c;
}

// Replaces the whole reply shape, so a type set earlier is lost and describe reports "any" with
// the given reason.
Command free_form(Command c, std::string why) {
  c.reply = ReplyShape{"any", false, {}, std::move(why)};
  return c;
}

// Stops at the first bad command and returns no table, so a table made here has a handler for each
// name.
base::Result<CommandTable> CommandTable::create(std::vector<CommandList> lists,
                                                std::shared_ptr<const base::Clock> clock,
                                                FailureLog log) {
  if (!clock) return base::fail(base::ErrorKind::invalid, "command table without a clock");
  auto table = std::make_shared<std::map<std::string, Command, std::less<>>>();
  for (auto& list : lists) {
    for (auto& c : list) {
      // dispatch applies the same limits before its lookup; change both together, or a registered
      // name could never be reached.
      if (c.name.size() < 4 || c.name.size() > 22) {
        return base::fail(base::ErrorKind::invalid, "command name outside 4..22 bytes: " + c.name);
      }
      if (!c.handler)
        return base::fail(base::ErrorKind::invalid, "command without handler: " + c.name);
      // Copied first, because the command is moved in the next step and the error text still needs
      // its name.
      std::string name = c.name;
      if (!table->emplace(name, std::move(c)).second) {
        return base::fail(base::ErrorKind::invalid, "command declared twice: " + name);
      }
    }
  }
  CommandTable r;
  r.commands_ = std::move(table);
  r.log_ = std::make_shared<const FailureLog>(std::move(log));
  r.clock_ = std::move(clock);
  return r;
}

// False means that this table has no such command and the call was not answered. True means only
// that it was taken on; the command itself may still be rejected.
bool CommandTable::dispatch(const webshell::AppHandlePtr& app, webshell::InvokeCall call) const {
  const std::size_t n = call.command.size();
  // A name of 3 or 23 bytes is turned away without a lookup. A table without commands, as before
  // create fills it, takes nothing.
  if (n < 4 || n > 22 || !commands_) return false;
  auto it = commands_->find(call.command);
  if (it == commands_->end()) return false;
  const Command& c = it->second;
  if (c.run == Run::Inline) {
    run(c, *log_, clock_, app, call);
  } else {
    // On the runtime the call's context answers for, so a test's runtime
    // (and its clock) runs the task too. The table outlives the task: it
    // is shared with it.
    std::shared_ptr<Shared> shared = shared_of(app);
    // Without a bag or a runtime in it the process-wide one is used, so a stateless command can
    // run before registration, and another command can be rejected.
    async::Runtime& runtime =
        shared && shared->runtime ? *shared->runtime : Shared::process_runtime();
    runtime.spawn([table = commands_, log = log_, clock = clock_, &c, app, call = std::move(call)] {
      run(c, *log, clock, app, call);
    });
  }
  return true;
}

// Builds the listing in name order: the map is already sorted, and events and types are sorted
// below, so the order of registration does not show.
Json CommandTable::describe() const {
  // The records that answers and events name, each once.
  std::vector<base::json::RecordShapeInfo> shapes;
  Json commands = Json::array();
  if (commands_) {
    for (const auto& [name, c] : *commands_) {
      Json args = Json::array();
      for (const auto& p : c.params) {
        args.push_back(Json{{"name", p.name}, {"type", p.type}, {"optional", p.optional}});
      }
      Json entry{{"name", name},
                 {"run", c.run == Run::Inline ? "inline" : "task"},
                 {"args", std::move(args)}};
      if (!c.reply.type.empty()) {
        entry["reply"] = Json{{"type", c.reply.type}, {"nullable", c.reply.nullable}};
        if (!c.reply.free_form.empty()) entry["reply"]["freeForm"] = c.reply.free_form;
        // Adds to the same list as the events do below, which is why the types are written out
        // last.
        if (c.reply.shapes) c.reply.shapes(shapes);
      }
      commands.push_back(std::move(entry));
    }
  }
  auto all_events = events::all();
  std::ranges::sort(all_events, {}, &events::EventInfo::name);
  Json events = Json::array();
  for (const auto& e : all_events) {
    events.push_back(
        Json{{"name", e.name}, {"payload", Json{{"type", e.payload}, {"nullable", e.nullable}}}});
    if (e.shapes) e.shapes(shapes);
  }
  std::ranges::sort(shapes, {}, &base::json::RecordShapeInfo::name);
  Json types = Json::array();
  for (const auto& s : shapes) {
    Json fields = Json::array();
    for (const auto& f : s.fields) {
      Json field{{"name", f.key}, {"type", f.type}, {"nullable", f.nullable}};
      // Written only when true, so a field without "optional" must be present, which is separate
      // from whether it may be null.
      if (f.omittable) field["optional"] = true;
      fields.push_back(std::move(field));
    }
    types.push_back(Json{{"name", s.name}, {"fields", std::move(fields)}});
  }
  return Json{{"commands", std::move(commands)},
              {"events", std::move(events)},
              {"types", std::move(types)},
              {"vocabulary", events::vocabulary()}};
}

}  // namespace command
