/*
 * Runs the browser sign-in: it makes one-time PKCE values, opens a window on the authorize page
 * through the UI thread, and blocks the calling task until the window's callbacks deliver a code
 * or its end. The code is then exchanged for tokens, which go on to the Xbox and game services.
 * Task and window meet in a CodeSlot, where the first result sent wins, so a window destroyed
 * after its redirect cannot turn a code into a cancellation. Promises dropped unused wake the
 * waiting task as well, and it treats that as a stopped sign-in.
 */
#include "launcher/src/signin/ms/ms_login.h"

#include "base/async/runtime.h"
#include "base/crypto/crypto.h"
#include "base/json/json.h"
#include "base/result/result.h"
#include "base/text/text.h"
#include "launcher/src/accounts/sign_in_mode.h"
#include "launcher/src/auth/credential_store.h"
#include "launcher/src/endpoints/endpoints.h"
#include "launcher/src/logs/logs.h"
#include "launcher/src/signin/ms/service_call.h"
#include "launcher/src/signin/ms/xbox.h"
#include "launcher/src/workenv/work_env.h"
#include "webshell/signin/signin_window.h"

namespace signin::ms {

namespace {

// A UUID without its hyphens is 32 hex digits, which decode to 16 bytes. The fallback has the same
// length, so the sizes that make_pkce builds on hold either way.
std::string uuid_bytes() {
  auto hex = crypto::random_uuid_v4();
  std::erase(hex, '-');
  return crypto::hex_decode(hex).value_or(crypto::random_bytes(16));
}

std::shared_ptr<webshell::signin::SigninWindowHost> window_host(const webshell::AppHandlePtr& app) {
  return app ? app->state<webshell::signin::SigninWindowHost>() : nullptr;
}

}  // namespace

bool client_id_configured(std::string_view client_id) {
  auto trimmed = base::trim(client_id);
  return !trimmed.empty() && client_id != accounts::kAzureClientIdPlaceholder;
}

std::string authorize_endpoint(const endpoints::Endpoints& ep) {
  return ep.ms_identity + "/consumers/oauth2/v2.0/authorize";
}
std::string token_endpoint(const endpoints::Endpoints& ep) {
  return ep.ms_identity + "/consumers/oauth2/v2.0/token";
}
// The authorize request, the token request and the navigation check share this one address. OAuth
// requires the first two to match, and read_redirect recognises the answer by it.
std::string redirect_address(const endpoints::Endpoints& ep) {
  return ep.ms_identity + "/common/oauth2/nativeclient";
}

std::string percent_decode(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      bytes += ' ';
      continue;
    }
    // Two characters must follow the percent sign. In "a%20b%4" the first escape becomes a space,
    // while the last has one digit left and stays, giving "a b%4". When the two characters are not
    // hex, the percent sign is kept and they are read on their own.
    if (c == '%' && i + 2 < text.size()) {
      if (auto byte = crypto::hex_decode(text.substr(i + 1, 2))) {
        bytes += *byte;
        i += 2;
        continue;
      }
    }
    bytes += c;
  }
  // Decoded as a whole at the end, because one character can span several escapes: "%C3%A9" is two
  // bytes but a single letter.
  return base::utf8_lossy(bytes);
}

// The server repeats this calculation on the verifier that redeem_code sends and compares it with
// the challenge from the authorize address. A SHA-256 digest of 32 bytes gives 43 characters
// without padding.
std::string challenge_for(std::string_view verifier) {
  return crypto::base64_encode(crypto::digest(crypto::HashAlgorithm::Sha256, verifier),
                               crypto::Base64::UrlSafeNoPad);
}

Pkce make_pkce() {
  Pkce pkce;
  // Three blocks of 16 bytes make 48, which Base64 turns into exactly 64 characters; PKCE allows
  // 43 to 128.
  pkce.verifier = crypto::base64_encode(uuid_bytes() + uuid_bytes() + uuid_bytes(),
                                        crypto::Base64::UrlSafeNoPad);
  pkce.challenge = challenge_for(pkce.verifier);
  pkce.state = crypto::hex_encode(uuid_bytes());
  return pkce;
}

// Values are percent-encoded because the scope holds a space and the redirect address holds colons
// and slashes. response_mode=query puts the answer in the query string, where read_redirect looks
// for it, and select_account asks for the account picker even when the web view already has a
// session.
std::string authorize_url(const endpoints::Endpoints& ep, std::string_view client_id,
                          const Pkce& pkce) {
  return authorize_endpoint(ep) + "?client_id=" + http::percent_encode(client_id) +
         "&response_type=code&redirect_uri=" + http::percent_encode(redirect_address(ep)) +
         "&response_mode=query&scope=" + http::percent_encode(kScope) +
         "&code_challenge=" + http::percent_encode(pkce.challenge) +
         "&code_challenge_method=S256&state=" + http::percent_encode(pkce.state) +
         "&prompt=select_account";
}

