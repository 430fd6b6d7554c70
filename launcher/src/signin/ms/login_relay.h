#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/async/runtime.h"
#include "base/result/result.h"
#include "launcher/src/auth/session.h"
#include "launcher/src/signin/ms/ms_login.h"

// Signing in on behalf of the game client: it starts the launcher with
// "--login --reply <port> --nonce <hex>" and waits on 127.0.0.1:<port> for
// one JSON message with the outcome.
namespace signin::ms {

struct LoginRequest {
  std::string nonce;  // 16 to 128 hex digits
  std::uint16_t port = 0;
  bool operator==(const LoginRequest&) const = default;
};

// The request on a command line, or none (then the launcher starts as usual).
std::optional<LoginRequest> parse_login_request(const std::vector<std::string>& args);

// The message for the client: compact JSON, keys in byte order. Holds a live
// token on success; never logged.
std::string client_login_reply(const base::Result<auth::Session>& outcome, std::string_view nonce);

// Whether 127.0.0.1:<port> is listened on by a socket of this user (read
// from /proc/net/tcp and tcp6). Error: why not, in words for the log.
base::Result<void> check_loopback_listener(std::uint16_t port);

// The relay task: runs the sign-in (window above the others, main window
// left alone), logs the outcome, on success marks the identity approved and
// tells the page "account-changed", then posts the reply to the client's
// port, but only when our own user listens there. With `exit_after_reply`
// and `login_only` still set, the app then exits with 0. A client that
// accepts but does not answer is given up after `reply_limit`.
inline constexpr std::chrono::milliseconds kClientReplyLimit = std::chrono::seconds(10);
void client_login_relay(const SignInContext& context, const LoginRequest& request,
                        bool exit_after_reply, const std::atomic<bool>* login_only,
                        std::chrono::milliseconds reply_limit = kClientReplyLimit);

// Starts client_login_relay as a detached task of `runtime` and returns at
// once. `login_only` must live as long as the process (start-up's flag).
void start_client_login_relay(async::Runtime& runtime, SignInContext context, LoginRequest request,
                              bool exit_after_reply, const std::atomic<bool>* login_only,
                              std::chrono::milliseconds reply_limit = kClientReplyLimit);

}  // namespace signin::ms
