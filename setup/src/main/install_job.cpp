/*
 * Carries out an installation from start to finish: the carried package is written to a private
 * work folder, checked against its digest, started with "/S" and followed until it ends.
 * run_install drives this and returns at the first failure, with a fixed Dutch sentence and
 * details beneath it. While the package runs, its standard error goes to a file in the work
 * folder, which has to be read before that folder is removed. Only after exit code 0 and a
 * launcher found on disk is this program's own copy registered as the uninstaller.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include "base/crypto/crypto.h"
#include "base/files/files.h"
#include "base/files/unique_fd.h"
#include "base/result/result.h"
#include "base/text/text.h"
#include "platform/folders/folders.h"
#include "platform/process/process.h"
#include "platform/registry/registry.h"
#include "setup/src/common/files.h"
#include "setup/src/common/folders.h"
#include "setup/src/common/install_dir.h"
#include "setup/src/common/names.h"
#include "setup/src/main/jobs.h"
#include "setup/src/main/steps.h"

namespace setup {

namespace fs = std::filesystem;
namespace registry = platform::registry;

namespace {

constexpr std::string_view kPackageFile = "TavenMoor-Launcher-setup";
// Where the package's standard error goes while it runs: beside it in the
// private work folder.
constexpr std::string_view kPackageOutput = "TavenMoor-Launcher-setup.err";

base::Result<platform::Child> start_package(const fs::path& file, const fs::path& output) {
  platform::ProcessOptions options;
  options.program = file;
  options.args = {"/S"};
  options.stdout_to = platform::Output::inherit;
  // Kept for the page; passed on to our own standard error once it ended.
  options.stderr_to = platform::Output::file;
  options.output_file = output;
  options.inherit_without_output_file = true;
  // A descriptor of the fresh file can still be open in a child being
  // started by another thread ("Text file busy"); that passes at once.
  for (int attempt = 0;; ++attempt) {
    auto child = platform::Child::start(options);
    // An error of another kind is returned at once. Attempts 0 to 20 make 21 starts with 20 pauses
    // of 10 ms, so a file that stays busy is given up after roughly 200 ms.
    if (child || attempt == 20 || child.error().kind() != base::ErrorKind::busy) {
      return child;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// What the package wrote on standard error, at most kProgramOutputLimit
// bytes of it, as pass_on_output gives it.
std::string package_output(const fs::path& file) {
  // O_NOFOLLOW refuses a link at this name, and O_NONBLOCK keeps the open from hanging on a named
  // pipe. A file that cannot be opened only means there are no details to show.
  base::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) return {};
  return pass_on_output(base::read_up_to(fd.get(), kProgramOutputLimit));
}

// Registers the setup's own copy as the launcher's uninstaller. Each part
// that fails ends it quietly: the package's own uninstaller then stays.
void register_uninstaller(const fs::path& dir, const std::optional<fs::path>& self_exe) {
  auto exe = self_exe ? self_exe : platform::executable_path();
  if (!exe) return;
  // The copy is made before the entry is touched, so UninstallString is never pointed at a copy
  // that failed.
  if (!copy_file_into(dir, kSetupCopy, *exe, 0755)) return;
  auto entry = find_uninstall_key();
  if (!entry) return;
  auto key = registry::Key::open(entry->hive, entry->path, registry::Access::write);
  if (!key) return;
  auto current = key->get_text("UninstallString");
  const std::string text = current && *current ? **current : std::string();
  // A command that already names our own copy, in whatever letter case, is not saved: it would
  // overwrite the package's uninstaller kept from an earlier install.
  if (base::to_lower(text).find("tavenmoor-uninstall") == std::string::npos) {
    (void)key->set_text("TavenMoorNsisUninstall", text);
  }
  (void)key->set_text("UninstallString", "\"" + (dir / kSetupCopy).string() + "\" --uninstall");
  (void)key->set_text("DisplayName", kDisplayName);
}

}  // namespace

std::string pass_on_output(std::string_view output) {
  if (!output.empty()) {
    (void)base::write_all(STDERR_FILENO, output);
    if (output.back() != '\n') (void)base::write_all(STDERR_FILENO, "\n");
  }
  // Only the returned text is cleaned; our standard error got the bytes as they came. A character
  // cut in half by the read limit comes back as a replacement character.
  return base::utf8_lossy(base::trim(output));
}

// The signal is looked at first, so a killed program never passes for success: signal 9 gives 137,
// whatever `code` holds.
int exit_code_of(const platform::ExitStatus& status) {
  return status.signal != 0 ? 128 + status.signal : status.code;
}

std::string exit_details(const platform::ExitStatus& status, const std::string& said) {
  if (status.signal == 0) return said;
  std::string why = "Het programma is gestopt door signaal " + std::to_string(status.signal) +
                    " (" + ::strsignal(status.signal) + ").";
  return said.empty() ? why : said + "\n" + why;
}

fs::path private_parent_dir() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // An empty or relative value is passed over; a relative one would make the work folder depend on
  // the current directory.
  if (runtime != nullptr && runtime[0] == '/') return fs::path(runtime);
  return platform::temp_dir();
}

base::Result<void> run_install(async::ProgressSink& progress, const InstallJobOptions& options) {
  const auto& bytes = options.package.bytes;
  report_step(progress, 1, 0, kLabelUnpack);

  const fs::path parent = private_parent_dir();
  auto created = base::PrivateFolder::create(parent, "tavenmoor-setup-");
  if (!created) {
    return base::fail(
        created.error()
            .with_text("Geen schrijfrechten in de tijdelijke map (" + created.error().text() + ").")
            .with_details(parent.string() + ": " + created.error().text()));
  }
  // Held in an optional so the folder can be removed as soon as the package has ended. Each return
  // before that point removes it through the destructor.
  std::optional<base::PrivateFolder> work(std::move(*created));
  const fs::path package = work->path() / kPackageFile;
  {
    auto opened = base::open_file_for_writing_at(AT_FDCWD, package.string(),
                                                 base::WriteOpen::create_new, 0700);
    // The sentence names the system's reason; Details the file it is about.
    auto unpack_failed = [&](int err, std::string_view hint) {
      return base::fail(
          base::Error(base::os_error_kind(err),
                      "Uitpakken mislukt: " + base::os_error_text(err) + std::string(hint))
              .with_details(package.string() + ": " + base::os_error_text(err)));
    };
    if (!opened) return unpack_failed(opened.error(), ". Staat je virusscanner het toe?");
    base::UniqueFd fd = std::move(*opened);
    auto disk_full = [&](int err) { return unpack_failed(err, ". Is je schijf vol?"); };
    // Rounded up so that a partial last chunk counts: 600,000 bytes give 3 chunks, of 262,144,
    // 262,144 and 75,712 bytes. An empty package gives none.
    const std::size_t chunks = (bytes.size() + kChunkSize - 1) / kChunkSize;
    for (std::size_t i = 0; i < chunks; ++i) {
      const std::size_t offset = i * kChunkSize;
      const std::size_t length = std::min(kChunkSize, bytes.size() - offset);
      std::string_view chunk(reinterpret_cast<const char*>(bytes.data()) + offset, length);
      if (!base::write_all(fd.get(), chunk)) return disk_full(errno);
      const std::size_t written = std::min((i + 1) * kChunkSize, bytes.size());
      report_step(progress, 1, written, bytes.size(), kLabelUnpack);
    }
    // Closed explicitly because a write error may surface only here, and because the system
    // refuses to start a file that is still open for writing.
    if (fd.close() != 0) return disk_full(errno);
  }
  // Only the package we carry is started; one longer than what we wrote is not it.
  auto digest = crypto::hash_file_hex(crypto::HashAlgorithm::Sha256, package, bytes.size());
  if (!digest || *digest != options.package.sha256_hex) {
    return base::fail(base::Error(base::ErrorKind::invalid,
                                  "Het installatiebestand is beschadigd. Download Setup opnieuw.")
                          .with_details(package.string() + ": SHA-256 " +
                                        (digest ? *digest : digest.error().text()) + ", verwacht " +
                                        std::string(options.package.sha256_hex)));
  }
  report_step(progress, 2, 0, kLabelInstall);

  // Comes after the digest check, so a damaged package leaves a running launcher alone.
  kill_launcher();
  // Measured where the package will write, not in a folder it passes over.
  const std::uint64_t base_size = folder_size(choose_install_dir().dir);
  // A payload size of 0 counts as unknown; the size of the package itself then serves as the
  // measure.
  const std::uint64_t expected =
      options.package.payload_size ? options.package.payload_size : bytes.size();

  const fs::path output = work->path() / kPackageOutput;
  auto child = start_package(package, output);
  if (!child) {
    return base::fail(child.error()
                          .with_text("Installeren kon niet starten: " + child.error().text() +
                                     ". Probeer Setup opnieuw of start je pc opnieuw op.")
                          .with_details(package.string() + ": " + child.error().text()));
  }
  platform::ExitStatus status;
  // try_wait returns without blocking, so each round either picks up the exit status or reports
  // progress and sleeps for `poll`.
  while (true) {
    TM_ASSIGN_OR_RETURN(auto ended, child->try_wait());
    if (ended) {
      status = *ended;
      break;
    }
    // Files from an earlier install already fill the folder, so its size says nothing about
    // progress; a fixed 50 is shown instead.
    if (base_size != 0) {
      report_step(progress, 2, 50, kLabelInstall);
    } else {
      // The folder's size against what the package installs, never over 95.
      const std::uint64_t size = folder_size(choose_install_dir().dir);
      // With 200 MB expected, 50 MB found reports 25 percent, while 196 MB would be 98 and is held
      // at 95. The 100 is kept for after a successful exit.
      if (static_cast<double>(size) / static_cast<double>(expected) * 100.0 < 95.0) {
        report_step(progress, 2, size, expected, kLabelInstall);
      } else {
        report_step(progress, 2, 95, kLabelInstall);
      }
    }
    std::this_thread::sleep_for(options.poll);
  }
  // Has to come before the reset below, since the output file lies in the work folder.
  const std::string said = package_output(output);
  work.reset();  // removes the work folder with the package

  // The sentences are fixed; what the package said stands beneath them.
  auto failed = [&](base::ErrorKind kind, std::string text) {
    return base::fail(base::Error(kind, std::move(text)).with_details(exit_details(status, said)));
  };
  // A signal gives at least 129, so it can't be mistaken for the package's own codes 1 and 2 and
  // ends in the general message.
  const int code = exit_code_of(status);
  if (code == 1)
    return failed(base::ErrorKind::stopped, "De installatie is afgebroken. Probeer het opnieuw.");
  if (code == 2) {
    return failed(
        base::ErrorKind::busy,
        "De installatie is mislukt: sluit de ZELK RP Launcher (ook in het systeemvak) en probeer "
        "het opnieuw.");
  }
  if (code != 0) {
    return failed(base::ErrorKind::other, "De installatie is mislukt (foutcode " +
                                              std::to_string(code) +
                                              "). Sluit de launcher en probeer het opnieuw.");
  }
  report_step(progress, 2, 100, kLabelInstall);
  report_step(progress, 3, 0, kLabelRegister);

  const fs::path dir = resolve_install_dir();
  struct stat st {};
  // Exit code 0 alone is not trusted: the launcher must also be there. lstat looks at the name
  // itself, so a link counts even when its target is missing.
  if (::lstat((dir / kLauncherExe).c_str(), &st) != 0) {
    return failed(base::ErrorKind::not_found,
                  "De launcher staat niet in " + dir.string() + ". Probeer Setup opnieuw.");
  }
  // Returns nothing, so a failed registration does not fail the install; step 3 still goes to 100.
  register_uninstaller(dir, options.self_exe);
  report_step(progress, 3, 100, kLabelRegister);
  report_step(progress, 4, 100, kLabelDone);
  return {};
}

}  // namespace setup
