/*
 * Ties the page's two settings commands to the functions behind them: the JSON arguments are
 * decoded through a table into a record, and a lambda hands that record on and returns the
 * function's result.
 */
#include "launcher/src/settings/commands.h"

#include "launcher/src/settings/settings_commands.h"

namespace settings {

namespace {

namespace json = base::json;

struct SaveArgs {
  settings_file::Settings settings;
  static const json::Table<SaveArgs>& table() {
    // settings_argument does the decoding, so a wrong argument gets the settings reader's own
    // error.
    static const json::Table<SaveArgs> table{
        "SaveArgs",
        {json::required_field(
            "settings", &SaveArgs::settings,
            json::named(json::custom<settings_file::Settings>(settings_argument), "Settings"))}};
    return table;
  }
};

}  // namespace

command::CommandList commands() {
  using namespace command;
  return {
      stateless(
          task("get_settings",
               [](Context&) -> base::Result<settings_file::Settings> { return get_settings(); })),
      stateless(task<SaveArgs>("save_settings",
                               [](Context& c, const SaveArgs& a) -> base::Result<void> {
                                 return save_settings(a.settings, c.clock());
                               })),
  };
}

}  // namespace settings
