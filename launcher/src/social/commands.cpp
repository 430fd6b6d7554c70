#include "launcher/src/social/commands.h"

#include "launcher/src/social/social.h"

namespace social {

command::CommandList commands() {
  using namespace command;
  return {
      task("social_get", {},
           [](Context& c) -> std::optional<Reply> {
             return social_get(c.services().http_client, c.services().config.config.linkApiUrl);
           }),
      task("social_action", {arg::text("path"), arg::opt_any("body")},
           [](Context& c) -> std::optional<Reply> {
             const auto& body = c.args().get<std::optional<Json>>("body");
             return social_action(c.services().http_client, c.services().config.config.linkApiUrl,
                                  c.args().text("path"), body.value_or(Json(nullptr)));
           }),
      task("friends", {},
           [](Context& c) -> std::optional<Reply> {
             return friends(c.services().http_client, c.services().config);
           }),
  };
}

}  // namespace social
