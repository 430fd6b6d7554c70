/*
 * Builds the table of community commands the page can call by name. Each handler captures nothing:
 * it takes the HTTP client, the settings and, for Discord, the stored secrets from the Context of
 * that call, and hands them to a community function whose result is the answer. The two free_form
 * entries return JSON whose shape can vary, so they carry a description in words.
 */
#include "launcher/src/community/commands.h"

#include "launcher/src/community/discord.h"
#include "launcher/src/community/feeds.h"

namespace community {

command::CommandList commands() {
  using namespace command;
  return {
      task("discord_status",
           [](Context& c) -> base::Result<DiscordStatus> {
             const auto& cfg = c.config().values;
             return read_discord_status(c.http(), c.secrets(), cfg.link_api_url,
                                        cfg.discord_client_id);
           }),
      task("discord_link",
           [](Context& c) -> base::Result<DiscordStatus> {
             const auto& cfg = c.config().values;
             // Answers only once the link is settled: the browser's callback was handled, the
             // attempt was refused or its deadline passed.
             return discord_link(c.http(), c.secrets(), cfg.link_api_url, cfg.discord_client_id);
           }),
      task("discord_unlink",
           [](Context& c) -> base::Result<DiscordStatus> {
             const auto& cfg = c.config().values;
             return discord_unlink(c.http(), c.secrets(), cfg.link_api_url, cfg.discord_client_id);
           }),
      task("city_info",
           [](Context& c) -> base::Result<CityInfo> { return city_info(c.http(), c.config()); }),
      free_form(task("news",
                     [](Context& c) -> std::optional<Reply> { return news(c.http(), c.config()); }),
                "the website's news as NewsItem records, or the newsUrl source's document as it "
                "came"),
      free_form(
          task("updates",
               [](Context& c) -> std::optional<Reply> { return updates(c.http(), c.config()); }),
          "the website's update posts as it sent them"),
      task("app_links",
           [](Context& c) -> base::Result<AppLinks> { return app_links(c.config().values); }),
  };
}

}  // namespace community
