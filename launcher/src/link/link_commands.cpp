/*
 * Links the launcher to an account on the community website and keeps that link up to date.
 * link_create asks for a request, puts its state and secret in the PendingLinkSlot and opens the
 * confirm page; link_poll then asks about that request until the website reports it linked, stores
 * the token in the secret store and writes the link file. The account check and the unlink work
 * with the stored token. Functions that return a LinkInfo read the link file again at the end, so
 * the page sees what was really kept.
 */
#include "launcher/src/link/link_commands.h"

#include <mutex>

#include "base/result/result.h"
#include "launcher/src/auth/credential_store.h"
#include "launcher/src/link/link_file.h"
#include "launcher/src/link/website.h"
#include "launcher/src/link/website_call.h"
#include "launcher/src/logs/logs.h"
#include "platform/opener/opener.h"

namespace weblink {
namespace json = base::json;
namespace {

// The website's reply to a new link request.
struct Created {
  // Goes into the slot with `secret` to identify the request in later polls; neither is part of
  // the LinkCreated the page gets.
  std::string state;
  std::string secret;
  std::string code;
  // Handed to the page unchanged. On this side the end of a request shows only when a poll is
  // answered with 410.
  std::uint64_t expires_in = 0;
  std::string url;
};

const json::Table<Created>& created_table() {
  static const json::Table<Created> table{"Created",
                                          {json::required_field("state", &Created::state),
                                           json::required_field("secret", &Created::secret),
                                           json::required_field("code", &Created::code),
                                           json::required_field("expiresIn", &Created::expires_in),
                                           json::required_field("url", &Created::url)},
                                          {},
                                          false};
  return table;
}

// The website's reply about a link request.
struct LinkStatus {
  // While this is false the other fields are not looked at.
  bool linked = false;
  std::optional<std::string> uuid;
  std::optional<std::string> name;
  // May be absent or empty although `linked` is true; the token already in the store is then used.
  std::optional<std::string> token;
};

const json::Table<LinkStatus>& link_status_table() {
  static const json::Table<LinkStatus> table{
      "Status",
      {json::required_field("linked", &LinkStatus::linked), json::field("uuid", &LinkStatus::uuid),
       json::field("name", &LinkStatus::name), json::field("token", &LinkStatus::token)},
      {},
      false};
  return table;
}

// The website's reply to the account check.
struct LinkState {
  std::optional<std::string> uuid;
  std::optional<std::string> name;
};

const json::Table<LinkState>& link_state_table() {
  static const json::Table<LinkState> table{
      "LinkState",
      {json::field("uuid", &LinkState::uuid), json::field("name", &LinkState::name)},
      {},
      false};
  return table;
}

// Reads the file on each call, so after a save or an unlink it gives the new state.
auth::LinkInfo current_link() { return link_info(load_link_file()); }

// Stores the link token as one whole entry and reads it back: only a token
// that came back unchanged counts as kept.
bool store_link_token(const auth::SecretStore& secrets, const std::string& token) {
  auto entry = auth::credential_entry(secrets, kLinkTokenEntry);
  if (!entry || !entry->set(token)) return false;
  auto back = entry->get();
  return back && *back == token;
}

}  // namespace

const json::Table<LinkCreated>& LinkCreated::table() {
  static const json::Table<LinkCreated> table{
      "LinkCreated",
      {json::required_field("code", &LinkCreated::code),
       json::required_field("expiresIn", &LinkCreated::expires_in),
       json::required_field("url", &LinkCreated::url),
       json::required_field("browserOpened", &LinkCreated::browser_opened)},
      {},
      false};
  return table;
}

// Returns a copy, so a caller can wait for the website without holding the lock.
std::optional<PendingLink> PendingLinkSlot::get() const {
  std::lock_guard lock(mutex_);
  return pending_;
}

// Replaces an earlier request: there is one at a time, and the latest counts.
void PendingLinkSlot::set(PendingLink request) {
  std::lock_guard lock(mutex_);
  pending_ = std::move(request);
}

void PendingLinkSlot::clear() {
  std::lock_guard lock(mutex_);
  pending_.reset();
}

// Empties the slot only if it still holds the request that was asked about. If a poll for A is
// under way while link_create stores B, a late 410 for A leaves B in place.
void PendingLinkSlot::clear_if(const PendingLink& polled) {
  std::lock_guard lock(mutex_);
  if (pending_ == polled) pending_.reset();
}

// The slot changes only after the reply has passed its checks, so a failed call leaves an earlier
// request as it was.
base::Result<LinkCreated> link_create(PendingLinkSlot& pending,
                                      const config::LauncherConfig& config,
                                      const http::Client& client, const auth::SecretStore& secrets,
                                      std::optional<bool> add) {
  const bool adding = add.value_or(false);
  TM_ASSIGN_OR_RETURN(auto address, website_url(config.link_api_url, kLinkCreatePath));

  http::Request request = http::Request::post(address);
  request.json(adding ? R"({"add":true})" : R"({"add":false})");
  if (adding) {
    // A locked store is an error here: without the token the website would
    // start a fresh link instead of adding to this one.
    TM_ASSIGN_OR_RETURN(auto token, load_link_token_checked(secrets));
    // A store that opens but holds no token is no error; the request then goes out without one.
    if (token) request.bearer_auth(*token);
  }
  TM_ASSIGN_OR_RETURN(auto reply,
                      send_website_request_ok(client, std::move(request), base::Area::link));
  TM_ASSIGN_OR_RETURN(auto created, read_website_reply(reply, created_table()));
  // The address comes from the reply, so it must begin as a confirm page does before anything is
  // stored or opened.
  if (!created.url.starts_with(kConfirmPagePrefix)) {
    return base::fail(base::ErrorKind::server, std::string(kNotConfirmPageText));
  }
  TM_ASSIGN_OR_RETURN(auto page, website_url(config.link_api_url, created.url));

  // Stored before the browser opens, so a poll that comes right after finds the request.
  pending.set(PendingLink{created.state, created.secret});
  // A browser that does not open is no failure: the page gets the address together with false.
  const bool opened = platform::open_uri(page).has_value();

  return LinkCreated{created.code, created.expires_in, page, opened};
}

// One question to the website about the request under way. The page gets the current link as long
// as the player has not confirmed, and the new one once that is done.
base::Result<auth::LinkInfo> link_poll(PendingLinkSlot& pending,
                                       const config::LauncherConfig& config,
                                       const http::Client& client,
                                       const auth::SecretStore& secrets) {
  // The slot may get another request while this one waits for its answer, so this copy serves both
  // for the question and for the comparison when the slot is cleared.
  const std::optional<PendingLink> asked = pending.get();
  if (!asked) return current_link();
  const PendingLink& polled = *asked;

  TM_ASSIGN_OR_RETURN(auto address, website_url(config.link_api_url, kLinkStatusPath));
  // The state is percent-encoded for use in the query; the secret travels in a header and so stays
  // out of the address.
  http::Request request =
      http::Request::get(address + "?state=" + http::percent_encode(polled.state));
  request.credential_header(std::string(kSecretHeader), polled.secret);

  TM_ASSIGN_OR_RETURN(auto reply,
                      send_website_request(client, std::move(request), base::Area::link));
  // The website no longer has this request, so asking again is pointless and it is dropped. Other
  // errors leave it in the slot for a next poll.
  if (reply.status == 410) {
    pending.clear_if(polled);
    return base::fail(base::ErrorKind::refused, std::string(kLinkExpiredText));
  }
  if (!reply.success()) return std::unexpected(website_error(reply));
  TM_ASSIGN_OR_RETURN(auto status, read_website_reply(reply, link_status_table()));
  if (!status.linked) return current_link();

  // The request is finished from here on, also when a step below fails; a next poll then finds no
  // request and returns the current link.
  pending.clear_if(polled);
  std::optional<std::string> token;
  if (status.token && !status.token->empty()) {
    token = status.token;
  } else {
    token = load_link_token(secrets);
  }
  if (!token || token->empty())
    return base::fail(base::ErrorKind::server, std::string(kNoTokenText));
  // The token comes before the link file: if it cannot be kept, the file is not written and does
  // not name a link that has no token.
  if (!store_link_token(secrets, *token)) {
    logs::log_line(kTokenNotSavedLog);
    return base::fail(base::ErrorKind::no_access, std::string(kTokenNotSavedText));
  }
  (void)save_link_file(secrets, Stored{status.uuid, status.name, std::nullopt});
  return current_link();
}

// The account check with the usual time limit.
auth::LinkInfo refresh_link(const http::Client& client, const auth::SecretStore& secrets,
                            std::string_view link_api_url) {
  return refresh_link_within(client, secrets, link_api_url, kAccountCheckLimit);
}

// Asks the website whether the stored token still holds. Only a 401 undoes the link; no
// connection, another status or an unreadable reply leaves it as it is, so a website that is down
// does not unlink the player.
auth::LinkInfo refresh_link_within(const http::Client& client, const auth::SecretStore& secrets,
                                   std::string_view link_api_url, std::chrono::milliseconds limit) {
  auto token = load_link_token(secrets);
  if (!token) {
    // No token and no uuid is simply a launcher that was never linked, which needs no log line.
    if (load_link_file().uuid) {
      logs::log_line("koppeling: geen token gevonden in Referentiebeheer; koppeling blijft staan");
    }
    return current_link();
  }
  auto address = website_url(link_api_url, kAccountPath);
  if (!address) return current_link();

  // An error status must come back as a reply here and not as a failure, or the 401 below could
  // not be told from a lost connection.
  auto reply = send_keeping_status(
      client, http::Request::get(*address).bearer_auth(*token).timeout_after(limit).for_service(
                  base::Service::website, base::Area::link));
  if (!reply) {
    logs::log_line("koppeling controleren mislukt (" + reply.error().text() +
                   "); koppeling blijft staan");
    return current_link();
  }
  if (reply->status == 401) {
    logs::log_line("koppeling: server zegt 401 (token ingetrokken), lokaal ontkoppeld");
    (void)unlink_locally(secrets);
    return current_link();
  }
  if (!reply->success()) {
    logs::log_line("koppeling controleren: HTTP " + http::status_text(reply->status) +
                   "; koppeling blijft staan");
    return current_link();
  }
  auto state = json::decode(reply->body, link_state_table());
  if (state && state->name) {
    // The whole record is loaded and only the name replaced, so the other stored fields are kept.
    // An unchanged name writes nothing.
    Stored record = load_link_file();
    if (record.name != state->name) {
      record.name = state->name;
      (void)save_link_file(secrets, record);
    }
  }
  return current_link();
}

// Unlinks on this computer whatever the website answers; telling the website is an attempt only.
auth::LinkInfo website_unlink(PendingLinkSlot& pending, const http::Client& client,
                              const auth::SecretStore& secrets, std::string_view link_api_url) {
  // Read before the local unlink below, since the website needs the token to know which link to
  // end.
  auto token = load_link_token(secrets);
  auto address = website_url(link_api_url, kUnlinkPath);
  // The outcome is ignored, so a player without a connection can still unlink.
  if (token && address) (void)client.send(http::Request::post(*address).bearer_auth(*token));
  // A poll that starts after this finds no request and cannot bring the link back.
  pending.clear();
  (void)unlink_locally(secrets);
  return current_link();
}

// Gives no error to the page: a failed check shows as the unchanged link, with the reason in the
// log where one is written.
base::Result<auth::LinkInfo> link_verify(const config::LauncherConfig& config,
                                         const http::Client& client,
                                         const auth::SecretStore& secrets,
                                         std::chrono::milliseconds limit) {
  return refresh_link_within(client, secrets, config.link_api_url, limit);
}

// Reads the link file only and does not ask the website.
base::Result<auth::LinkInfo> link_status() { return current_link(); }

base::Result<auth::LinkInfo> link_unlink(PendingLinkSlot& pending,
                                         const config::LauncherConfig& config,
                                         const http::Client& client,
                                         const auth::SecretStore& secrets) {
  return website_unlink(pending, client, secrets, config.link_api_url);
}

}  // namespace weblink
