/*
 * Sends website requests in three layers, each adding one judgement. send_keeping_status rescues a
 * failed reply whose body was lost, send_website_request names the service and prefixes the page's
 * text to transport errors, and send_website_request_ok turns an unsuccessful status into
 * website_error.
 */
#include "launcher/src/link/website_call.h"

#include "base/result/result.h"
#include "launcher/src/link/website.h"

namespace weblink {

base::Result<http::Response, http::Error> send_keeping_status(const http::Client& client,
                                                              const http::Request& request,
                                                              http::ReadBody read) {
  auto reply = http::send_keeping_head(client, request, read);
  if (reply) return std::move(*reply);
  auto& failure = reply.error();
  // A 500 whose body broke off becomes a normal reply here, while a 200 with the same trouble
  // stays an error, since its body was needed.
  if (failure.head && !failure.head->success()) {
    http::Response judged;
    // Assigning through the base class fills the status and the other head fields and leaves the
    // body empty.
    static_cast<http::ResponseHead&>(judged) = std::move(*failure.head);
    return judged;
  }
  return std::unexpected(std::move(failure.error));
}

base::Result<http::Response> send_website_request(const http::Client& client, http::Request request,
                                                  base::Area area, http::ReadBody read) {
  auto reply = send_keeping_status(client, request.for_service(base::Service::website, area), read);
  if (reply) return std::move(*reply);
  // An error inside the body means the server did answer, so "unreachable" would be untrue.
  const std::string_view prefix =
      reply.error().in_body ? kUnexpectedReplyPrefix : kUnreachablePrefix;
  return std::unexpected(base::Error(reply.error()).with_lead(prefix));
}

base::Result<http::Response> send_website_request_ok(const http::Client& client,
                                                     http::Request request, base::Area area,
                                                     http::ReadBody read) {
  auto reply = send_website_request(client, std::move(request), area, read);
  if (reply && !reply->success()) return std::unexpected(website_error(*reply));
  return reply;
}

}  // namespace weblink
