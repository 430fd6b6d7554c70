/*
 * Binds the command names the page calls to the functions in desktop_commands. Each lambda takes
 * what its function needs from the call's context and its one text argument, if any. All but
 * pick_folder answer with their return value; that one answers later, through a responder.
 */
#include "launcher/src/desktop/commands.h"

#include "launcher/src/desktop/desktop_commands.h"

namespace desktop {

namespace {

using UrlArgs = command::Text<"url">;
using WhichArgs = command::Text<"which">;
using KindArgs = command::Text<"kind">;
using TitleArgs = command::Text<"title">;

}  // namespace

command::CommandList commands() {
  using namespace command;
  return {
      task("app_info",
           [](Context& c) -> base::Result<AppInfo> {
             return app_info(c.config().values, c.settings(), c.secrets());
           }),
      stateless(task<UrlArgs>(
          "open_url",
          [](Context&, const UrlArgs& a) -> base::Result<void> { return open_url(a.value); })),
      task<WhichArgs>("open_dir",
                      [](Context& c, const WhichArgs& a) -> base::Result<void> {
                        // Handed over as a function, so a request for the data folder never asks
                        // for the game folder.
                        return open_dir([&c] { return c.game_dir(); }, a.value);
                      }),
      task<KindArgs>("open_logs",
                     [](Context& c, const KindArgs& a) -> base::Result<void> {
                       return open_logs([&c] { return c.game_dir(); }, a.value);
                     }),
      // Answered when the chooser closes.
      replies_with<std::optional<std::string>>(stateless(inline_command<TitleArgs>(
          "pick_folder",
          [](Context& c, const TitleArgs& a) -> std::optional<Reply> {
            // Copied into the callback, which may run after this lambda has returned; the empty
            // optional below means no answer yet.
            auto respond = c.responder();
            pick_folder(
                c.app(), c.call().window, a.value,
                [respond](std::optional<std::string> path) { respond.answer(reply_answer(path)); });
            return std::nullopt;
          }))),
  };
}

}  // namespace desktop
