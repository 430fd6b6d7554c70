/*
 * Sends the sign-in's requests and turns the replies into values that callers can branch on.
 * send_for_json has the address checked, sends with redirects off and parses the body; a body that
 * is not JSON still counts as a reply. Judging the status is left to the caller, through success()
 * and status_error(). The other helpers limit the length of texts and keep expiry times from
 * overflowing.
 */
#include "launcher/src/signin/ms/service_call.h"

#include <limits>

#include "base/http/web_address.h"
#include "base/result/result.h"
#include "base/text/text.h"

namespace signin::ms {

base::Error ServiceReply::status_error() const {
  http::ResponseHead head;
  head.status = status;
  head.url = url;
  // A status for which the client has no error of its own falls through to the general text below,
  // so the caller gets an error in either case.
  if (auto error = http::error_for_status(head))
    return base::Error(*error).from(base::Service::signin);
  return base::Error(base::ErrorKind::server,
                     "HTTP " + http::status_text(status) + " (" + url + ")")
      .from(base::Service::signin);
}

base::Result<void> check_token_address(const http::Client& client, std::string_view url) {
  if (http::is_secure_address(url)) return {};
  // An address that cannot be parsed is refused too, with an empty host. Only the host is told,
  // not the path or the query.
  const auto address = http::parse_web_address(url);
  const std::string host = address && address->host ? *address->host : std::string();
  client.log_failure("HTTP: token address refused, not https: " + host);
  return base::fail(base::ErrorKind::invalid,
                    http::cause_text(http::Cause::plain_http_refused, host));
}

base::Result<ServiceReply> send_for_json(const http::Client& client, http::Request request,
                                         UnreadBody unread) {
  // Has to come before the send, since the request already carries the token.
  if (auto ok = check_token_address(client, request.url); !ok) return base::fail(ok);
  request.no_redirects().for_service(base::Service::signin);
  auto response = http::send_keeping_head(client, request);
  ServiceReply reply;
  reply.url = request.url;
  if (!response) {
    const auto& failure = response.error();
    // Without a head there is no status to report, so the error is returned whatever `unread`
    // says.
    if (!failure.head || unread == UnreadBody::error) {
      return std::unexpected(base::Error(failure.error));
    }
    reply.status = failure.head->status;
    if (!failure.head->url.empty()) reply.url = failure.head->url;
    reply.json_error = failure.error.message;
    return reply;
  }
  reply.status = response->status;
  if (!response->url.empty()) reply.url = response->url;
  // With a repeated name the last value counts: {"a":1,"a":2} reads as 2.
  auto parsed = base::json::parse(response->body, {base::json::Duplicates::last_wins});
  if (parsed) {
    reply.json = std::move(*parsed);
  } else {
    reply.json_error = parsed.error().text();
  }
  return reply;
}

std::string token_too_long_text(std::string_view from) {
  return std::string(from) + " gaf een token dat te lang is.";
}

std::string profile_too_large_text(std::string_view from) {
  return std::string(from) + " gaf een profiel dat te groot is.";
}

base::Result<void> refuse_oversized(std::initializer_list<std::string_view> values,
                                    std::string_view text) {
  for (std::string_view value : values) {
    // Counts bytes and not characters: 16384 pass and 16385 are refused.
    if (value.size() > kMaxTokenBytes)
      return base::fail(base::ErrorKind::server, std::string(text));
  }
  return {};
}

std::uint64_t expiry_after(std::int64_t unix_millis_now, std::uint64_t seconds) {
  // Rounds down to whole seconds, so 1999 ms counts as 1. A negative time is caught first, because
  // the cast would turn it into a huge number.
  const std::uint64_t now =
      unix_millis_now < 0 ? 0 : static_cast<std::uint64_t>(unix_millis_now / 1000);
  // Capped at the largest signed 64-bit value so readers with signed integers (the game client)
  // take it too.
  const auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (now >= max) return max;
  // Compares with the room that is left, since now + seconds could wrap before it was tested. With
  // now at 100 and seconds equal to max, the room is max - 100 and the result is max.
  return seconds > max - now ? max : now + seconds;
}

}  // namespace signin::ms
