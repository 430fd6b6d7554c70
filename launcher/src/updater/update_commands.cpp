/*
 * Answers the page's update commands on top of Updater and describes their answers as JSON. A
 * check asks the feed, compares versions and puts a newer release into the Pending slot; an
 * install takes the record out of that slot, downloads and starts the package, and then ends the
 * process. The slot is the state the two share, guarded by its own mutex, so an install without an
 * earlier successful check finds nothing. The _with variants take the configuration and the way to
 * end the process, which lets tests run the same path.
 */
#include "base/json/json.h"
#include "base/result/result.h"
#include "base/text/text.h"
#include "launcher/src/logs/logs.h"
#include "launcher/src/updater/updater.h"
#include "launcher/src/updater/version.h"

namespace updater {

using events::Nothing;
namespace json = base::json;

const json::Table<UpdateOffer>& UpdateOffer::table() {
  static const json::Table<UpdateOffer> table{
      "UpdateOffer",
      {json::field("version", &UpdateOffer::version),
       json::field("currentVersion", &UpdateOffer::current_version),
       json::field("notes", &UpdateOffer::notes)}};
  return table;
}

// The answer is encoded as the offer itself, without an object around it: the page reads either
// null or {"version":...}. Type, nullability and shapes are therefore taken over from the inner
// codec.
const json::Codec<UpdateCheck>& UpdateCheck::codec() {
  static const json::Codec<UpdateCheck> codec = [] {
    const json::Codec<std::optional<UpdateOffer>> inner =
        json::nullable(json::record(UpdateOffer::table()));
    json::Codec<UpdateCheck> c;
    // The lambdas keep their own copy of `inner`, which is gone once the initialiser has returned.
    c.read = [inner](json::Reader& r, UpdateCheck& out) { return inner.read(r, out.offer); };
    c.write = [inner](const UpdateCheck& v) { return inner.write(v.offer); };
    c.type = inner.type;
    c.nullable = inner.nullable;
    c.shapes = inner.shapes;
    return c;
  }();
  return codec;
}

const json::Table<AppVersionInfo>& AppVersionInfo::table() {
  static const json::Table<AppVersionInfo> table{
      "AppVersionInfo",
      {json::field("version", &AppVersionInfo::version),
       json::field("updateUrl", &AppVersionInfo::update_url)}};
  return table;
}

void Pending::put(UpdateRecord record) {
  std::lock_guard lock(mutex_);
  record_ = std::move(record);
}

void Pending::clear() {
  std::lock_guard lock(mutex_);
  record_.reset();
}

std::optional<UpdateRecord> Pending::take() {
  std::lock_guard lock(mutex_);
  std::optional<UpdateRecord> out = std::move(record_);
  // A moved-from optional still counts as filled, so without the reset a second take() would hand
  // out a hollow record.
  record_.reset();
  return out;
}

std::optional<UpdateRecord> Pending::peek() const {
  std::lock_guard lock(mutex_);
  return record_;
}

namespace {}  // namespace

void emit_update_progress(const webshell::AppHandlePtr& app, const UpdateProgress& progress) {
  events::emit(app, events::kUpdateProgress, progress);
}

base::Result<UpdateCheck> update_check(std::string_view update_url, Pending& pending) {
  return update_check_with(update_url, pending, default_updater_config());
}

base::Result<UpdateCheck> update_check_with(std::string_view update_url, Pending& pending,
                                            const UpdaterConfig& config) {
  std::string_view url = base::trim(update_url);
  // A blank address is no error: the answer is "no offer", and an earlier offer stays in the slot.
  if (url.empty()) return UpdateCheck{};
  auto address = http::parse_web_address(url);
  if (!address) return base::fail(address.error().with_lead("ongeldige update-url: "));
  if (!http::is_secure_address(*address)) {
    return base::fail(base::Error(base::ErrorKind::not_configured,
                                  "update-url moet https zijn (http alleen voor localhost)")
                          .from(base::Service::updates)
                          .because(base::Reason::insecure_address));
  }
  // A failure to build, such as a missing key, returns from here before the feed is asked and
  // without a log line.
  TM_ASSIGN_OR_RETURN(auto updater, Updater::build(config, std::string(url)));

  auto record = updater.check();
  if (!record) {
    // The log line carries the prefix and the page gets the bare text. It is written first because
    // the error is moved away on the next line.
    logs::log_line("update zoeken mislukt: " + record.error().text());
    return base::fail(std::move(record.error()).told_by(base::Service::updates));
  }
  // An empty record is the feed's 204. Either way an earlier offer is withdrawn, so it cannot be
  // installed after the feed has stopped offering it.
  if (!*record || !is_newer_version((*record)->version, (*record)->current_version)) {
    pending.clear();
    return UpdateCheck{};
  }
  if (!http::is_secure_address((*record)->download_address)) {
    return base::fail(
        base::Error(base::ErrorKind::server,
                    "download-url van de update moet https zijn (http alleen voor localhost)")
            .from(base::Service::updates));
  }
  // Copied out of the record before the record itself is moved into the slot.
  UpdateOffer offer{.version = (*record)->version,
                    .current_version = (*record)->current_version,
                    .notes = (*record)->notes.value_or("")};
  pending.put(std::move(**record));
  return UpdateCheck{std::move(offer)};
}

base::Result<Nothing> update_install(const webshell::AppHandlePtr& app, Pending& pending) {
  return update_install_with(app, pending, default_updater_config(), [app] {
    // The framework's clean-up (single-instance socket, tray) runs only
    // once the installer has started: a failed start leaves the launcher
    // running as it was.
    if (app) app->exit_now(0);
    // Reached when there is no app or exit_now returns; _Exit ends the process without running
    // destructors or atexit handlers.
    std::_Exit(0);
  });
}

base::Result<Nothing> update_install_with(const webshell::AppHandlePtr& app, Pending& pending,
                                          const UpdaterConfig& config,
                                          const std::function<void()>& end_process) {
  // Taken, not peeked: of two calls at once one gets the record, and after a failure a new check
  // is needed.
  auto record = pending.take();
  if (!record) return base::fail(base::ErrorKind::not_found, "geen update gevonden");
  logs::log_line("update " + record->version + " downloaden en installeren");

  auto fail = [](const base::Error& error) -> base::Result<Nothing> {
    logs::log_line("update installeren mislukt (huidige versie blijft): " + error.text());
    return base::fail(error.told_by(base::Service::updates));
  };
  // The endpoint stays empty because the download works from the record's own address and the feed
  // is not asked again.
  auto updater = Updater::build(config, std::string());
  if (!updater) return fail(updater.error());

  async::ProgressFunction progress(
      [&](std::string_view, std::string_view, std::uint64_t done, std::uint64_t total) {
        // A total of 0 means the length is unknown, which the page gets as null.
        emit_update_progress(app, {.downloaded = done,
                                   .total = total > 0 ? std::optional(total) : std::nullopt,
                                   .done = false});
      });
  auto installed = updater->download_and_install(*record, {.progress = &progress}, [&] {
    // Sent once the body has arrived, before the signature is judged, so done does not yet mean
    // installed.
    emit_update_progress(app, {.downloaded = 0, .total = std::nullopt, .done = true});
  });
  if (!installed) return fail(installed.error());
  end_process();
  return Nothing{};
}

AppVersionInfo app_version(std::string_view update_url) {
  return AppVersionInfo{.version = std::string(kAppVersion), .update_url = std::string(update_url)};
}

}  // namespace updater
