#pragma once

// The five commands of the setup page: mode, quit, launch, install and
// uninstall. mode, quit and launch answer at once; the jobs run on the
// runtime's blocking pool and answer when they end.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/async/runtime.h"
#include "base/result/result.h"
#include "setup/src/main/jobs.h"
#include "webshell/app_handle.h"

namespace setup {

// What the commands know of this process.
struct SetupProcess {
  std::vector<std::string> args;  // program path first
  std::optional<std::filesystem::path> exe;
  InstallJobOptions install;
  UninstallJobOptions uninstall;
};

// {"mode", "preview", "version", "installed", "dataDir"}: the last is the
// folder that holds the launcher's data folders, for the page's texts.
webshell::Json mode_record(const SetupProcess& process);

// Starts the installed launcher; on success the app ends with 0.
base::Result<void> launch_launcher(const webshell::AppHandlePtr& app);

// `runtime` runs the jobs and must outlive the handler.
webshell::InvokeHandler make_invoke_handler(std::shared_ptr<const SetupProcess> process,
                                            async::Runtime& runtime);

}  // namespace setup
