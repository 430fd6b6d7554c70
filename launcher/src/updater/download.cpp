#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "base/files/files.h"
#include "base/http/transfer.h"
#include "launcher/src/updater/internal.h"
#include "launcher/src/updater/minisign.h"
#include "platform/folders/folders.h"
#include "platform/process/process.h"

namespace updater {

namespace fs = std::filesystem;

std::expected<void, std::string> Updater::download_and_install(
    const UpdateRecord& record, const async::JobContext& job,
    const std::function<void()>& on_finished) const {
  auto signature = parse_minisign_signature(record.signature);
  if (!signature) return std::unexpected(signature.error());

  auto folder = base::PrivateFolder::create(
      platform::temp_dir(),
      std::string(kProductName) + "-" + parts_->config.current_version + "-updater-");
  if (!folder) {
    if (folder.error() == base::kFolderNotOursText)
      return std::unexpected(std::string("tijdelijke map voor de update is niet van ons"));
    return std::unexpected("tijdelijke map voor de update kon niet worden gemaakt: " +
                           folder.error());
  }
  const fs::path package =
      folder->path() / (std::string(kProductName) + "-" + record.version + "-installer");

  http::FileSink sink(package, base::FileAccess::owner_only);
  if (auto opened = sink.open(); !opened) return std::unexpected(opened.error());
  // Nothing downloaded gets the package's name, let alone runs, before its
  // signature holds.
  MinisignValidator signed_by_us(*signature, parts_->key);
  http::TransferOptions transfer_options;
  transfer_options.validators = {&signed_by_us};
  transfer_options.pace = http::ProgressPace::every_chunk;
  transfer_options.stop = job.stop;
  if (job.progress) {
    transfer_options.progress = [&](std::uint64_t received, std::uint64_t total) {
      if (received > 0) job.report(kDownloadStage, "", received, total);  // not the start
    };
  }
  auto done = http::transfer(parts_->client, http::Request::get(record.download_url), sink,
                             transfer_options);
  if (!done) {
    const http::TransferError& error = done.error();
    if (error.kind == http::TransferError::Kind::Status)
      return std::unexpected("Download request failed with status: " + error.head->status_text());
    if (error.kind != http::TransferError::Kind::Validator) return std::unexpected(error.text);
  }
  // Every byte has arrived, checked or not.
  if (on_finished) on_finished();
  if (!done) return std::unexpected(done.error().text);
  if (auto committed = sink.commit(); !committed) return std::unexpected(committed.error());
  if (::chmod(package.c_str(), 0700) != 0) return std::unexpected(base::os_error_text(errno));

  platform::ProcessOptions options;
  options.program = package;
  options.args = parts_->config.installer_args;
  options.working_dir = folder->path();
  auto started = platform::start_detached(std::move(options));
  if (!started) return std::unexpected("installatieprogramma kon niet starten: " + started.error());
  folder->keep();  // the installer runs from it; the next start clears it away
  return {};
}

}  // namespace updater
