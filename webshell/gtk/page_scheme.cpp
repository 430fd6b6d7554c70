// Our pages' own scheme: every request is answered from the asset table with
// the page's security policy.

#include <libsoup/soup.h>

#include <cstdio>

#include "webshell/core/assets.h"
#include "webshell/gtk/gtk_app.h"

namespace webshell {
namespace {

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  static_cast<GtkApp*>(data)->serve_request(request);
}

}  // namespace

bool is_our_page(const char* uri) {
  if (!uri) return false;
  std::string_view u(uri);
  return u.starts_with(kPageOrigin) && u.size() > kPageOrigin.size() &&
         u[kPageOrigin.size()] == '/';
}

std::string page_uri(const std::string& url) {
  return std::string(kPageOrigin) + (url.starts_with('/') ? "" : "/") + url;
}

void register_page_scheme(WebKitWebContext* context, GtkApp& app) {
  std::string scheme(kPageScheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_scheme_request, &app, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  // Not registered as "local": WebKit then treats our pages like file:// ones and
  // refuses their fetches of their own files. Only our pages ever load here anyway.
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

void GtkApp::serve_request(WebKitURISchemeRequest* request) {
  if (trace_) {
    // Which window's page asked, so a page that stops loading can be told from the others.
    const char* label = "?";
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    for (const auto& [name, w] : windows_) {
      if (w->view == view) label = name.c_str();
    }
    std::fprintf(stderr, "webshell-trace %lld - request %s %s\n", monotonic_ns(),
                 webkit_uri_scheme_request_get_path(request), label);
  }
  AssetResponse answer = serve_asset(*context_.assets, webkit_uri_scheme_request_get_path(request));
  gsize size = answer.body.size();
  auto* body = new std::vector<std::uint8_t>(std::move(answer.body));
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), size, [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); },
      body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, answer.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  if (context_.content_security_policy) {
    soup_message_headers_append(headers, "Content-Security-Policy",
                                context_.content_security_policy->c_str());
  }
  soup_message_headers_append(headers, "Content-Type", answer.content_type.c_str());
  soup_message_headers_append(headers, "Content-Length", std::to_string(size).c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

}  // namespace webshell
