#pragma once

// The two jobs behind the commands "install" and "uninstall". Each runs on a
// blocking thread, reports its steps (see steps.h) and ends with success or
// one Dutch error text for the page.

#include <atomic>
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/async/job.h"
#include "base/result/result.h"
#include "platform/process/process.h"
#include "setup/src/common/blob.h"
#include "webshell/app_handle.h"

namespace setup {

inline constexpr std::size_t kChunkSize = 262'144;

struct InstallJobOptions {
  // The installer package, written out and started with "/S".
  Blob package;
  // The program copied into the install folder as its uninstaller; the
  // running executable when unset.
  std::optional<std::filesystem::path> self_exe;
  std::chrono::milliseconds poll = std::chrono::milliseconds(150);
};

// How much of what a program the jobs ran wrote on standard error is kept:
// it says what went wrong in its first lines.
inline constexpr std::size_t kProgramOutputLimit = 16 * 1024;

// What such a program wrote on standard error, passed on to ours
// (the setup has no log of its own) and returned for "Details" beneath a
// job's fixed sentence: trimmed, invalid UTF-8 replaced.
std::string pass_on_output(std::string_view output);

// A program's exit code as the page reads it; one ended by a signal counts
// as 128 + the signal, as shells report it.
int exit_code_of(const platform::ExitStatus& status);

// Those Details for a program that ended with `status` after saying `said`:
// a program ended by a signal says nothing itself, so the signal is named.
std::string exit_details(const platform::ExitStatus& status, const std::string& said);

// Where private work folders and the relaunch copy go: $XDG_RUNTIME_DIR
// when set, else the temporary folder.
std::filesystem::path private_parent_dir();

base::Result<void> run_install(async::ProgressSink& progress, const InstallJobOptions& options);

struct UninstallJobOptions {
  // Removes the launcher's entries from the Secret Service (with removeData).
  std::function<void()> clear_secrets;
  // Names the running program was started under: its web view keeps its data
  // under them too (with removeData they go with the launcher's own).
  std::vector<std::string> own_names;
  // Set when a job removed the data: the running program's web view writes
  // into its folders until it ends, so they are removed once more then.
  std::shared_ptr<std::atomic<bool>> data_removed = std::make_shared<std::atomic<bool>>(false);
};

base::Result<void> run_uninstall(async::ProgressSink& progress, bool remove_data,
                                 const UninstallJobOptions& options);

// The web view keeps a program's data and cache in folders named after the
// program under the user's data and cache folders; these are they, for
// `program` (none for a name that is no plain file name).
std::vector<std::filesystem::path> webview_folders(std::string_view program);

// Those of `names` that are recognisably the setup program's (a renamed
// download): any other may be the name of someone else's folder
// ("applications", ".zelk").
std::vector<std::string> setup_names(const std::vector<std::string>& names);

// Removes those folders of each program. Only real folders of this user go
// (a link in their place is not ours); failures are ignored.
void remove_webview_folders(const std::vector<std::string>& programs);

// Deletes every Secret Service item of the launcher (its "service"
// attribute); failures are ignored.
void clear_launcher_secrets(const std::string& service = "TavenMoorLauncher");

}  // namespace setup
