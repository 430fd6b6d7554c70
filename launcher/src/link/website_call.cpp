#include "launcher/src/link/website_call.h"

#include "launcher/src/link/website.h"

namespace weblink {

std::expected<http::Response, http::Error> send_keeping_status(const http::Client& client,
                                                               const http::Request& request) {
  http::Response reply;
  bool head_arrived = false;
  http::StreamHandler handler;
  handler.on_head = [&](const http::ResponseHead& head) {
    static_cast<http::ResponseHead&>(reply) = head;
    head_arrived = true;
    return true;
  };
  handler.on_data = [&](std::string_view chunk) {
    reply.body.append(chunk);
    return true;
  };
  auto head = client.send_streaming(request, handler);
  if (head) {
    static_cast<http::ResponseHead&>(reply) = std::move(*head);
    return reply;
  }
  if (head_arrived && !reply.success()) {
    reply.body.clear();
    return reply;
  }
  return std::unexpected(std::move(head.error()));
}

std::expected<http::Response, std::string> send_website_request(const http::Client& client,
                                                                const http::Request& request) {
  auto reply = send_keeping_status(client, request);
  if (reply) return std::move(*reply);
  const std::string_view prefix =
      reply.error().kind == http::ErrorKind::Body ? kUnexpectedReplyPrefix : kUnreachablePrefix;
  return std::unexpected(std::string(prefix) + reply.error().text());
}

std::expected<http::Response, std::string> send_website_request_ok(const http::Client& client,
                                                                   const http::Request& request) {
  auto reply = send_website_request(client, request);
  if (reply && !reply->success()) return std::unexpected(website_error_text(*reply));
  return reply;
}

}  // namespace weblink
