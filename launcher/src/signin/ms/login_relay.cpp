/*
 * Signs the player in with Microsoft for another program on this computer and posts the outcome to
 * a local port. parse_login_request takes the port and nonce from the command line;
 * client_login_relay then runs the sign-in, turns the outcome into JSON and sends it once
 * check_loopback_listener has found that the port belongs to the current user.
 * start_client_login_relay does the same as a task on the async runtime. The caller gets no
 * result: failures go to the log, and a failed sign-in is also told in the reply.
 */
#include "launcher/src/signin/ms/login_relay.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <sstream>

#include "base/async/runtime.h"
#include "base/files/files.h"
#include "base/http/http_client.h"
#include "base/json/json.h"
#include "base/result/result.h"
#include "base/text/text.h"
#include "launcher/src/events/events.h"
#include "launcher/src/logs/logs.h"
#include "launcher/src/signin/ms/xbox.h"

namespace signin::ms {

namespace {

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Port 0 is rejected because nothing can be reached on it. The limit of 65535 keeps the cast to 16
// bits from cutting off digits.
std::optional<std::uint16_t> parse_port(std::string_view text) {
  auto port = base::parse_unsigned_decimal(text, 65535);
  if (!port || *port == 0) return std::nullopt;
  return static_cast<std::uint16_t>(*port);
}

// The value after the first `flag`, or none.
std::optional<std::string> value_after(const std::vector<std::string>& args,
                                       std::string_view flag) {
  // Takes the next argument whatever it is: for "--reply --nonce" the value is "--nonce", which
  // parse_port then has to reject.
  auto it = std::find(args.begin(), args.end(), flag);
  if (it == args.end() || std::next(it) == args.end()) return std::nullopt;
  return *std::next(it);
}

// Listening sockets in one /proc/net/tcp* table: local address (hex as the
// kernel writes it), port and owner.
struct Listener {
  std::string address;
  unsigned port = 0;
  unsigned uid = 0;
};

std::vector<Listener> listeners(const char* table) {
  std::vector<Listener> out;
  // About 150 bytes a socket: room for some hundred thousand.
  auto text = base::read_file(table, std::size_t{64} << 20);
  // An unreadable table counts as one without listeners, so the port check can still succeed on
  // the other table.
  if (!text) return out;
  std::istringstream in(*text);
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits;
    unsigned uid = 0;
    // The fields are split on white space. The two queue sizes are joined by a colon, as are the
    // timer's parts, so each pair reads as one word and the uid is the eighth.
    if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid))
      continue;
    if (state != "0A") continue;  // TCP_LISTEN
    auto colon = local.find(':');
    if (colon == std::string::npos) continue;
    unsigned port = 0;
    auto port_text = std::string_view(local).substr(colon + 1);
    // The port is in hex: "0100007F:1F90" gives address 0100007F and port 8080.
    if (std::from_chars(port_text.data(), port_text.data() + port_text.size(), port, 16).ec !=
        std::errc())
      continue;
    out.push_back({local.substr(0, colon), port, uid});
  }
  return out;
}

bool reaches_loopback(const std::string& address) {
  // 127.0.0.1 and 0.0.0.0 in the IPv4 table; ::ffff:127.0.0.1 and :: in the
  // IPv6 one (a dual-stack socket also takes IPv4 connections).
  return address == "0100007F" || address == "00000000" ||
         address == "0000000000000000FFFF00000100007F" ||
         address == "00000000000000000000000000000000";
}

}  // namespace

// All or nothing: without --login, or with a missing or malformed port or nonce, there is no
// request. The nonce must be 16 to 128 hex digits.
std::optional<LoginRequest> parse_login_request(const std::vector<std::string>& args) {
  if (std::find(args.begin(), args.end(), "--login") == args.end()) return std::nullopt;
  auto port_text = value_after(args, "--reply");
  if (!port_text || port_text->empty()) return std::nullopt;
  auto port = parse_port(*port_text);
  if (!port) return std::nullopt;
  auto nonce = value_after(args, "--nonce");
  if (!nonce || nonce->size() < 16 || nonce->size() > 128 ||
      !std::all_of(nonce->begin(), nonce->end(), is_hex)) {
    return std::nullopt;
  }
  return LoginRequest{*nonce, *port};
}

