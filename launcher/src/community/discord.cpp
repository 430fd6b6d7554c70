#include "launcher/src/community/discord.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <optional>
#include <vector>

#include "base/crypto/crypto.h"
#include "base/files/files.h"
#include "base/files/unique_fd.h"
#include "base/result/result.h"
#include "base/text/text.h"
#include "launcher/src/link/link_file.h"
#include "launcher/src/link/website.h"
#include "platform/opener/opener.h"

namespace community {

namespace json = base::json;
using Clock = std::chrono::steady_clock;

namespace {

// The same text as the default discord_client_id in config.cpp, so an untouched default counts as
// not configured; the two must change together.
constexpr std::string_view kPlaceholder = "VUL_IN_DISCORD_CLIENT_ID";
constexpr std::string_view kAuthorizeBase = "https://discord.com/oauth2/authorize";
constexpr std::string_view kPageHead =
    "<!doctype html><meta charset=utf-8><title>ZELK</title><body style=\"background:#010a26;"
    "color:#f4f7ff;font-family:Segoe UI,sans-serif;text-align:center;padding-top:80px\">";
constexpr std::string_view kOkMessage =
    "<h2>Discord gekoppeld</h2><p>Je kunt dit tabblad sluiten en teruggaan naar de ZELK RP "
    "Launcher.</p>";
constexpr std::string_view kFailMessage =
    "<h2>Koppelen mislukt</h2><p>Probeer het opnieuw vanuit de launcher.</p>";
// Connections that have not sent their request yet, at most.
constexpr std::size_t kMostWaiting = 64;

// Without its 4 hyphens a 36-character UUID leaves 32 hex digits, which can go into the authorize
// URL without percent encoding.
std::string new_state() {
  std::string uuid = crypto::random_uuid_v4();
  uuid.erase(std::remove(uuid.begin(), uuid.end(), '-'), uuid.end());
  return base::to_lower(uuid);
}

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// The second white-space-separated piece of the request: its target.
std::string request_target(std::string_view text) {
  // "GET /discord?code=a HTTP/1.1" gives "GET" as piece 1 and "/discord?code=a" as piece 2, which
  // is returned.
  int piece = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_space(text[i])) ++i;
    std::size_t start = i;
    while (i < text.size() && !is_space(text[i])) ++i;
    if (start == i) break;
    if (++piece == 2) return std::string(text.substr(start, i - start));
  }
  // Fewer than two pieces, as with an empty read: the empty target fails the caller's path check
  // and gets the 404.
  return {};
}

// "/discord?code=a&state=b=c&x" gives code "a" and state "b=c"; "x" is dropped for want of "=".
// Values stay as sent, without percent decoding, and a repeated key keeps its last value.
std::map<std::string, std::string> query_pairs(std::string_view target) {
  std::map<std::string, std::string> out;
  auto q = target.find('?');
  if (q == std::string_view::npos) return out;
  std::string_view query = target.substr(q + 1);
  while (true) {
    auto amp = query.find('&');
    // Without a further "&", amp is npos and substr takes the whole rest; the break below then
    // ends the loop.
    std::string_view piece = query.substr(0, amp);
    auto eq = piece.find('=');
    if (eq != std::string_view::npos)
      out[std::string(piece.substr(0, eq))] = std::string(piece.substr(eq + 1));
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return out;
}

// A failed write is dropped: the attempt's outcome rests on the posted code, not on the page
// reaching the browser.
void write_reply(int fd, std::string_view bytes) { (void)base::write_all(fd, bytes); }

// Clamped at zero, because poll takes a negative timeout as no timeout at all.
std::chrono::milliseconds left(Clock::time_point until) {
  auto d = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
  return d.count() < 0 ? std::chrono::milliseconds(0) : d;
}

base::Result<base::UniqueFd> listen_loopback(std::uint16_t port) {
  // Takes errno as an argument, so it is captured before the string building can change it.
  auto busy = [port](int err) {
    return base::fail(base::ErrorKind::busy,
                      "Poort " + std::to_string(port) + " is bezet: " + base::os_error_text(err));
  };
  // Not blocking: a connection given up between the poll and the accept
  // must not hold the listener.
  base::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd.valid()) return busy(errno);
  // SO_REUSEADDR lets a new attempt bind while connections of an earlier one are still in
  // TIME_WAIT.
  int one = 1;
  ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  // Bound to loopback alone, the host that discord_redirect_uri names, so the listener does not
  // take connections from the network.
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return busy(errno);
  if (::listen(fd.get(), 128) != 0) return busy(errno);
  return fd;
}

