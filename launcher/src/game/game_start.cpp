#include "launcher/src/game/game_start.h"

#include <utility>

namespace game {

std::expected<StartedGame, std::string> start_game_process(const std::filesystem::path& java,
                                                           launch::GameCommand command,
                                                           const std::filesystem::path& game_dir) {
  platform::ProcessOptions options;
  options.program = java;
  options.args = std::move(command.args);
  options.working_dir = game_dir;
  options.stdout_to = platform::Output::file;
  options.stderr_to = platform::Output::file;
  options.output_file = game_dir / kStartLogFileName;
  options.inherit_without_output_file = true;
  options.new_session = true;
  options.environment = launch::utf8_locale_overrides();

  auto child = platform::Child::start(options);
  if (!child) {
    if (command.argument_file) launch::remove_argument_file(*command.argument_file);
    return std::unexpected("Java starten mislukt (" + java.string() + "): " + child.error());
  }
  return StartedGame{std::move(*child), std::move(command.argument_file)};
}

}  // namespace game
