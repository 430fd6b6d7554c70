/*
 * Answers the calls of the setup page. The handler picks a branch by command name: mode, quit and
 * launch do their work inside the call, while install and uninstall go through answer_from_job to
 * a pool thread and report their steps through StepEvents. The handler and the jobs share one
 * SetupProcess, which stays alive as long as one of them holds it.
 */
#include "setup/src/main/commands.h"

#include <sys/stat.h>

#include <exception>

#include "base/async/runtime.h"
#include "base/result/result.h"
#include "platform/folders/folders.h"
#include "platform/process/process.h"
#include "setup/src/common/install_dir.h"
#include "setup/src/common/names.h"
#include "setup/src/main/mode.h"
#include "setup/src/main/steps.h"

namespace setup {

namespace fs = std::filesystem;
using webshell::Json;

namespace {

// Runs a job on `runtime`'s blocking pool and answers the call when it ends.
void answer_from_job(async::Runtime& runtime, const webshell::Responder& respond,
                     std::function<base::Result<void>()> job) {
  // respond is copied into the closure because the handler has returned by the time the job ends.
  // An exception from the job becomes a rejection, so that the page's call does not stay open.
  runtime.spawn_blocking([respond, job = std::move(job)] {
    try {
      auto result = job();
      if (result) {
        respond.resolve(nullptr);
      } else {
        respond.reject(result.error());
      }
    } catch (const std::exception& e) {
      respond.reject(base::Error(base::ErrorKind::other,
                                 std::string("De taak is onverwacht gestopt: ") + e.what()));
    }
  });
}

}  // namespace

Json mode_record(const SetupProcess& process) {
  Json record = Json::object();
  record["mode"] = is_uninstall_mode(process.args, process.exe) ? "uninstall" : "setup";
  auto preview = preview_arg(process.args);
  // null and "" differ: "--preview" as the last argument gives null, "--preview" followed by an
  // empty argument gives "".
  record["preview"] = preview ? Json(*preview) : Json(nullptr);
  record["version"] = std::string(kVersion);
  struct stat st {};
  // stat follows links, so a link without a target counts as not installed. Only presence is
  // tested: a launcher without execute permission still counts, and launch then reports the
  // failure.
  record["installed"] = ::stat((resolve_install_dir() / kLauncherExe).c_str(), &st) == 0;
  // The page names the launcher's data folders by their real place.
  record["dataDir"] = platform::roaming_app_data_dir().string();
  return record;
}

base::Result<void> launch_launcher(const webshell::AppHandlePtr& app) {
  const fs::path dir = resolve_install_dir();
  platform::ProcessOptions options;
  options.program = dir / kLauncherExe;
  options.working_dir = dir;
  options.stdout_to = platform::Output::inherit;
  options.stderr_to = platform::Output::inherit;
  auto started = platform::start_detached(options);
  if (!started) {
    // A fixed sentence with the next step; the system's words for Details.
    const bool missing = started.error().kind() == base::ErrorKind::not_found;
    return base::fail(
        started.error()
            .with_text(missing ? "De launcher starten lukt niet: hij staat niet meer in de "
                                 "installatiemap. Sluit Setup en start hem opnieuw om de launcher "
                                 "te installeren."
                               : "De launcher starten lukt niet. Probeer het opnieuw of start je "
                                 "pc opnieuw op.")
            .with_details(options.program.string() + ": " + started.error().text()));
  }
  // Reached only once the launcher has started; after a failed start the setup stays open and the
  // page can show the error.
  app->exit(0);
  return {};
}

webshell::InvokeHandler make_invoke_handler(std::shared_ptr<const SetupProcess> process,
                                            async::Runtime& runtime) {
  // The returned bool tells whether the command is one of ours, not whether it worked: an
  // uninstall refused for its arguments also returns true.
  return [process, &runtime](const webshell::AppHandlePtr& app, webshell::InvokeCall call) -> bool {
    const auto& respond = call.respond;
    if (call.command == "mode") {
      respond.resolve(mode_record(*process));
    } else if (call.command == "quit") {
      respond.resolve(nullptr);
      app->exit(0);
    } else if (call.command == "launch") {
      auto launched = launch_launcher(app);
      if (launched) {
        respond.resolve(nullptr);
      } else {
        respond.reject(launched.error());
      }
    } else if (call.command == "install") {
      // app and process are captured by value, since the job goes on after this call has returned.
      answer_from_job(runtime, respond, [app, process] {
        StepEvents steps(app);
        return run_install(steps, process->install);
      });
    } else if (call.command == "uninstall") {
      auto it = call.args.is_object() ? call.args.find("removeData") : call.args.end();
      // The order matters: `it` is read only after the first two tests have shown that it points
      // at a value. A missing removeData, "ja" or 1 is refused rather than converted, so whether
      // data is deleted follows from an explicit true or false.
      if (!call.args.is_object() || it == call.args.end() || !it->is_boolean()) {
        respond.reject(base::Error(
            base::ErrorKind::invalid,
            "ongeldige argumenten voor commando uninstall: removeData moet true of false zijn"));
        return true;
      }
      const bool remove_data = it->get<bool>();
      answer_from_job(runtime, respond, [app, process, remove_data] {
        StepEvents steps(app);
        return run_uninstall(steps, remove_data, process->uninstall);
      });
    } else {
      // respond is left untouched here, so answering an unknown command remains with the caller.
      return false;
    }
    return true;
  };
}

}  // namespace setup
