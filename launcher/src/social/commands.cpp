/*
 * Binds three command names to the functions of social.h. Each handler takes the HTTP client, the
 * secret store and the config from the Context, calls one function and returns its result as it
 * is. Only social_action takes arguments, read through the ActionArgs table.
 */
#include "launcher/src/social/commands.h"

#include "launcher/src/social/social.h"

namespace social {

namespace {

namespace json = base::json;

struct ActionArgs {
  std::string path;
  // When empty, the handler passes JSON null instead, which is posted as {}.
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
      free_form(task("social_get",
                     [](Context& c) -> std::optional<Reply> {
                       return social_get(c.http(), c.secrets(), c.config().values.link_api_url);
                     }),
                "the website's social state as it sent it"),
      free_form(task<ActionArgs>("social_action",
                                 [](Context& c, const ActionArgs& a) -> std::optional<Reply> {
                                   // social_action checks the path against its own fixed list, so
                                   // an unknown one comes back as an error and no request is sent.
                                   return social_action(c.http(), c.secrets(),
                                                        c.config().values.link_api_url, a.path,
                                                        a.body.value_or(Json(nullptr)));
                                 }),
                "the website's answer to the action as it sent it"),
      free_form(task("friends",
                     [](Context& c) -> std::optional<Reply> {
                       return friends(c.http(), c.secrets(), c.config());
                     }),
                "FriendEntry objects made from the website's friends, or the friendsUrl source's "
                "document as it came"),
  };
}

}  // namespace social