std::optional<CodeResult> read_redirect(std::string_view target, std::string_view redirect,
                                        std::string_view expected_state) {
  if (target.size() < redirect.size() || !target.starts_with(redirect)) return std::nullopt;
  std::string_view query = target.substr(redirect.size());
  while (!query.empty() && query.front() == '?') query.remove_prefix(1);
  // A fragment or whitespace ends the query, so neither can become part of the last value.
  if (auto cut = query.find_first_of("# \t\r\n\f\v"); cut != std::string_view::npos)
    query = query.substr(0, cut);

  std::optional<std::string> code, state, error, description;
  // Splits at "&" and then at the first "=". For "code=c&state=s" the first pass stores "c" and
  // drops seven characters, and the second stores "s" and finds no further "&". A key without "="
  // gets an empty value, and a repeated key keeps its last value.
  while (true) {
    auto amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    auto eq = pair.find('=');
    std::string_view key = pair.substr(0, eq);
    std::string_view value =
        eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1);
    if (key == "code") code = percent_decode(value);
    if (key == "state") state = percent_decode(value);
    if (key == "error") error = percent_decode(value);
    if (key == "error_description") description = percent_decode(value);
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }

  // An error is reported before the state is looked at, so it gets through even when no state came
  // back. Refusing access reads the same to the player as closing the window.
  if (error) {
    if (*error == "access_denied")
      return CodeResult(base::fail(base::ErrorKind::stopped, std::string(kCancelledText)));
    return CodeResult(base::fail(base::ErrorKind::refused, description.value_or(*error)));
  }
  // A code is handed on only when the state matches this sign-in; otherwise the answer is refused,
  // whatever code it holds.
  if (state && *state == expected_state) {
    if (code && !code->empty()) return CodeResult(*code);
    return CodeResult(base::fail(base::ErrorKind::server, std::string(kNoCodeText)));
  }
  return CodeResult(base::fail(base::ErrorKind::refused, std::string(kStateMismatchText)));
}

bool CodeSlot::send(CodeResult result) {
  std::optional<std::promise<CodeResult>> sender;
  {
    // The sender is swapped out under the lock, so of two racing callers just one gets it. The
    // value is set after the lock is released, and the waiting task is not woken while the mutex
    // is held.
    std::lock_guard lock(mutex_);
    sender.swap(sender_);
  }
  if (!sender) return false;
  sender->set_value(std::move(result));
  return true;
}

bool mslogin_navigation_hook(const webshell::AppHandlePtr& app,
                             const std::shared_ptr<CodeSlot>& slot, std::string_view redirect,
                             std::string_view expected_state, std::string_view target) {
  auto result = read_redirect(target, redirect, expected_state);
  if (!result) return true;
  // Sent before the close is requested: the window's destruction also sends to this slot, and its
  // cancelled result must come second to be ignored.
  slot->send(std::move(*result));
  close_login_window(app);
  return false;
}

void close_login_window(const webshell::AppHandlePtr& app) {
  if (!app) return;
  // Never from inside the web view's own callback: the view must not be
  // destroyed while it is deciding a navigation.
  app->post([app] {
    // The host is looked up when the closure runs, not when it is posted.
    if (auto host = window_host(app)) host->close(kLoginWindowLabel);
  });
}

base::Result<auth::Session> redeem_code(const http::Client& client, const endpoints::Endpoints& ep,
                                        accounts::AccountStore& accounts,
                                        std::string_view client_id, std::string_view code,
                                        std::string_view verifier, const base::Clock& clock) {
  // Done before the exchange, so a failure further on does not leave the previous identity in
  // place.
  auth::delete_secret(accounts.secrets(), auth::kMsIdentityEntry);
  // The steps sit in a lambda so that every early return passes through the one place below that
  // logs the failure and names the service.
  auto result = [&]() -> base::Result<auth::Session> {
    auto request = http::Request::post(token_endpoint(ep));
    request.form({{"client_id", std::string(client_id)},
                  {"grant_type", "authorization_code"},
                  {"code", std::string(code)},
                  {"redirect_uri", redirect_address(ep)},
                  {"code_verifier", std::string(verifier)},
                  {"scope", std::string(kScope)}});
    TM_ASSIGN_OR_RETURN(auto reply, send_for_json(client, std::move(request)));
    if (!reply.json)
      return base::fail(base::ErrorKind::server, std::string(http::kDecodeErrorText));
    // Checked ahead of the HTTP status, because OAuth errors come as JSON with a failing status
    // and their description tells the player more than the number.
    if (reply.json->is_object() && reply.json->contains("error")) {
      return base::fail(base::ErrorKind::refused,
                        base::json::text_member(*reply.json, "error_description")
                            .value_or(std::string(kExchangeFailedText)));
    }
    if (!reply.success()) return std::unexpected(reply.status_error());
    return xbox_minecraft_sign_in(client, ep, accounts, *reply.json, clock);
  }();
  if (!result) {
    // Logged first, since the next statement moves the error away.
    logs::log_line("microsoft-login: " + result.error().text());
    return base::fail(std::move(result.error()).told_by(base::Service::signin));
  }
  return result;
}

