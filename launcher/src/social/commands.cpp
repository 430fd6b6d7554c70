#include "launcher/src/social/commands.h"

#include "launcher/src/social/social.h"

namespace social {

namespace {

namespace json = base::json;

struct ActionArgs {
  std::string path;
  std::optional<json::Value> body;
  static const json::Table<ActionArgs>& table() {
    static const json::Table<ActionArgs> table{
        "ActionArgs",
        {json::required_field("path", &ActionArgs::path), json::field("body", &ActionArgs::body)}};
    return table;
  }
};

}  // namespace

command::CommandList commands() {
  using namespace command;
  return {
      task("social_get",
           [](Context& c) -> std::optional<Reply> {
             return social_get(c.services().http_client, c.services().config.values.link_api_url);
           }),
      task<ActionArgs>("social_action",
                       [](Context& c, const ActionArgs& a) -> std::optional<Reply> {
                         return social_action(c.services().http_client,
                                              c.services().config.values.link_api_url, a.path,
                                              a.body.value_or(Json(nullptr)));
                       }),
      task("friends",
           [](Context& c) -> std::optional<Reply> {
             return friends(c.services().http_client, c.services().config);
           }),
  };
}

}  // namespace social
