/*
 * Reads a document or file from a web address or from disk and passes its bytes to a sink chunk by
 * chunk. stream_source picks the transport by the source's prefix; fetch_source_bytes puts a
 * capped in-memory sink on top of it, and fetch_json_source parses what that gathered. A sink that
 * stops the transfer gets back an error of kind stopped without text, so the caller has to
 * remember the reason itself. The launcher manifest also has a cache file on disk, whose failures
 * stay silent.
 */
#include "launcher/src/install/sources.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <utility>

#include "base/files/dir_fd.h"
#include "base/files/files.h"
#include "base/files/unique_fd.h"
#include "base/result/result.h"
#include "base/text/text.h"
#include "launcher/src/paths/paths.h"

namespace install {

namespace fs = std::filesystem;
namespace json = base::json;

namespace {

// The most a file's sink sees in one call. With full reads a file of 150,000 bytes arrives as
// 65,536, 65,536 and 18,928.
constexpr std::size_t kFileChunk = 64 * 1024;
constexpr const char* kCacheName = "manifest-cache.json";

base::Result<void> stream_file(const fs::path& path, const ChunkSink& sink) {
  auto fail = [&path](base::Error error) {
    return base::fail(std::move(error).with_lead(path.string() + ": "));
  };
  // A path from the configuration may be a link, but only a regular file is
  // read: a FIFO or device there neither holds nor floods the read.
  auto fd = base::open_regular_file_at(AT_FDCWD, path.string(), base::LinkStep::follow);
  // EINVAL is how the open tells that the path is no regular file, so it gets its own text; other
  // codes keep the system's.
  if (!fd)
    return fail(fd.error() == EINVAL
                    ? base::Error(base::ErrorKind::invalid, std::string(base::kNotRegularFileText))
                    : base::os_error(fd.error()));
  std::string buffer(kFileChunk, '\0');
  for (;;) {
    const ssize_t n = ::read(fd->get(), buffer.data(), buffer.size());
    if (n < 0) {
      // A signal interrupted the read before it took a byte, so it is simply tried again.
      if (errno == EINTR) continue;
      return fail(base::os_error(errno));
    }
    // End of the file. An empty file gets here at once and succeeds without the sink being called.
    if (n == 0) return {};
    // The view points into the buffer that the next read overwrites, so a sink must copy what it
    // wants to keep.
    if (!sink(std::string_view(buffer.data(), static_cast<std::size_t>(n))))
      return base::fail(base::ErrorKind::stopped, std::string());
  }
}

// The kind of a refusal by its status.
base::ErrorKind status_kind(int status) {
  // These two have to be tested before the 4xx range that contains them. So 404 gives not_found,
  // 403 refused and 503 server; a redirect status that ends up here also counts as server.
  if (status == 404 || status == 410) return base::ErrorKind::not_found;
  if (status >= 400 && status < 500) return base::ErrorKind::refused;
  return base::ErrorKind::server;
}

// A document from the network is the server's fault when it does not read; a
// file is the player's or ours.
base::ErrorKind document_kind(std::string_view source) {
  return is_http_source(source) ? base::ErrorKind::server : base::ErrorKind::invalid;
}

// The service (or part) a source's failure names: the one asked when the
// source is an address, none for a file of this computer.
template <class E>
E named(std::string_view source, E asked) {
  return is_http_source(source) ? asked : E{};
}

}  // namespace

bool is_http_source(std::string_view source) {
  return (source.size() > 6 && source.starts_with("http://")) ||
         (source.size() > 7 && source.starts_with("https://"));
}

base::Error game_files_fault(std::string text) {
  return base::Error(base::ErrorKind::server, std::move(text)).from(base::Service::game_files);
}

// For a file, service and area go unused: no server is to blame.
base::Error unreadable_document(std::string_view source, std::string reader, base::Service service,
                                base::Area area) {
  if (is_http_source(source))
    return http::unreadable_reply(source, std::move(reader), service, area);
  return base::Error(base::ErrorKind::invalid, std::string(source) + ": " + reader);
}

base::Result<base::SafeRelativePath> document_path(std::string_view text) {
  auto path = base::SafeRelativePath::parse(text);
  if (!path) return base::fail(game_files_fault(base::unsafe_path_text(text)));
  return path;
}

base::Result<void> check_network_source(std::string_view source, std::string_view document) {
  if (is_http_source(source)) return {};
  return base::fail(game_files_fault("Onveilige bron in " + std::string(document) +
                                     " geweigerd: " + std::string(source)));
}

fs::path file_source_path(std::string_view source, const fs::path& base) {
  if (source.size() > 6 && source.starts_with("file://")) source.remove_prefix(7);
  const fs::path path(source);
  if (path.is_absolute()) return path;
  return base / path;
}

// The handlers note in refused_status and stopped_by_sink why they ended the transfer. The code
// after send_streaming looks at those notes first, so that a deliberate stop is not reported as a
// connection failure.
base::Result<void> stream_http(const http::Client& client, std::string_view address,
                               const http::Headers& headers, const ChunkSink& sink,
                               base::Service service, base::Area area, const LengthSink& length,
                               const StartOver& start_over) {
  http::Request request = http::Request::get(std::string(address)).for_service(service, area);
  request.headers = headers;
  std::optional<int> refused_status;
  bool stopped_by_sink = false;
  http::StreamHandler handler;
  handler.on_head = [&refused_status, &length](const http::ResponseHead& head) {
    if (!head.success()) {
      refused_status = head.status;  // the body of a refusal is of no use
      return false;
    }
    // Only a successful reply gets this far, so the length of a refusal's body is never announced
    // to the caller.
    if (length && head.content_length) length(*head.content_length);
    return true;
  };
  handler.on_data = [&](std::string_view chunk) {
    if (sink(chunk)) return true;
    stopped_by_sink = true;
    return false;
  };
  handler.on_restart = start_over;
  auto head = client.send_streaming(request, handler);
  // Comes before the look at `head`, because on_head broke off the transfer itself and the status
  // is the real reason.
  if (refused_status)
    return base::fail(
        base::Error(status_kind(*refused_status),
                    std::string(address) + ": HTTP " + http::status_text(*refused_status))
            .from(service, area));
  if (head) return {};
  if (stopped_by_sink) return base::fail(base::ErrorKind::stopped, std::string());
  const base::Error error = head.error();
  // The reply had already begun, so the error goes on without the address in front.
  if (head.error().in_body) return base::fail(error);
  return base::fail(error.with_lead(std::string(address) + ": "));
}

// A file source uses only `source`, `base` and `sink`: its length is not announced and start_over
// is never called.
base::Result<void> stream_source(const http::Client& client, std::string_view source,
                                 const fs::path& base, const ChunkSink& sink, base::Service service,
                                 base::Area area, const LengthSink& length,
                                 const StartOver& start_over) {
  if (is_http_source(source))
    return stream_http(client, source, http::Headers{}, sink, service, area, length, start_over);
  return stream_file(file_source_path(source, base), sink);
}

base::Result<std::string> fetch_source_bytes(const http::Client& client, std::string_view source,
                                             const fs::path& base, base::Service service,
                                             base::Area area) {
  constexpr std::size_t kMaxBytes = kMaxDocumentBytes;
  std::string bytes;
  bool too_large = false;
  auto done = stream_source(
      client, source, base,
      [&](std::string_view chunk) {
        // bytes never exceeds the cap, so the subtraction cannot wrap below zero. With 10 bytes of
        // room left, a chunk of 10 is still added; one of 11 is dropped whole and ends the
        // transfer.
        too_large = chunk.size() > kMaxBytes - bytes.size();
        if (!too_large) bytes.append(chunk);
        return !too_large;
      },
      service, area, {},
      [&bytes] {
        // Without this, the second reply would be appended to the part already taken from the
        // first.
        bytes.clear();
        return true;
      });
  // Has to come before the test of `done`, which after such a stop holds only the textless error
  // of kind stopped.
  if (too_large) {
    return base::fail(
        base::Error(document_kind(source), std::string(source) + ": antwoord te groot")
            .from(named(source, service), named(source, area)));
  }
  if (!done) return base::fail(std::move(done));
  return bytes;
}

base::Result<json::Value> fetch_json_source(const http::Client& client, std::string_view source,
                                            const fs::path& base, base::Service service,
                                            base::Area area) {
  auto bytes = fetch_source_bytes(client, source, base, service, area);
  if (!bytes) return base::fail(std::move(bytes));
  // A generic document: a repeated key keeps its last value rather than
  // failing the whole document.
  auto value = json::parse(*bytes, json::ParseOptions{.duplicates = json::Duplicates::last_wins});
  if (!value) return base::fail(unreadable_document(source, value.error().text(), service, area));
  return std::move(*value);
}

// A missing file and a damaged one give the same empty result, so a caller cannot tell them apart.
std::optional<json::Value> load_manifest_cache() {
  auto text = base::read_file(paths::app_data_dir() / kCacheName, base::kEditableFileLimit);
  if (!text) return std::nullopt;
  auto value = json::parse(*text, json::ParseOptions{.duplicates = json::Duplicates::last_wins});
  if (!value) return std::nullopt;
  return std::move(*value);
}

void save_manifest_cache(const json::Value& value) {
  // The fixed key order gives equal manifests equal text, which the comparison with the file on
  // disk relies on.
  const std::string text = json::write(value, json::Layout::compact, json::KeyOrder::byte_order);
  // Every pass saves it: the disk sees a write only when the manifest changed.
  (void)base::write_file_if_changed(paths::app_data_dir() / kCacheName, text);
}

}  // namespace install