base::Result<auth::Session> microsoft_sign_in(const SignInContext& context, bool bring_back) {
  if (!client_id_configured(context.client_id)) {
    return base::fail(base::Error(base::ErrorKind::not_configured, std::string(kNoClientIdText))
                          .from(base::Service::signin)
                          .because(base::Reason::signin_off));
  }
  if (!context.accounts) return base::fail(workenv::not_ready());
  const Pkce pkce = make_pkce();
  const std::string url = authorize_url(context.endpoints, context.client_id, pkce);

  // The window hands the code (or its end) over through the slot.
  std::promise<CodeResult> sender;
  // The future has to be taken before the promise moves into the slot.
  auto code_future = sender.get_future();
  auto slot = std::make_shared<CodeSlot>(std::move(sender));
  if (auto ok = check_token_address(context.http, url); !ok) return base::fail(ok);

  auto host = window_host(context.app);
  if (!host)
    return base::fail(base::ErrorKind::other,
                      std::string(kWindowFailedPrefix) + "geen inlogvenster beschikbaar");

  webshell::signin::SigninWindowConfig desc;
  desc.label = kLoginWindowLabel;
  desc.title = kLoginWindowTitle;
  desc.url = url;
  desc.width = kLoginWindowWidth;
  desc.height = kLoginWindowHeight;
  // A sign-in for the game client passes bring_back as false and so gets a window that stays above
  // the others.
  desc.always_on_top = !bring_back;
  // The window's callbacks hold the app weakly: the app owns the window host.
  std::weak_ptr<webshell::AppHandle> weak_app = context.app;
  desc.on_navigation = [weak_app, slot, redirect = redirect_address(context.endpoints),
                        state = pkce.state](const std::string& target) {
    return mslogin_navigation_hook(weak_app.lock(), slot, redirect, state, target);
  };
  // After a caught redirect the slot is already empty and this send does nothing; it counts when
  // the player closes the window without finishing.
  desc.on_destroyed = [slot] {
    slot->send(base::fail(base::ErrorKind::stopped, std::string(kCancelledText)));
  };
  slot.reset();  // from here the window's callbacks are the only holders

  // Any earlier sign-in window goes; the new one opens on the UI thread.
  auto opened_promise = std::make_shared<std::promise<base::Result<void>>>();
  auto opened = opened_promise->get_future();
  const bool posted = context.app->post([host, desc = std::move(desc), opened_promise]() mutable {
    // Each sign-in has its own slot, so closing an earlier window cannot end the new one.
    if (host->exists(kLoginWindowLabel)) host->close(kLoginWindowLabel);
    auto result = host->open(std::move(desc));
    if (result) (void)host->focus(kLoginWindowLabel);
    opened_promise->set_value(std::move(result));
  });
  if (!posted)
    return base::fail(base::ErrorKind::stopped,
                      std::string(kWindowFailedPrefix) + "de app draait niet meer");
  // Leaves the posted closure as the promise's only holder. If the app drops it without running
  // it, the wait below ends with a future_error instead of blocking for good.
  opened_promise.reset();
  base::Result<void> open_result;
  try {
    open_result = async::wait(opened);
  } catch (const std::future_error&) {
    open_result = base::fail(base::ErrorKind::stopped, "de app draait niet meer");
  }
  if (!open_result) return std::unexpected(open_result.error().with_lead(kWindowFailedPrefix));

  // As long as the player takes.
  CodeResult code = base::fail(base::ErrorKind::stopped, std::string(kCancelledText));
  try {
    code = async::wait(code_future);
  } catch (const std::future_error&) {
    code = base::fail(base::ErrorKind::stopped, std::string(kCancelledText));
  }
  // A cancelled or refused sign-in returns here, before the main window is revealed and before
  // redeem_code deletes the old identity.
  TM_RETURN_IF_ERROR(code);

  if (bring_back && context.reveal_main_window) context.reveal_main_window();
  return redeem_code(context.http, context.endpoints, *context.accounts, context.client_id, *code,
                     pkce.verifier, context.clock);
}

}  // namespace signin::ms
