#include "launcher/src/gallery/commands.h"

#include "base/result/result.h"
#include "launcher/src/gallery/gallery.h"
#include "launcher/src/gallery/share.h"
#include "launcher/src/gallery/webhook.h"
#include "launcher/src/gamedir/folder_check.h"
#include "launcher/src/workenv/late_reads.h"

namespace gallery {

namespace {

using command::Context;
using command::Reply;
using PathArgs = command::Text<"path">;
using WhichArgs = command::Text<"which">;
using UrlArgs = command::Text<"url">;
using Game = std::optional<paths::GameDir>;

// Answers from the blocking pool, so the UI thread never waits for the disk
// (the settings that name the game folder are read there too, and the
// folder is judged and opened there: made first when `make` says so, else
// none when it is not there yet).
template <class R>
std::optional<Reply> answer_off_thread(
    Context& c, base::MakeFolders make,
    std::type_identity_t<std::function<base::Result<R>(const Game&)>> work) {
  auto respond = c.responder();
  c.runtime().spawn_blocking([respond,
                              resolve = workenv::LateReads::game_dir_resolver(c.work_env()), make,
                              work = std::move(work)] {
    try {
      const std::filesystem::path dir = resolve();
      auto game = make == base::MakeFolders::yes
                      ? gamedir::open_game_dir(dir).transform([](auto g) { return Game(g); })
                      : gamedir::open_game_dir_if_present(dir);
      auto answer = game ? work(*game) : base::fail(std::move(game));
      respond.answer(answer ? Reply(command::reply_answer<R>(*answer))
                            : Reply(base::fail(std::move(answer))));
    } catch (const std::exception& e) {
      respond.answer(base::fail(base::ErrorKind::other, e.what()));
    }
  });
  return std::nullopt;
}

// A command that answers an R from the blocking pool; `missing` answers when
// there is no game folder yet.
template <class R, class A = command::NoArgs>
command::Command off_thread(
    std::string name, command::Run run,
    std::type_identity_t<std::function<base::Result<R>(const Folders&, const A&)>> body,
    std::type_identity_t<std::function<base::Result<R>()>> missing) {
  return command::replies_with<R>(
      command::command_of<A>(std::move(name), run, [body, missing](Context& c, const A& a) {
        return answer_off_thread<R>(c, base::MakeFolders::no,
                                    [body, missing, a](const Game& game) -> base::Result<R> {
                                      if (!game) return missing();
                                      return body(gallery_folders(*game), a);
                                    });
      }));
}

base::Result<Done> gone() { return base::fail(base::ErrorKind::not_found, std::string(kGoneText)); }

// A path command whose body runs on the blocking pool.
template <class R>
command::Command path_command(std::string name, command::Run run,
                              base::Result<R> (*body)(const Folders&, std::string_view)) {
  return off_thread<R, PathArgs>(
      std::move(name), run,
      [body](const Folders& folders, const PathArgs& a) { return body(folders, a.value); },
      []() -> base::Result<R> { return base::fail(gone()); });
}

}  // namespace

command::CommandList commands() {
  using namespace command;
  return {
      off_thread<std::vector<GalleryItem>>(
          "gallery_list", Run::Inline,
          [](const Folders& folders, const NoArgs&) -> base::Result<std::vector<GalleryItem>> {
            return gallery_list(folders);
          },
          [] { return base::Result<std::vector<GalleryItem>>(); }),
      path_command("gallery_thumb", Run::Task, gallery_thumb),
      path_command("gallery_frames", Run::Task, gallery_frames),
      path_command("gallery_open", Run::Inline, gallery_open),
      path_command("gallery_delete", Run::Inline, gallery_delete),
      // Shows the folder, made first when missing, the game folder too.
      replies_with<Done>(command_of<WhichArgs>(
          "gallery_reveal", Run::Inline,
          [](Context& c, const WhichArgs& a) {
            return answer_off_thread<Done>(c, base::MakeFolders::yes,
                                           [a](const Game& game) -> base::Result<Done> {
                                             return gallery_reveal(gallery_folders(*game), a.value);
                                           });
          })),
      off_thread<bool>(
          "gallery_webhook", Run::Inline,
          [](const Folders& folders, const NoArgs&) -> base::Result<bool> {
            return gallery_webhook(folders.game);
          },
          [] { return base::Result<bool>(false); }),
      replies_with<Done>(command_of<UrlArgs>(
          "gallery_set_webhook", Run::Inline,
          [](Context& c, const UrlArgs& a) {
            return answer_off_thread<Done>(
                c, base::MakeFolders::yes, [a](const Game& game) -> base::Result<Done> {
                  return gallery_set_webhook_at(general_properties_path(*game), a.value);
                });
          })),
      // The address it sends to, and where the clips are, come from the game
      // folder: one another user controls could send the player's files to
      // them.
      task<PathArgs>("gallery_share",
                     [](Context& c, const PathArgs& a) -> base::Result<std::string> {
                       TM_ASSIGN_OR_RETURN(auto game, c.game_dir_if_present());
                       if (!game) return base::fail(gone());
                       return gallery_share(gallery_folders(*game), a.value, c.http(),
                                            share_player_name());
                     }),
  };
}

}  // namespace gallery
