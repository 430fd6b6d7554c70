#include "launcher/src/settings/commands.h"

#include "launcher/src/settings/settings_commands.h"

namespace settings {

command::CommandList commands() {
  using namespace command;
  return {
      stateless(task("get_settings", {},
                     [](Context&) -> std::optional<Reply> { return get_settings(); })),
      stateless(
          task("save_settings",
               {arg::record<settings_file::Settings>("settings", "Settings", settings_argument)},
               [](Context& c) -> std::optional<Reply> {
                 return save_settings(c.args().get<settings_file::Settings>("settings"));
               })),
  };
}

}  // namespace settings