// Hands the code to the website; an error text when it was not accepted.
base::Result<void> post_code(const http::Client& client, std::string_view link_api_url,
                             const std::string& token, const std::string& code,
                             const std::string& redirect_uri, std::chrono::milliseconds limit) {
  TM_ASSIGN_OR_RETURN(auto url, weblink::website_url(link_api_url, "/api/launcher/discord"));
  json::Value body = json::Value::object();
  body["code"] = code;
  // OAuth wants the exchange to repeat the redirect URI of the authorize request, so the website
  // needs it along with the code.
  body["redirectUri"] = redirect_uri;
  auto request = http::Request::post(url)
                     .bearer_auth(token)
                     .json(json::write(body))
                     .timeout_after(limit)
                     .no_redirects()
                     .for_service(base::Service::website, base::Area::discord);
  auto reply = client.send(request);
  // No reply at all gets a lead before the transport error's text; an answer with a failing status
  // is worded by website_error instead.
  if (!reply) return base::fail(base::Error(reply.error()).with_lead("Server niet bereikbaar: "));
  if (!reply->success()) return base::fail(weblink::website_error(*reply));
  return {};
}

}  // namespace

// The website's reply and the page's answer share the record's keys.
const json::Table<DiscordStatus>& DiscordStatus::table() {
  static const json::Table<DiscordStatus> t{
      "DiscordStatus",
      {
          json::field("linked", &DiscordStatus::linked),
          json::field("username", &DiscordStatus::username),
          json::field("configured", &DiscordStatus::configured),
          json::field("avatar", &DiscordStatus::avatar),
      }};
  return t;
}

bool discord_configured(std::string_view client_id) {
  return !base::trim(client_id).empty() && client_id != kPlaceholder;
}

std::optional<DiscordStatus> parse_discord_reply(std::string_view body) {
  auto got = json::decode(body, DiscordStatus::table());
  if (!got) return std::nullopt;
  return *got;
}

// Each early return hands back what is filled so far, so configured is right even without a token
// or a network; linked turns true only from a decoded reply.
DiscordStatus read_discord_status(const http::Client& client, const auth::SecretStore& secrets,
                                  std::string_view link_api_url, std::string_view client_id,
                                  std::chrono::milliseconds limit) {
  DiscordStatus out;
  out.configured = discord_configured(client_id);
  auto token = weblink::load_link_token(secrets);
  auto url = weblink::website_url(link_api_url, "/api/launcher/discord");
  if (!token || !url) return out;
  auto reply = client.send(
      http::Request::get(*url).bearer_auth(*token).timeout_after(limit).no_redirects().for_service(
          base::Service::website, base::Area::discord));
  if (!reply) return out;
  // The HTTP status is not looked at: a body that does not decode leaves the defaults.
  auto read = parse_discord_reply(reply->body);
  if (!read) return out;
  // The reply's own configured is left aside, since that field tells here about the launcher's
  // client id.
  out.linked = read->linked;
  out.username = read->username;
  // An avatar with another scheme is left out, while the rest of the status stands.
  if (read->avatar && read->avatar->starts_with("https://")) out.avatar = read->avatar;
  return out;
}

// The failure page goes out with status 200 as well. The page is put together first because
// Content-Length needs its size in bytes.
std::string result_page_reply(bool ok) {
  const std::string page =
      std::string(kPageHead) + std::string(ok ? kOkMessage : kFailMessage) + "</body>";
  return "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
         std::to_string(page.size()) + "\r\nConnection: close\r\n\r\n" + page;
}

