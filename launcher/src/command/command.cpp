#include "launcher/src/command/command.h"

#include <exception>
#include <set>
#include <stdexcept>

#include "launcher/src/command/events.h"

namespace command {

namespace {

Param simple(std::string name, ArgType type, bool optional) {
  return Param{std::move(name), type, optional, {}, {}};
}

std::string_view type_name(const Param& p) {
  switch (p.type) {
    case ArgType::Text:
      return "string";
    case ArgType::Bool:
      return "boolean";
    case ArgType::U32:
      return "u32";
    case ArgType::Any:
      return "any";
    case ArgType::TextList:
      return "string[]";
    case ArgType::Record:
      return p.record_type;
  }
  return "any";
}

// Reads one parameter into its C++ value.
std::expected<std::any, std::string> read_param(const CallArgs& args, const Param& p) {
  auto wrap = [](auto result) -> std::expected<std::any, std::string> {
    if (!result) return std::unexpected(result.error());
    return std::any(std::move(*result));
  };
  switch (p.type) {
    case ArgType::Text:
      return p.optional ? wrap(args.optional_text(p.name)) : wrap(args.text(p.name));
    case ArgType::Bool:
      return p.optional ? wrap(args.optional_bool(p.name)) : wrap(args.boolean(p.name));
    case ArgType::U32:
      return wrap(args.u32(p.name));
    case ArgType::Any:
      return p.optional ? wrap(args.optional_any(p.name)) : wrap(args.any(p.name));
    case ArgType::TextList:
      return wrap(args.text_list(p.name));
    case ArgType::Record: {
      auto value = args.any(p.name);
      if (!value) return std::unexpected(value.error());
      auto out = p.read_record(*value);
      if (!out) return std::unexpected(args.fail(p.name, out.error()));
      return out;
    }
  }
  return std::unexpected(args.fail(p.name, "unknown parameter type"));
}

void run(const Command& c, const webshell::AppHandlePtr& app, const webshell::InvokeCall& call) {
  try {
    std::shared_ptr<Services> services = app ? app->state<Services>() : nullptr;
    if (!services && !c.stateless) {
      call.respond.reject(std::string(kNoStateText));
      return;
    }
    auto args = decode_args(call, c.params);
    if (!args) {
      call.respond.reject(args.error());
      return;
    }
    Context context(app, call, std::move(services), std::move(*args));
    if (auto reply = c.handler(context)) call.respond.answer(*reply);
  } catch (const std::exception& e) {
    call.respond.reject(e.what());
  }
}

}  // namespace

namespace arg {
Param text(std::string name) { return simple(std::move(name), ArgType::Text, false); }
Param opt_text(std::string name) { return simple(std::move(name), ArgType::Text, true); }
Param boolean(std::string name) { return simple(std::move(name), ArgType::Bool, false); }
Param opt_bool(std::string name) { return simple(std::move(name), ArgType::Bool, true); }
Param u32(std::string name) { return simple(std::move(name), ArgType::U32, false); }
Param text_list(std::string name) { return simple(std::move(name), ArgType::TextList, false); }
Param any(std::string name) { return simple(std::move(name), ArgType::Any, false); }
Param opt_any(std::string name) { return simple(std::move(name), ArgType::Any, true); }
}  // namespace arg

std::function<std::filesystem::path()> Context::game_dir_resolver() const {
  if (services_ && services_->resolve_game_dir) return services_->resolve_game_dir;
  return []() -> std::filesystem::path { throw std::runtime_error(std::string(kNoStateText)); };
}

// The call's stop source, requested when the runtime's stops.
struct Context::CallStop {
  struct Forward {
    std::stop_source source;
    void operator()() const noexcept { source.request_stop(); }
  };
  explicit CallStop(std::stop_token runtime_stop)
      : link(std::move(runtime_stop), Forward{source}) {}
  std::stop_source source;
  std::stop_callback<Forward> link;
};

async::JobContext Context::job(async::ProgressSink* progress) const {
  if (!stop_) stop_ = std::make_shared<CallStop>(runtime().stop_token());
  return async::JobContext{progress, stop_->source.get_token()};
}

const std::filesystem::path& Context::game_dir() const {
  if (!game_dir_) game_dir_ = game_dir_resolver()();
  return *game_dir_;
}

const std::any& Args::find(std::string_view name) const {
  auto it = values_.find(name);
  if (it == values_.end()) throw std::logic_error("undeclared argument " + std::string(name));
  return it->second;
}

std::expected<Args, std::string> decode_args(const webshell::InvokeCall& call,
                                             const std::vector<Param>& params) {
  CallArgs reader(call);
  Args out;
  for (const auto& p : params) {
    auto value = read_param(reader, p);
    if (!value) return std::unexpected(value.error());
    out.set(p.name, std::move(*value));
  }
  return out;
}

Command task(std::string name, std::vector<Param> params, Handler handler) {
  return Command{std::move(name), Run::Task, std::move(params), std::move(handler), false};
}

Command inline_command(std::string name, std::vector<Param> params, Handler handler) {
  return Command{std::move(name), Run::Inline, std::move(params), std::move(handler), false};
}

Command stateless(Command c) {
  c.stateless = true;
  return c;
}

std::expected<Registry, std::string> Registry::create(std::vector<CommandList> lists) {
  auto table = std::make_shared<std::map<std::string, Command, std::less<>>>();
  for (auto& list : lists) {
    for (auto& c : list) {
      if (c.name.size() < 4 || c.name.size() > 22) {
        return std::unexpected("command name outside 4..22 bytes: " + c.name);
      }
      if (!c.handler) return std::unexpected("command without handler: " + c.name);
      std::string name = c.name;
      if (!table->emplace(name, std::move(c)).second) {
        return std::unexpected("command declared twice: " + name);
      }
    }
  }
  Registry r;
  r.commands_ = std::move(table);
  return r;
}

bool Registry::dispatch(const webshell::AppHandlePtr& app, webshell::InvokeCall call) const {
  const std::size_t n = call.command.size();
  if (n < 4 || n > 22 || !commands_) return false;
  auto it = commands_->find(call.command);
  if (it == commands_->end()) return false;
  const Command& c = it->second;
  if (c.run == Run::Inline) {
    run(c, app, call);
  } else {
    // The table outlives the task: it is shared with it.
    async::Runtime::shared().spawn(
        [table = commands_, &c, app, call = std::move(call)] { run(c, app, call); });
  }
  return true;
}

Json Registry::describe() const {
  Json commands = Json::array();
  if (commands_) {
    for (const auto& [name, c] : *commands_) {
      Json args = Json::array();
      for (const auto& p : c.params) {
        args.push_back(Json{{"name", p.name}, {"type", type_name(p)}, {"optional", p.optional}});
      }
      commands.push_back(Json{{"name", name},
                              {"run", c.run == Run::Inline ? "inline" : "task"},
                              {"args", std::move(args)}});
    }
  }
  Json events = Json::array();
  std::set<std::string_view> sorted(events::kEvents.begin(), events::kEvents.end());
  for (auto e : sorted) events.push_back(e);
  return Json{{"commands", std::move(commands)}, {"events", std::move(events)}};
}

}  // namespace command
