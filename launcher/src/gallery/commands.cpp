#include "launcher/src/gallery/commands.h"

#include "launcher/src/gallery/gallery.h"
#include "launcher/src/gallery/share.h"
#include "launcher/src/gallery/webhook.h"
#include "launcher/src/gamedir/game_dir.h"

namespace gallery {

namespace {

using command::Context;
using command::Reply;

// The folders of the game folder that the settings name now.
Folders current_folders() { return gallery_folders(gamedir::resolve_game_dir()); }

// Answers from the blocking pool, so the UI thread never waits for the disk.
std::optional<Reply> answer_off_thread(Context& c, std::function<Reply()> work) {
  auto respond = c.responder();
  async::Runtime::shared().spawn_blocking(
      [respond, work = std::move(work)] { respond.answer(work()); });
  return std::nullopt;
}

// A path command whose body runs on the blocking pool.
command::Command path_command(std::string name, command::Run run,
                              Reply (*body)(const Folders&, std::string_view)) {
  return command::stateless(command::Command{
      std::move(name), run, {command::arg::text("path")}, [body](Context& c) {
        std::string path = c.args().text("path");
        return answer_off_thread(c, [body, path] { return body(current_folders(), path); });
      }});
}

}  // namespace

command::CommandList commands() {
  using namespace command;
  return {
      stateless(inline_command("gallery_list", {},
                               [](Context& c) {
                                 return answer_off_thread(
                                     c, [] { return Reply(gallery_list(current_folders())); });
                               })),
      path_command("gallery_thumb", Run::Task, gallery_thumb),
      path_command("gallery_frames", Run::Task, gallery_frames),
      path_command("gallery_open", Run::Inline, gallery_open),
      path_command("gallery_delete", Run::Inline, gallery_delete),
      stateless(inline_command("gallery_reveal", {arg::text("which")},
                               [](Context& c) {
                                 std::string which = c.args().text("which");
                                 return answer_off_thread(c, [which] {
                                   return gallery_reveal(current_folders(), which);
                                 });
                               })),
      stateless(inline_command("gallery_webhook", {},
                               [](Context& c) {
                                 return answer_off_thread(c, [] {
                                   return Reply(gallery_webhook(gamedir::resolve_game_dir()));
                                 });
                               })),
      stateless(inline_command("gallery_set_webhook", {arg::text("url")},
                               [](Context& c) {
                                 std::string url = c.args().text("url");
                                 return answer_off_thread(c, [url] {
                                   return gallery_set_webhook_at(
                                       general_properties_path(gamedir::resolve_game_dir()), url);
                                 });
                               })),
      task("gallery_share", {arg::text("path")},
           [](Context& c) -> std::optional<Reply> {
             return gallery_share(current_folders(), c.args().text("path"),
                                  c.services().http_client, share_player_name());
           }),
  };
}

}  // namespace gallery