std::string discord_redirect_uri(std::uint16_t port) {
  return "http://127.0.0.1:" + std::to_string(port) + "/discord";
}

// The state is inserted as it stands, unlike the two encoded values, so a make_state hook must
// return text that needs no encoding.
std::string discord_authorize_url(std::string_view client_id, std::string_view state,
                                  std::string_view redirect_uri) {
  return std::string(kAuthorizeBase) +
         "?response_type=code&client_id=" + http::percent_encode(client_id) +
         "&scope=identify&prompt=consent&state=" + std::string(state) +
         "&redirect_uri=" + http::percent_encode(redirect_uri);
}

base::Result<DiscordStatus> discord_link(const http::Client& client,
                                         const auth::SecretStore& secrets,
                                         std::string_view link_api_url, std::string_view client_id,
                                         const DiscordLinkOptions& options) {
  if (!discord_configured(client_id))
    return base::fail(
        base::Error(base::ErrorKind::not_configured, std::string(kDiscordNotConfiguredText))
            .because(base::Reason::discord_off));
  auto token = weblink::load_link_token(secrets);
  if (!token) return base::fail(base::ErrorKind::refused, std::string(kLinkAccountFirstText));
  // Listening comes before the browser opens: the callback can arrive at any moment after that,
  // and a busy port ends the attempt before the player is asked for consent.
  TM_ASSIGN_OR_RETURN(auto listener, listen_loopback(options.port));

  const std::string state = options.make_state ? options.make_state() : new_state();
  // One string for both the authorize URL and the later POST, which have to agree.
  const std::string redirect = discord_redirect_uri(options.port);
  if (auto opened = platform::open_uri(discord_authorize_url(client_id, state, redirect));
      !opened) {
    return base::fail(opened);
  }
  // Counted from after the browser call, on a steady clock, so a change of the system time does
  // not move the deadline.
  const auto deadline = Clock::now() + options.deadline;

  // Every connection waits for its own request, at most read_timeout, and
  // is served as soon as it has sent it: clients that connect and say
  // nothing never hold up the browser's callback.
  struct Waiting {
    base::UniqueFd fd;
    // Fixed when the connection is accepted; once it has passed, the next round of the loop drops
    // the entry.
    Clock::time_point until;
  };
  std::vector<Waiting> waiting;
  // Rebuilt in each round: slot 0 is the listener and slot i + 1 belongs to waiting[i]. The lookup
  // after poll rests on this.
  std::vector<pollfd> polled;
  // Serves one connection that has sent its request; the attempt's end (the
  // code taken, or the failure) when the request ends it.
  auto serve = [&](int fd) -> std::optional<base::Result<void>> {
    // One read of the request: what has arrived by now.
    std::string buffer(4096, '\0');
    // The connection itself is blocking, so serve may only be called after poll has reported the
    // descriptor.
    ssize_t n = ::read(fd, buffer.data(), buffer.size());
    // A read error counts as an empty request: it gets the 404 and the attempt goes on.
    if (n < 0) n = 0;
    const std::string text =
        base::utf8_lossy(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    const std::string target = request_target(text);
    // A prefix test, since the query follows the path. A browser's request for "/favicon.ico" gets
    // the 404 and leaves the attempt running.
    if (!target.starts_with("/discord")) {
      write_reply(fd, kNotFoundReply);
      return std::nullopt;
    }
    auto pairs = query_pairs(target);
    // count is asked first because operator[] would insert a missing key.
    const bool state_ok = pairs.count("state") && pairs["state"] == state;
    // A code with a wrong or absent state is not posted; it gets the failure page and the loop
    // keeps waiting for the real callback.
    if (state_ok && pairs.count("code")) {
      // The browser learns the outcome only once the website has taken the code.
      auto posted =
          post_code(client, link_api_url, *token, pairs["code"], redirect, options.post_limit);
      write_reply(fd, result_page_reply(posted.has_value()));
      return posted;
    }
    write_reply(fd, result_page_reply(false));
    // Only the page we sent to Discord may call the attempt off.
    if (state_ok && pairs.count("error"))
      return base::fail(base::ErrorKind::stopped, std::string(kDiscordCancelledText));
    return std::nullopt;
  };

  for (;;) {
    const auto now = Clock::now();
    if (now >= deadline)
      return base::fail(base::ErrorKind::offline, std::string(kDiscordTimeoutText));
    // Runs before polled is filled, so that the indexes of both lists match.
    std::erase_if(waiting, [now](const Waiting& w) { return w.until <= now; });
    auto wake = deadline;
    polled.assign(1, pollfd{listener.get(), POLLIN, 0});
    for (const Waiting& w : waiting) {
      polled.push_back(pollfd{w.fd.get(), POLLIN, 0});
      wake = std::min(wake, w.until);
    }
    // Sleeps until the nearest limit. left cuts off fractions, hence the 1 ms: with 4.7 ms to go
    // it gives 4 and poll waits 5, where a zero timeout would spin just before the limit. The cap
    // of 1 << 30 keeps the value within int.
    const int ready =
        ::poll(polled.data(), polled.size(),
               static_cast<int>(std::min<long long>(left(wake).count() + 1, 1 << 30)));
    if (ready < 0 && errno != EINTR) return base::fail(base::os_error(errno));
    // A timeout or a signal: the next round checks the deadline and drops overdue connections.
    if (ready <= 0) continue;

    // Requests first, in the order their connections came.
    std::vector<Waiting> served;
    for (std::size_t i = 0; i < waiting.size(); ++i) {
      // Hang-ups and errors set revents too, and are served like data: the read then returns at
      // once.
      if (polled[i + 1].revents == 0) continue;
      // Moving leaves an invalid descriptor behind, by which the erase below finds the entry.
      // Erasing inside this loop would shift the indexes against polled.
      served.push_back(std::move(waiting[i]));
    }
    std::erase_if(waiting, [](const Waiting& w) { return !w.fd.valid(); });
    std::optional<base::Result<void>> ended;
    for (Waiting& w : served) {
      // Tests whether the attempt has ended, not whether it succeeded: a failed POST stops the
      // loop as well.
      if ((ended = serve(w.fd.get()))) break;
    }
    if (ended) {
      // Connections and listener are let go before the status request, so the port is not held
      // while that runs.
      served.clear();
      waiting.clear();
      listener = base::UniqueFd();
      TM_RETURN_IF_ERROR(*ended);
      return read_discord_status(client, secrets, link_api_url, client_id);
    }
    // The listener comes after the requests: when the list is full, a client that has just sent
    // its request is served before the eviction could drop it. One connection is accepted per
    // round, and poll reports the listener again while more are queued.
    if (polled[0].revents != 0) {
      base::UniqueFd conn(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (conn.valid()) {
        // The oldest silent client makes room for a new one.
        if (waiting.size() >= kMostWaiting) waiting.erase(waiting.begin());
        waiting.push_back(Waiting{std::move(conn), Clock::now() + options.read_timeout});
      } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR &&
                 errno != ECONNABORTED) {
        return base::fail(base::os_error(errno));
      }
    }
  }
}

// The POST's result is dropped, and without a token or URL it is not sent; what the caller learns
// comes from the status read afterwards.
DiscordStatus discord_unlink(const http::Client& client, const auth::SecretStore& secrets,
                             std::string_view link_api_url, std::string_view client_id) {
  auto token = weblink::load_link_token(secrets);
  auto url = weblink::website_url(link_api_url, "/api/launcher/discord/unlink");
  if (token && url) {
    (void)client.send(http::Request::post(*url).bearer_auth(*token).no_redirects());
  }
  return read_discord_status(client, secrets, link_api_url, client_id);
}

}  // namespace community
