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
           [](Context& c) -> std::optional<Reply> { return app_info(c.config().values); }),
      stateless(task<UrlArgs>(
          "open_url",
          [](Context&, const UrlArgs& a) -> std::optional<Reply> { return open_url(a.value); })),
      stateless(task<WhichArgs>("open_dir",
                                [](Context& c, const WhichArgs& a) -> std::optional<Reply> {
                                  return open_dir(c.game_dir(), a.value);
                                })),
      stateless(task<KindArgs>("open_logs",
                               [](Context& c, const KindArgs& a) -> std::optional<Reply> {
                                 return open_logs(c.game_dir(), a.value);
                               })),
      // Answered when the chooser closes.
      stateless(inline_command<TitleArgs>(
          "pick_folder",
          [](Context& c, const TitleArgs& a) -> std::optional<Reply> {
            auto respond = c.responder();
            pick_folder(c.app(), c.call().window, a.value,
                        [respond](Reply reply) { respond.answer(reply); });
            return std::nullopt;
          })),
  };
}

}  // namespace desktop
