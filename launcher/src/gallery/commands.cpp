#include "launcher/src/gallery/commands.h"

#include "launcher/src/gallery/gallery.h"
#include "launcher/src/gallery/share.h"
#include "launcher/src/gallery/webhook.h"

namespace gallery {

namespace {

using command::Context;
using command::Reply;
using PathArgs = command::Text<"path">;
using WhichArgs = command::Text<"which">;
using UrlArgs = command::Text<"url">;

// Answers from the blocking pool, so the UI thread never waits for the disk
// (the settings that name the game folder are read there too).
std::optional<Reply> answer_off_thread(Context& c,
                                       std::function<Reply(const std::filesystem::path&)> work) {
  auto respond = c.responder();
  c.runtime().spawn_blocking([respond, resolve = c.game_dir_resolver(), work = std::move(work)] {
    try {
      respond.answer(work(resolve()));
    } catch (const std::exception& e) {
      respond.answer(base::fail(base::ErrorKind::other, e.what()));
    }
  });
  return std::nullopt;
}

// A path command whose body runs on the blocking pool.
command::Command path_command(std::string name, command::Run run,
                              Reply (*body)(const Folders&, std::string_view)) {
  return command::stateless(
      command::command_of<PathArgs>(std::move(name), run, [body](Context& c, const PathArgs& a) {
        return answer_off_thread(c, [body, path = a.value](const std::filesystem::path& game_dir) {
          return body(gallery_folders(game_dir), path);
        });
      }));
}

}  // namespace

command::CommandList commands() {
  using namespace command;
  return {
      stateless(inline_command("gallery_list",
                               [](Context& c) {
                                 return answer_off_thread(
                                     c, [](const std::filesystem::path& game_dir) {
                                       return Reply(gallery_list(gallery_folders(game_dir)));
                                     });
                               })),
      path_command("gallery_thumb", Run::Task, gallery_thumb),
      path_command("gallery_frames", Run::Task, gallery_frames),
      path_command("gallery_open", Run::Inline, gallery_open),
      path_command("gallery_delete", Run::Inline, gallery_delete),
      stateless(inline_command<WhichArgs>(
          "gallery_reveal",
          [](Context& c, const WhichArgs& a) {
            std::string which = a.value;
            return answer_off_thread(c, [which](const std::filesystem::path& game_dir) {
              return gallery_reveal(gallery_folders(game_dir), which);
            });
          })),
      stateless(inline_command("gallery_webhook",
                               [](Context& c) {
                                 return answer_off_thread(
                                     c, [](const std::filesystem::path& game_dir) {
                                       return Reply(gallery_webhook(game_dir));
                                     });
                               })),
      stateless(inline_command<UrlArgs>(
          "gallery_set_webhook",
          [](Context& c, const UrlArgs& a) {
            std::string url = a.value;
            return answer_off_thread(c, [url](const std::filesystem::path& game_dir) {
              return gallery_set_webhook_at(general_properties_path(game_dir), url);
            });
          })),
      task<PathArgs>("gallery_share",
                     [](Context& c, const PathArgs& a) -> std::optional<Reply> {
                       return gallery_share(gallery_folders(c.game_dir()), a.value,
                                            c.services().http_client, share_player_name());
                     }),
  };
}

}  // namespace gallery
