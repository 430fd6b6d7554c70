/*
 * Sends one gallery file with a message to the player's Discord webhook. A share runs in a fixed
 * order: check the path, read and test the stored webhook, work out the size limit, read the file
 * under that limit, then build the multipart body and post it. A failure at one step ends the
 * share, so nothing is sent for a refused path, address or size. Settings are read from the
 * properties file again on each share, and the text helpers keep no state.
 */
#include "launcher/src/gallery/share.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <limits>

#include "base/crypto/crypto.h"
#include "base/files/files.h"
#include "base/http/web_address.h"
#include "base/result/result.h"
#include "base/text/text.h"
#include "launcher/src/gallery/webhook.h"
#include "launcher/src/link/link_file.h"

namespace gallery {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kMegabyte = 1'048'576;

// Compared with the whole parsed host. An address has to pass this list and kWebhookPrefixes, so a
// new host belongs in both.
constexpr std::array<std::string_view, 4> kWebhookHosts = {"discord.com", "discordapp.com",
                                                           "ptb.discord.com", "canary.discord.com"};

// The search resumes behind the inserted text, so a `to` that contains `from` is not expanded
// again. `from` must not be empty: an empty pattern is found everywhere and the loop would not
// end.
void replace_every(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

std::string too_big_text(std::uint64_t max_mb) {
  return "Te groot voor Discord (max " + std::to_string(max_mb) + " MB).";
}

}  // namespace

std::uint64_t parse_max_mb(const std::optional<std::string>& value) {
  if (!value) return kDefaultMaxMb;
  std::string_view text = *value;
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return kDefaultMaxMb;
  std::uint64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return kDefaultMaxMb;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, since unsigned overflow wraps silently. At the last digit of
    // 18446744073709551615, n and (max - 5) / 10 are both 1844674407370955161, so it fits; a last
    // digit of 6 lowers the quotient by one and gives the default.
    if (n > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return kDefaultMaxMb;
    n = n * 10 + digit;
  }
  return n;
}

std::string share_message(std::string_view text, std::string_view player_name) {
  std::string out(text);
  // The name goes in first, so a player called "{server}" is emptied by the second pass.
  replace_every(out, "{name}", player_name);
  replace_every(out, "{server}", "");
  return out;
}

bool is_webhook_address(std::string_view text) {
  if (!is_discord_webhook(text)) return false;
  for (unsigned char c : text) {
    // `c` is unsigned for a reason: as negative signed values, bytes from 0x80 up would count as
    // below 0x20.
    if (c <= 0x20 || c == 0x7F) return false;
  }
  auto parsed = http::parse_web_address(text);
  if (!parsed || parsed->scheme != "https" || !parsed->host) return false;
  return std::find(kWebhookHosts.begin(), kWebhookHosts.end(), *parsed->host) !=
         kWebhookHosts.end();
}

// `boundary` comes without the two dashes that each delimiter adds, and the Content-Type header
// must name the same one. The content is not searched for it, so the caller picks one that does
// not occur there.
std::string multipart_body(std::string_view boundary, std::string_view file_name,
                           std::string_view message, std::string_view file_bytes) {
  // Quotes and control characters would end the header line early.
  std::string name;
  for (unsigned char c : file_name) {
    if (c != '"' && c >= 0x20 && c != 0x7F) name.push_back(static_cast<char>(c));
  }
  const std::string payload = Json{{"content", std::string(message)}}.dump();
  std::string body;
  body.reserve(file_bytes.size() + 1024);
  body.append("--").append(boundary).append("\r\n");
  body.append("Content-Disposition: form-data; name=\"payload_json\"\r\n");
  body.append("Content-Type: application/json\r\n\r\n");
  body.append(payload).append("\r\n");
  body.append("--").append(boundary).append("\r\n");
  body.append("Content-Disposition: form-data; name=\"files[0]\"; filename=\"")
      .append(name)
      .append("\"\r\n");
  body.append("Content-Type: application/octet-stream\r\n\r\n");
  body.append(file_bytes);
  body.append("\r\n--").append(boundary).append("--\r\n");
  return body;
}

std::string new_boundary() {
  std::string uuid = crypto::random_uuid_v4();
  uuid.erase(std::remove(uuid.begin(), uuid.end(), '-'), uuid.end());
  return "----TavenMoor" + base::to_lower(uuid);
}

bool gallery_webhook(const paths::GameDir& game,
                     const std::function<bool(std::string_view)>& allowed) {
  auto value = read_general_property(game, kWebhookKey);
  return value.has_value() && allowed(*value);
}

std::string share_player_name() {
  auto stored = weblink::load_link_file();
  return stored.name.value_or("Speler");
}

base::Result<std::string> gallery_share(const Folders& folders, std::string_view path,
                                        const http::Client& client, std::string_view player_name,
                                        const ShareOptions& options) {
  TM_ASSIGN_OR_RETURN(auto file, check_gallery_path(folders, path));
  auto webhook = read_general_property(folders.game, kWebhookKey);
  // Tested at each share, because the properties file may hold an address that did not come
  // through gallery_set_webhook.
  if (!webhook || !options.webhook_allowed(*webhook)) {
    return base::fail(base::Error(base::ErrorKind::not_configured, std::string(kNoWebhookText))
                          .because(base::Reason::share_off));
  }
  const std::uint64_t max_mb = parse_max_mb(read_general_property(folders.game, "share.max-mb"));
  // Dividing finds the overflow without causing it: 17592186044415 MB still multiplies, one more
  // saturates.
  const std::uint64_t limit = max_mb > std::numeric_limits<std::uint64_t>::max() / kMegabyte
                                  ? std::numeric_limits<std::uint64_t>::max()
                                  : max_mb * kMegabyte;
  // Size and bytes come from the file the check saw, through one descriptor.
  TM_ASSIGN_OR_RETURN(auto fd, open_for_reading(file));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(base::os_error(errno));
  if (static_cast<std::uint64_t>(st.st_size) > limit)
    return base::fail(base::ErrorKind::invalid, too_big_text(max_mb));
  TM_ASSIGN_OR_RETURN(auto bytes, read_at_most(fd.get(), limit));
  // The file can grow after fstat, so the bytes in hand are measured as well.
  if (bytes.size() > limit) return base::fail(base::ErrorKind::invalid, too_big_text(max_mb));

  // A missing setting gives the default; a stored empty message stays empty.
  auto text = read_general_property(folders.game, "share.message");
  const std::string message = share_message(text ? *text : kDefaultShareMessage, player_name);
  // Taken once, since body and header must agree and new_boundary differs per call.
  const std::string boundary = options.boundary();
  // With redirects off, a 3xx comes back as an ordinary answer and ends in the failure branch
  // below.
  auto request = http::Request::post(*webhook)
                     .bytes(multipart_body(boundary, file.name, message, bytes),
                            "multipart/form-data; boundary=" + boundary)
                     .timeout_after(options.time_limit)
                     .no_redirects()
                     .for_service(base::Service::webhook);
  auto response = client.send(request);
  if (!response) return base::fail(base::Error(response.error()));
  if (!response->success()) {
    // A status without an error of its own counts as a server error.
    const auto status = http::error_for_status(*response);
    return base::fail(base::Error(status ? status->kind() : base::ErrorKind::server,
                                  "Discord gaf " + response->status_text())
                          .from(base::Service::webhook));
  }
  return std::string(kSharedText);
}

}  // namespace gallery