// The nonce goes into both kinds of reply, so the receiver can match it to its request. The value
// of ok tells which other fields to expect: the session's or only error.
std::string client_login_reply(const base::Result<auth::Session>& outcome, std::string_view nonce) {
  base::json::Value reply = base::json::Value::object();
  reply["nonce"] = nonce;
  if (outcome) {
    reply["ok"] = true;
    reply["accessToken"] = outcome->access_token;
    reply["expiresAt"] = outcome->expires_at;
    reply["name"] = outcome->profile.name;
    reply["uuid"] = outcome->profile.id;
    reply["xuid"] = outcome->xuid;
  } else {
    reply["ok"] = false;
    reply["error"] = outcome.error().text();
  }
  return base::json::write(reply, base::json::Layout::compact, base::json::KeyOrder::byte_order);
}

base::Result<void> check_loopback_listener(std::uint16_t port) {
  bool ours = false;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    for (const auto& listener : listeners(table)) {
      if (listener.port != port || !reaches_loopback(listener.address)) continue;
      if (listener.uid != ::getuid()) {
        return base::fail(base::ErrorKind::refused,
                          "poort " + std::to_string(port) + " is van een andere gebruiker");
      }
      ours = true;
    }
  }
  if (!ours)
    return base::fail(base::ErrorKind::not_found,
                      "niemand luistert op poort " + std::to_string(port));
  return {};
}

void client_login_relay(const SignInContext& context, const LoginRequest& request,
                        bool exit_after_reply, const std::atomic<bool>* login_only,
                        std::chrono::milliseconds reply_limit) {
  auto outcome = microsoft_sign_in(context, false);
  if (!outcome) {
    logs::log_line("inloggen voor de client mislukt: " + outcome.error().text());
  } else {
    // The result is dropped, so the reply below is sent whatever finishing the sign-in returns.
    logs::log_line("inloggen voor de client: " + outcome->profile.name + " ingelogd");
    (void)finish_microsoft_sign_in(context.accounts->secrets(), outcome);
    events::emit(context.app, events::kAccountChanged, {});
  }

  // Built for a failed sign-in too, so the waiting client hears of it and need not wait for its
  // own time limit.
  const std::string body = client_login_reply(outcome, request.nonce);
  http::ClientOptions options;
  options.timeout = reply_limit;
  // A proxy from the environment would receive the token, and so could the target of a redirect;
  // both are switched off so the body goes straight to the checked port.
  options.proxy_from_environment = false;
  options.max_redirects = 0;
  if (auto client = http::Client::create(options)) {
    // The message carries the player's token: only to a listener of our own
    // user, so another account on this computer cannot catch it.
    if (auto owner = check_loopback_listener(request.port); !owner) {
      logs::log_line("client niet bereikt: " + owner.error().text());
    } else {
      auto post = http::Request::post("http://127.0.0.1:" + std::to_string(request.port) + "/");
      post.json(body);
      post.no_redirects();
      if (auto sent = client->send(post); !sent)
        logs::log_line("client niet bereikt: " + sent.error().message);
    }
  }

  // Reached after a failed sign-in or an undelivered reply as well. login_only is read only now,
  // so a change made during the sign-in counts; a null pointer means the app stays open.
  if (exit_after_reply && login_only && login_only->load() && context.app) {
    if (!context.app->exit(0)) context.app->exit_now(0);
  }
}

void start_client_login_relay(async::Runtime& runtime, SignInContext context, LoginRequest request,
                              bool exit_after_reply, const std::atomic<bool>* login_only,
                              std::chrono::milliseconds reply_limit) {
  // The context and request are moved into the task because it can outlive this call. login_only
  // stays a plain pointer, so the flag it points to must live until the relay is done.
  runtime.spawn([context = std::move(context), request = std::move(request), exit_after_reply,
                 login_only, reply_limit] {
    client_login_relay(context, request, exit_after_reply, login_only, reply_limit);
  });
}

}  // namespace signin::ms
