#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "base/http/http_client.h"
#include "base/json/json.h"
#include "base/result/result.h"

// Sending a request to the community website and reading its reply, with the
// Dutch texts the page is shown when that goes wrong.
namespace weblink {

inline constexpr std::string_view kUnreachablePrefix = "Server niet bereikbaar: ";
inline constexpr std::string_view kUnexpectedReplyPrefix = "Onverwacht antwoord: ";

// Sends through the shared client and reads the whole reply. A reply whose
// status is outside 200..299 counts even when its body could not be read
// (the body is then empty): its status is what the caller judges first.
// Error: the client's, when no reply came or a successful reply's body could
// not be read.
base::Result<http::Response, http::Error> send_keeping_status(
    const http::Client& client, const http::Request& request,
    http::ReadBody read = http::ReadBody::always);

// send_keeping_status to the website's part `area` (every failure and the
// reply name both), with the page's texts. Any reply counts, whatever its
// status. Error: "Server niet bereikbaar: <client text>" when no reply came,
// or "Onverwacht antwoord: <client text>" when a successful reply's body
// could not be read.
base::Result<http::Response> send_website_request(const http::Client& client, http::Request request,
                                                  base::Area area,
                                                  http::ReadBody read = http::ReadBody::always);

// The same, with a reply outside 200..299 turned into website_error.
base::Result<http::Response> send_website_request_ok(const http::Client& client,
                                                     http::Request request, base::Area area,
                                                     http::ReadBody read = http::ReadBody::always);

// A successful reply's body as the record `table` describes.
// Error: "Onverwacht antwoord: <client text>", naming the reply's service and part.
template <class R>
base::Result<R> read_website_reply(const http::Response& reply, const base::json::Table<R>& table) {
  auto record = base::json::decode(reply.body, table);
  if (!record) {
    return std::unexpected(
        base::Error(http::decode_error(reply)).with_lead(kUnexpectedReplyPrefix));
  }
  return std::move(*record);
}

}  // namespace weblink
