// Entry point of the launcher: builds the context and runs the app.
#include <cstdio>
#include <string>
#include <vector>

#include "launcher/src/lib/context.h"
#include "launcher/src/lib/context_start.h"
#include "platform/folders/folders.h"
#include "webshell/gtk/app.h"

// Generated at build time from the page's built files.
const webshell::AssetTable& tavenmoor_page_assets();

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  auto context = tavenmoor_launcher_lib::generate_context_on_own_thread(tavenmoor_page_assets());
  if (!context) {
    std::fprintf(stderr, "%s\n", context.error().c_str());
    return 101;
  }
  webshell::AppOptions options;
  options.args = args;
  options.guard_fallback_dir = platform::roaming_app_data_dir() / "ZELK RP";
  options.on_second_instance = [](const webshell::AppHandlePtr& app, std::vector<std::string>,
                                  std::string) { tavenmoor_launcher_lib::reveal_main(app); };
  options.invoke_handler = tavenmoor_launcher_lib::basic_invoke_handler();
  options.setup = tavenmoor_launcher_lib::basic_setup;
  auto code = webshell::run_app(std::move(*context), std::move(options));
  if (!code) {
    std::fprintf(stderr, "ZELK RP Launcher kon niet starten: %s\n", code.error().c_str());
    return 101;
  }
  return *code;
}
