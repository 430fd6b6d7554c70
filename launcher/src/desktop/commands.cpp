#include "launcher/src/desktop/commands.h"

#include "launcher/src/desktop/desktop_commands.h"

namespace desktop {

command::CommandList commands() {
  using namespace command;
  return {
      task("app_info", {},
           [](Context& c) -> std::optional<Reply> { return app_info(c.services().config.config); }),
      stateless(
          task("open_url", {arg::text("url")},
               [](Context& c) -> std::optional<Reply> { return open_url(c.args().text("url")); })),
      stateless(task("open_dir", {arg::text("which")},
                     [](Context& c) -> std::optional<Reply> {
                       return open_dir(c.game_dir(), c.args().text("which"));
                     })),
      stateless(task("open_logs", {arg::text("kind")},
                     [](Context& c) -> std::optional<Reply> {
                       return open_logs(c.game_dir(), c.args().text("kind"));
                     })),
      // Answered when the chooser closes.
      stateless(inline_command("pick_folder", {arg::text("title")},
                               [](Context& c) -> std::optional<Reply> {
                                 auto respond = c.responder();
                                 pick_folder(c.app(), c.call().window, c.args().text("title"),
                                             [respond](Reply reply) { respond.answer(reply); });
                                 return std::nullopt;
                               })),
  };
}

}  // namespace desktop
