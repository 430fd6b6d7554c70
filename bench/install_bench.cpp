// Driver of bench/install (not a test).
//
//   install_bench serve <folder>
//       serves the folder over http on 127.0.0.1 (a free port, printed as
//       "port <n>"), until standard input closes
//   install_bench install <game folder> <base address> <version> <loader>
//       one game install against services under <base address>
//       (/mc/version_manifest_v2.json, /objects, /meta, /maven/); prints the
//       seconds it took, or the error text and exit status 1

#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

#include "base/async/runtime.h"
#include "launcher/src/endpoints/endpoints.h"
#include "launcher/src/gamedir/folder_check.h"
#include "launcher/src/install/game_install.h"

namespace {

class SilentReporter final : public install::ProgressReporter {
 public:
  void report(std::string_view, std::string_view, std::uint64_t, std::uint64_t) override {}
};

int serve(const std::string& folder) {
  httplib::Server server;
  // A server that holds its clients up would measure itself, not them: more
  // threads than any client opens connections (the library's default is as
  // many as the machine has cores, and a keep-alive connection holds its
  // thread until it closes).
  server.new_task_queue = [] { return new httplib::ThreadPool(64); };
  if (!server.set_mount_point("/", folder)) {
    std::cerr << "cannot serve " << folder << "\n";
    return 1;
  }
  const int port = server.bind_to_any_port("127.0.0.1");
  if (port <= 0) return 1;
  std::thread thread([&] { server.listen_after_bind(); });
  std::cout << "port " << port << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  server.stop();
  thread.join();
  return 0;
}

int install_once(const std::string& game, const std::string& base, const std::string& version,
                 const std::string& loader) {
  endpoints::Endpoints table = endpoints::get();
  table.mojang_version_manifest = base + "/mc/version_manifest_v2.json";
  table.mojang_assets = base + "/objects";
  table.fabric_meta = base + "/meta";
  table.fabric_maven = base + "/maven/";

  auto client = http::Client::create(http::launcher_client_options());
  if (!client) return 1;
  SilentReporter reporter;
  // Judged and opened as a play opens it, before the clock starts.
  auto game_dir = gamedir::open_game_dir(game);
  if (!game_dir) {
    std::cerr << game_dir.error() << "\n";
    return 1;
  }
  const auto start = std::chrono::steady_clock::now();
  const install::InstallOptions options{async::Runtime::shared()};
  auto result = install::install_game_files(*client, table, *game_dir, version, loader, options,
                                            {&reporter, {}});
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  if (!result) {
    std::cerr << result.error() << "\n";
    return 1;
  }
  std::printf("%.3f\n", took.count());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "serve" && argc == 3) return serve(argv[2]);
  if (mode == "install" && argc == 6) return install_once(argv[2], argv[3], argv[4], argv[5]);
  std::cerr << "usage: install_bench serve <folder> | install <game> <base> <version> <loader>\n";
  return 2;
}
