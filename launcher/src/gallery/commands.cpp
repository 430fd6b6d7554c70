#include "launcher/src/gallery/commands.h"

#include "base/result/result.h"
#include "launcher/src/facts/late_reads.h"
#include "launcher/src/gallery/gallery.h"
#include "launcher/src/gallery/share.h"
#include "launcher/src/gallery/webhook.h"
#include "launcher/src/gamedir/folder_check.h"

namespace gallery {

namespace {

using command::Context;
using command::Reply;
using PathArgs = command::Text<"path">;
using WhichArgs = command::Text<"which">;
using UrlArgs = command::Text<"url">;

// Answers from the blocking pool, so the UI thread never waits for the disk
// (the settings that name the game folder are read there too).
template <class R>
std::optional<Reply> answer_off_thread(
    Context& c,
    std::type_identity_t<std::function<base::Result<R>(const std::filesystem::path&)>> work) {
  auto respond = c.responder();
  c.runtime().spawn_blocking([respond,
                              resolve = facts::LateReads::game_dir_resolver(c.call_facts()),
                              work = std::move(work)] {
    try {
      auto answer = work(resolve());
      respond.answer(answer ? Reply(command::reply_answer<R>(*answer))
                            : Reply(base::fail(std::move(answer))));
    } catch (const std::exception& e) {
      respond.answer(base::fail(base::ErrorKind::other, e.what()));
    }
  });
  return std::nullopt;
}

// A command that answers an R from the blocking pool.
template <class R, class A = command::NoArgs>
command::Command off_thread(
    std::string name, command::Run run,
    std::type_identity_t<std::function<base::Result<R>(const std::filesystem::path&, const A&)>>
        body) {
  return command::replies_with<R>(
      command::command_of<A>(std::move(name), run, [body](Context& c, const A& a) {
        return answer_off_thread<R>(
            c, [body, a](const std::filesystem::path& game_dir) { return body(game_dir, a); });
      }));
}

// A path command whose body runs on the blocking pool.
template <class R>
command::Command path_command(std::string name, command::Run run,
                              base::Result<R> (*body)(const Folders&, std::string_view)) {
  return off_thread<R, PathArgs>(std::move(name), run,
                                 [body](const std::filesystem::path& game_dir, const PathArgs& a) {
                                   return body(gallery_folders(game_dir), a.value);
                                 });
}

}  // namespace

command::CommandList commands() {
  using namespace command;
  return {
      off_thread<std::vector<GalleryItem>>("gallery_list", Run::Inline,
                                           [](const std::filesystem::path& game_dir, const NoArgs&)
                                               -> base::Result<std::vector<GalleryItem>> {
                                             return gallery_list(gallery_folders(game_dir));
                                           }),
      path_command("gallery_thumb", Run::Task, gallery_thumb),
      path_command("gallery_frames", Run::Task, gallery_frames),
      path_command("gallery_open", Run::Inline, gallery_open),
      // The commands that delete from or write into the game folder judge it
      // again first: it may have become another user's since it was chosen.
      off_thread<Done, PathArgs>(
          "gallery_delete", Run::Inline,
          [](const std::filesystem::path& game_dir, const PathArgs& a) -> base::Result<Done> {
            TM_RETURN_IF_ERROR(gamedir::check_game_dir_for_use(game_dir));
            return gallery_delete(gallery_folders(game_dir), a.value);
          }),
      off_thread<Done, WhichArgs>("gallery_reveal", Run::Inline,
                                  [](const std::filesystem::path& game_dir, const WhichArgs& a) {
                                    return gallery_reveal(gallery_folders(game_dir), a.value);
                                  }),
      off_thread<bool>("gallery_webhook", Run::Inline,
                       [](const std::filesystem::path& game_dir, const NoArgs&)
                           -> base::Result<bool> { return gallery_webhook(game_dir); }),
      off_thread<Done, UrlArgs>(
          "gallery_set_webhook", Run::Inline,
          [](const std::filesystem::path& game_dir, const UrlArgs& a) -> base::Result<Done> {
            TM_RETURN_IF_ERROR(gamedir::check_game_dir_for_use(game_dir));
            return gallery_set_webhook_at(general_properties_path(game_dir), a.value);
          }),
      task<PathArgs>("gallery_share",
                     [](Context& c, const PathArgs& a) -> base::Result<std::string> {
                       // The address it sends to, and where the clips are,
                       // come from the game folder: one another user controls
                       // could send the player's files to them.
                       TM_RETURN_IF_ERROR(gamedir::check_game_dir_for_use(c.game_dir()));
                       return gallery_share(gallery_folders(c.game_dir()), a.value, c.http(),
                                            share_player_name());
                     }),
  };
}

}  // namespace gallery
