/*
 * Runs the setup program from its start to the end of the process. An uninstaller that runs from
 * the install folder first hands over to a private copy elsewhere. Otherwise run_setup builds the
 * context, fills the process record, runs the app, and afterwards does the clean-up that has to
 * wait until the window is gone. It leaves through end_process and does not return.
 */
#include "setup/src/main/entry.h"

#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "base/async/runtime.h"
#include "base/files/files.h"
#include "platform/folders/folders.h"
#include "platform/process/process.h"
#include "setup/src/common/files.h"
#include "setup/src/common/install_dir.h"
#include "setup/src/common/names.h"
#include "setup/src/main/commands.h"
#include "setup/src/main/context.h"
#include "setup/src/main/mode.h"
#include "webshell/gtk/app.h"

namespace setup {

namespace fs = std::filesystem;

namespace {

// _Exit runs no destructors or exit handlers and need not write out buffered output, hence the
// flush first.
[[noreturn]] void end_process(int code) {
  std::fflush(nullptr);
  std::_Exit(code);
}

// Runs `work` on a thread with an 8 MiB stack and waits for it.
bool run_on_large_stack(const std::function<void()>& work) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  pthread_attr_setstacksize(&attr, 8 * 1024 * 1024);
  pthread_t thread;
  auto body = [](void* p) -> void* {
    (*static_cast<const std::function<void()>*>(p))();
    return nullptr;
  };
  // The thread gets the address of the caller's `work`, which stays valid because pthread_join
  // waits below.
  const int rc = pthread_create(&thread, &attr, body, const_cast<std::function<void()>*>(&work));
  pthread_attr_destroy(&attr);
  if (rc != 0) return false;
  pthread_join(thread, nullptr);
  return true;
}

}  // namespace

bool wants_relaunch(const std::vector<std::string>& args, const std::optional<fs::path>& exe,
                    const fs::path& install_dir) {
  if (!is_uninstall_mode(args, exe)) return false;
  // The copy itself carries --from-temp and must not copy itself again; a preview stays in this
  // process.
  if (has_switch(args, "--from-temp") || preview_arg(args)) return false;
  if (!exe) return false;
  return lies_inside(*exe, install_dir);
}

bool relaunch_from_temp_copy(const fs::path& exe) {
  auto folder = base::PrivateFolder::create(private_parent_dir(), kTempCopyPrefix);
  if (!folder) return false;
  // The owner needs the execute bit to start the copy, and remove_temp_copy later recognises the
  // file by this name.
  if (!copy_file_into(folder->path(), kSetupCopy, exe, 0700)) return false;
  platform::ProcessOptions options;
  options.program = folder->path() / kSetupCopy;
  options.args = {"--uninstall", "--from-temp"};
  options.stdout_to = platform::Output::inherit;
  options.stderr_to = platform::Output::inherit;
  auto child = platform::Child::start(options);
  if (!child) return false;
  folder->keep();  // the copy removes it when its uninstall ends
  child->detach();
  return true;
}

void remove_temp_copy(const fs::path& exe) {
  const fs::path folder = exe.parent_path();
  // All three checks must pass before the tree is deleted. /home/u/Downloads/TavenMoor-Uninstall
  // has the right file name but stops at the folder's prefix, so the download folder is kept.
  if (exe.filename() != kSetupCopy) return;
  if (!folder.filename().string().starts_with(kTempCopyPrefix)) return;
  if (!base::is_private_folder(folder)) return;
  (void)base::remove_tree(folder);
}

void run_setup(std::vector<std::string> args, const SetupResources& resources) {
  const auto exe = platform::executable_path();
  // *exe is read only after wants_relaunch has returned true, which it does not do without a path.
  // When the copy cannot be started, the uninstall goes on in this process.
  if (wants_relaunch(args, exe, resolve_install_dir()) && relaunch_from_temp_copy(*exe)) {
    end_process(0);
  }

  std::optional<webshell::AppContext> context;
  const bool ran = run_on_large_stack([&] {
    if (resources.assets) context = generate_context(*resources.assets, resources.icon_png.bytes);
  });
  if (!ran || !context) end_process(kFatalExitCode);

  auto process = std::make_shared<SetupProcess>();
  process->args = args;
  process->exe = exe;
  process->install.package = resources.package;
  process->uninstall.clear_secrets = [] { clear_launcher_secrets(); };
  // The web view names its folders after the name the program was started
  // under (a renamed download too).
  if (!args.empty()) process->uninstall.own_names.push_back(fs::path(args[0]).filename());
  if (exe) process->uninstall.own_names.push_back(exe->filename());
  // Read again after the app has ended: the copied handle still reaches the flag as it stands
  // then.
  const auto data_removed = process->uninstall.data_removed;
  const auto own_names = process->uninstall.own_names;

  // The setup's own runtime: its jobs run on the blocking pool, nothing on
  // the task pool. The process ends without taking it down.
  async::Runtime runtime(async::RuntimeOptions{.task_threads = 1});
  webshell::AppOptions options;
  options.args = args;
  options.invoke_handler = make_invoke_handler(process, runtime);
  auto code = webshell::run_app(std::move(*context), std::move(options));
  // Waits for run_app to return, because the web view uses these folders while it runs.
  if (data_removed->load()) remove_webview_folders(setup_names(own_names));

  // Stands before the check of `code`, so the temporary copy is also removed when the app could
  // not start.
  if (exe && has_switch(args, "--from-temp")) remove_temp_copy(*exe);
  if (!code) {
    std::fprintf(stderr, "ZELK Setup kon niet starten: %s\n", code.error().text().c_str());
    end_process(kFatalExitCode);
  }
  end_process(*code);
}

}  // namespace setup
