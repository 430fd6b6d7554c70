/*
 * Connects command names to the service functions behind them. Each task takes the HTTP client and
 * configuration from its Context when it is called, passes them on, and turns the outcome into a
 * reply; no state is kept between calls.
 */
#include "launcher/src/services/commands.h"

#include "launcher/src/services/discord.h"
#include "launcher/src/services/feeds.h"

namespace services {

command::CommandList commands() {
  using namespace command;
  // The tasks that use this capture it by copy, because they outlive this function and a reference
  // to the local would dangle.
  auto status_reply = [](const DiscordStatus& s) -> std::optional<Reply> {
    return discord_status_json(s);
  };
  return {
      task("discord_status",
           [status_reply](Context& c) {
             const auto& cfg = c.services().config.values;
             return status_reply(read_discord_status(c.services().http_client, cfg.link_api_url,
                                                     cfg.discord_client_id));
           }),
      task("discord_link",
           [](Context& c) -> std::optional<Reply> {
             const auto& cfg = c.services().config.values;
             auto linked =
                 discord_link(c.services().http_client, cfg.link_api_url, cfg.discord_client_id);
             // Linking can fail, and the error travels inside the Reply. The status and unlink
             // tasks have no such branch: they turn the status they get straight into JSON.
             if (!linked) return Reply(std::unexpected(linked.error()));
             return discord_status_json(*linked);
           }),
      task("discord_unlink",
           [status_reply](Context& c) {
             const auto& cfg = c.services().config.values;
             return status_reply(
                 discord_unlink(c.services().http_client, cfg.link_api_url, cfg.discord_client_id));
           }),
      task("city_info",
           [](Context& c) -> base::Result<CityInfo> {
             // Without an answer from the website this still gives an object, with fromPanel
             // false, and no error.
             return city_info(c.services().http_client, c.services().config);
           }),
      task("news",
           [](Context& c) -> std::optional<Reply> {
             // The whole loaded configuration is needed, since a news source that is not a web
             // address is read with its base_dir.
             return news(c.services().http_client, c.services().config);
           }),
      task("updates",
           [](Context& c) -> std::optional<Reply> {
             return updates(c.services().http_client, c.services().config);
           }),
      task("app_links",
           [](Context& c) -> base::Result<AppLinks> {
             // Makes no request: the links come from the configuration alone.
             return app_links(c.services().config.values);
           }),
  };
}

}  // namespace services
