/*
 * Sets up the Updater, fetches the update feed and turns its JSON into an UpdateRecord.
 * Updater::build turns the configuration into a parsed key and an HTTP client, kept together in
 * one shared Parts. Updater::check uses that client to read the feed under a size limit, then
 * hands the body to read_feed, which validates the version and picks the package for the
 * configured target. Whether the offered version is newer than the running one is not decided
 * here, so a record alone does not mean an upgrade.
 */
#include <algorithm>

#include "base/json/json.h"
#include "base/result/result.h"
#include "base/text/text.h"
#include "deployment.h"
#include "launcher/src/updater/internal.h"

namespace updater {

namespace {

bool is_alnum_or_hyphen(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// Dot-separated identifiers; `numeric_rules`: all-digit ones have no leading zero.
bool valid_identifiers(std::string_view text, bool numeric_rules) {
  // Each pass takes the text up to the next dot; a doubled or trailing dot leaves an empty
  // identifier, which is refused. With numeric_rules "rc.1" passes and "rc.01" fails; without them
  // both pass.
  std::size_t start = 0;
  while (true) {
    std::size_t end = text.find('.', start);
    std::string_view id =
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (id.empty() || !std::all_of(id.begin(), id.end(), is_alnum_or_hyphen)) return false;
    if (numeric_rules && base::all_digits(id) && id.size() > 1 && id.front() == '0') return false;
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

// MAJOR.MINOR.PATCH[-pre][+build] (semantic versioning 2.0).
bool is_semantic_version(std::string_view v) {
  // The build part is cut off first because it may itself hold hyphens: in "1.2.3+a-b" a search
  // for '-' would otherwise split inside the build. After that the first '-' starts the
  // pre-release, so "1.2.3-a-b" has the pre-release "a-b".
  std::string_view build;
  if (auto plus = v.find('+'); plus != std::string_view::npos) {
    build = v.substr(plus + 1);
    if (!valid_identifiers(build, false)) return false;
    v = v.substr(0, plus);
  }
  if (auto dash = v.find('-'); dash != std::string_view::npos) {
    if (!valid_identifiers(v.substr(dash + 1), true)) return false;
    v = v.substr(0, dash);
  }
  int parts = 0;
  std::size_t start = 0;
  while (true) {
    std::size_t end = v.find('.', start);
    std::string_view n =
        v.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // A number of at most 19 digits always fits an unsigned 64-bit integer, so a longer one is
    // refused here. "0" is fine, "01" is not.
    if (!base::all_digits(n) || (n.size() > 1 && n.front() == '0') || n.size() > 19) return false;
    ++parts;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return parts == 3;
}

// A missing key and an explicit null both give an empty optional; a value of another type is an
// error rather than being dropped silently.
base::Result<std::optional<std::string>> optional_text(const base::json::Value& feed,
                                                       const char* key) {
  auto it = feed.find(key);
  if (it == feed.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string())
    return base::fail(base::ErrorKind::server,
                      "update-feed onleesbaar: \"" + std::string(key) + "\" is geen tekst");
  return std::optional<std::string>(it->get<std::string>());
}

base::Result<UpdateRecord> read_feed(std::string_view body, const UpdaterConfig& config) {
  auto parsed = base::json::parse(body);
  if (!parsed)
    return base::fail(base::ErrorKind::server, "update-feed onleesbaar: " + parsed.error().text());
  const auto& feed = *parsed;
  if (!feed.is_object())
    return base::fail(base::ErrorKind::server,
                      std::string("update-feed onleesbaar: geen JSON-object"));

  UpdateRecord record;
  record.current_version = config.current_version;
  auto version = feed.find("version");
  if (version == feed.end() || !version->is_string()) {
    return base::fail(base::ErrorKind::server,
                      std::string("update-feed onleesbaar: \"version\" ontbreekt"));
  }
  // This view points into the parsed JSON and is copied only once it is valid. Leading 'v's are
  // dropped, so "v1.2.3" is recorded as "1.2.3"; check_release compares that form exactly with the
  // signed version.
  std::string_view offered = version->get_ref<const std::string&>();
  while (!offered.empty() && offered.front() == 'v') offered.remove_prefix(1);
  if (!is_semantic_version(offered)) {
    return base::fail(base::ErrorKind::server,
                      "update-feed heeft een ongeldige versie: " + version->get<std::string>());
  }
  record.version = std::string(offered);

  TM_ASSIGN_OR_RETURN(auto notes, optional_text(feed, "notes"));
  record.notes = std::move(notes);
  TM_ASSIGN_OR_RETURN(auto date, optional_text(feed, "pub_date"));
  record.pub_date = std::move(date);

  auto platforms = feed.find("platforms");
  if (platforms == feed.end() || !platforms->is_object()) {
    return base::fail(base::ErrorKind::server,
                      std::string("update-feed onleesbaar: \"platforms\" ontbreekt"));
  }
  // Only the entry for our own target is looked at, so a malformed entry for another system does
  // not spoil the feed.
  auto entry = platforms->find(config.target);
  if (entry == platforms->end() || !entry->is_object()) {
    return base::fail(base::ErrorKind::server,
                      "update-feed heeft geen pakket voor " + config.target);
  }
  auto url = entry->find("url");
  auto signature = entry->find("signature");
  if (url == entry->end() || !url->is_string() || signature == entry->end() ||
      !signature->is_string()) {
    return base::fail(base::ErrorKind::server, "update-feed onleesbaar: pakket voor " +
                                                   config.target + " zonder url of signature");
  }
  // The record keeps the URL both as text, which the download requests, and as a parsed address.
  // One that does not parse fails here, before anything is offered.
  record.download_url = url->get<std::string>();
  auto address = http::parse_web_address(record.download_url);
  if (!address)
    return base::fail(base::ErrorKind::server,
                      "update-feed heeft een ongeldige download-url: " + address.error().text());
  record.download_address = std::move(*address);
  record.signature = signature->get<std::string>();
  return record;
}

// Chosen when compiling, not by asking the machine: a 32-bit x86 build on a 64-bit system still
// asks for the i686 package. The string must equal both the key under "platforms" and the target
// in the signed comment.
std::string this_target() {
#if defined(__aarch64__)
  return "linux-aarch64";
#elif defined(__i386__)
  return "linux-i686";
#else
  return "linux-x86_64";
#endif
}

}  // namespace

UpdaterConfig default_updater_config() {
  UpdaterConfig config;
  config.public_key = deployment::kUpdatePublicKey;
  config.target = this_target();
  return config;
}

base::Result<Updater> Updater::build(const UpdaterConfig& config, std::string endpoint) {
  // A blank key means updates are switched off, which gets its own kind and reason. It has to be
  // caught before parse_minisign_key, which would report it as an invalid key.
  if (base::trim(config.public_key).empty()) {
    return base::fail(base::Error(base::ErrorKind::not_configured, std::string(kNoKeyError))
                          .from(base::Service::updates)
                          .because(base::Reason::updates_off));
  }
  TM_ASSIGN_OR_RETURN(auto key, parse_minisign_key(config.public_key));
  // Its own client: no user agent of ours, no total limit (the feed request
  // sets its own). The caller checks the first address; the client refuses
  // any redirect to plain http elsewhere, which could hand us an old feed or
  // package.
  http::ClientOptions options;
  options.connect_timeout = std::chrono::seconds(20);
  options.read_timeout = config.read_timeout;
  // A package that trickles in ends as one that stalls, one that would take
  // far too long as too slow.
  options.min_rate = config.min_rate;
  options.shared_rate = config.shared_rate;
  options.https_only = true;
  TM_ASSIGN_OR_RETURN(auto client, http::Client::create(options));
  auto parts = std::make_shared<Parts>(
      Parts{config, std::move(key), std::move(endpoint), std::move(client)});
  // An empty target falls back to this build's own, so that read_feed and check_release have a
  // name to compare.
  if (parts->config.target.empty()) parts->config.target = this_target();
  return Updater(std::move(parts));
}

std::string insecure_redirect_text(std::string_view what) {
  return std::string(what) +
         " stuurt door naar een adres dat niet https is (http alleen voor localhost)";
}

std::string too_large_text(std::string_view what, std::uint64_t limit) {
  // Shifting by 20 divides by 1,048,576 and rounds down: 5,242,880 bytes reads as 5 MiB.
  return std::string(what) + " te groot (meer dan " + std::to_string(limit >> 20) + " MiB)";
}

base::Result<std::optional<UpdateRecord>> Updater::check() const {
  auto request = http::Request::get(parts_->endpoint)
                     .timeout_after(parts_->config.check_timeout)
                     .for_service(base::Service::updates);
  request.header("Accept", "application/json");
  // Read up to the limit, never more: an endless feed ends here.
  const std::uint64_t limit = parts_->config.max_feed_bytes;
  // Both handlers below write to these locals by reference, so they must outlive the
  // send_streaming call.
  std::string body;
  bool too_large = false;
  http::StreamHandler handler;
  handler.on_head = [&](const http::ResponseHead& head) {
    // An announced length over the limit stops the reply before its body. A missing length counts
    // as 0 and passes; the check on each chunk then does the work.
    too_large = head.content_length.value_or(0) > limit;
    return !too_large;
  };
  handler.on_data = [&](std::string_view chunk) {
    // The body never grows past the limit, so the subtraction cannot wrap below zero. With a limit
    // of 100 and 90 bytes held, a chunk of 10 is taken and one of 11 is refused whole.
    too_large = chunk.size() > limit - body.size();
    if (!too_large) body.append(chunk);
    return !too_large;
  };
  auto response = parts_->client.send_streaming(request, handler);
  // Asked before the response is looked at, so a read that the handlers stopped is reported by its
  // size, whatever the client returns for it.
  if (too_large) return base::fail(base::ErrorKind::server, too_large_text("update-feed", limit));
  if (!response) {
    const base::Error error(response.error());
    if (response.error().refused_before_sending())
      return base::fail(error.with_text(insecure_redirect_text("update-feed")));
    return base::fail(error);
  }
  // No content means there is no update to offer: a success with an empty optional, which must be
  // told apart before the empty body reaches the JSON parser.
  if (response->status == 204) return std::optional<UpdateRecord>();
  if (!response->success()) {
    const auto status = http::error_for_status(*response);
    return base::fail(status ? status->kind() : base::ErrorKind::server,
                      "update-feed antwoordde met status " + response->status_text());
  }
  TM_ASSIGN_OR_RETURN(auto record, read_feed(body, parts_->config));
  return std::optional<UpdateRecord>(std::move(record));
}

}  // namespace updater
