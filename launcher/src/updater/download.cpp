#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "base/files/files.h"
#include "base/http/transfer.h"
#include "base/result/result.h"
#include "launcher/src/updater/internal.h"
#include "launcher/src/updater/minisign.h"
#include "launcher/src/updater/version.h"
#include "platform/folders/folders.h"
#include "platform/process/process.h"

namespace updater {

namespace fs = std::filesystem;

namespace {

// Passes bytes on up to a limit and refuses the rest (and, once the reply
// announces a larger size, everything), so no server can fill the disk.
class LimitedSink final : public http::Sink {
 public:
  LimitedSink(http::Sink& inner, std::uint64_t limit, std::string refusal)
      : inner_(inner), limit_(limit), refusal_(std::move(refusal)) {}
  void announce(std::uint64_t total) { announced_ = total; }
  base::Result<void> restart() override {
    written_ = 0;
    announced_ = 0;
    return inner_.restart();
  }
  base::Result<void> write(std::string_view chunk) override {
    if (announced_ > limit_ || chunk.size() > limit_ - written_) {
      refused_ = true;
      return base::fail(base::ErrorKind::server, refusal_);
    }
    written_ += chunk.size();
    return inner_.write(chunk);
  }
  // The last attempt ended on the limit, not on the disk.
  bool refused() const { return refused_; }

 private:
  http::Sink& inner_;
  std::uint64_t limit_;
  std::string refusal_;
  std::uint64_t written_ = 0;
  std::uint64_t announced_ = 0;
  bool refused_ = false;
};

// The signed release must be the offered one, for this system, and newer
// than what runs: a genuinely signed old package never takes the place of a
// newer version.
base::Result<void> check_release(const SignedRelease& release, const UpdateRecord& record,
                                 const UpdaterConfig& config) {
  if (release.target != config.target) {
    return base::fail(base::ErrorKind::server, "de update is ondertekend voor " + release.target +
                                                   ", niet voor " + config.target);
  }
  if (release.version != record.version) {
    return base::fail(base::ErrorKind::server,
                      "de update is ondertekend als versie " + release.version +
                          ", niet als de aangeboden versie " + record.version);
  }
  if (!is_newer_version(release.version, config.current_version)) {
    return base::fail(base::ErrorKind::server, "de ondertekende versie " + release.version +
                                                   " is niet nieuwer dan " +
                                                   config.current_version);
  }
  return {};
}

}  // namespace

base::Result<void> Updater::download_and_install(const UpdateRecord& record,
                                                 const async::JobContext& job,
                                                 const std::function<void()>& on_finished) const {
  TM_ASSIGN_OR_RETURN(auto signature, parse_minisign_signature(record.signature));
  // Judged before a byte is fetched: the trusted comment and its signature
  // are in the feed.
  TM_ASSIGN_OR_RETURN(auto release, read_signed_release(signature, parts_->key));
  if (auto bound = check_release(release, record, parts_->config); !bound) return base::fail(bound);

  auto folder = base::PrivateFolder::create(
      platform::temp_dir(),
      std::string(kProductName) + "-" + parts_->config.current_version + "-updater-");
  if (!folder) {
    return base::fail(
        folder.error().with_lead("tijdelijke map voor de update kon niet worden gemaakt: "));
  }
  const fs::path package =
      folder->path() / (std::string(kProductName) + "-" + record.version + "-installer");

  http::FileSink sink(package, base::FileAccess::owner_only);
  if (auto opened = sink.open(); !opened) return base::fail(opened);
  LimitedSink limited(sink, parts_->config.max_package_bytes,
                      too_large_text("update-pakket", parts_->config.max_package_bytes));
  // Nothing downloaded gets the package's name, let alone runs, before its
  // signature holds.
  MinisignValidator signed_by_us(signature, parts_->key);
  http::TransferOptions transfer_options;
  transfer_options.validators = {&signed_by_us};
  transfer_options.pace = http::ProgressPace::every_chunk;
  transfer_options.stop = job.stop;
  transfer_options.progress = [&](std::uint64_t received, std::uint64_t total) {
    limited.announce(total);
    if (job.progress && received > 0) job.report(kDownloadStage, "", received, total);
  };
  auto done = http::transfer(
      parts_->client, http::Request::get(record.download_url).for_service(base::Service::updates),
      limited, transfer_options);
  if (!done) {
    using Kind = http::TransferError::Kind;
    const http::TransferError& error = done.error();
    if (error.kind == Kind::Status) {
      const auto status = http::error_for_status(*error.head);
      return base::fail(status ? status->kind() : base::ErrorKind::server,
                        "Download request failed with status: " + error.head->status_text());
    }
    if (error.http && error.http->refused_before_sending())
      return base::fail(
          base::Error(*error.http).with_text(insecure_redirect_text("download van de update")));
    if (error.http) return base::fail(base::Error(*error.http).with_text(error.text));
    if (error.kind == Kind::Stopped) return base::fail(base::ErrorKind::stopped, error.text);
    if (error.kind == Kind::Sink) {
      return base::fail(limited.refused() ? base::ErrorKind::server : base::ErrorKind::other,
                        error.text);
    }
  }
  // Every byte has arrived, checked or not.
  if (on_finished) on_finished();
  // What is left is the signature's refusal of the bytes.
  if (!done) return base::fail(base::ErrorKind::server, done.error().text);
  if (auto committed = sink.commit(); !committed) return base::fail(committed);
  if (::chmod(package.c_str(), 0700) != 0) return base::fail(base::os_error(errno));

  platform::ProcessOptions options;
  options.program = package;
  options.args = parts_->config.installer_args;
  options.working_dir = folder->path();
  auto started = platform::start_detached(std::move(options));
  if (!started)
    return base::fail(started.error().with_lead("installatieprogramma kon niet starten: "));
  folder->keep();  // the installer runs from it; the next start clears it away
  return {};
}

}  // namespace updater
