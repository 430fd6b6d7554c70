#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/files/safe_path.h"
#include "base/http/http_client.h"
#include "base/json/json.h"
#include "base/result/result.h"

// Sources: an "http://" or "https://" address, a "file://" address, or a
// plain path (absolute, or relative to a base folder). The launcher manifest,
// the version records and every downloaded game file are read through here.
//
// The functions block the calling thread for the whole transfer; call them
// from a task of the async runtime, never from the UI thread.
namespace install {

// True for a source longer than 6 characters that starts with "http://" or
// longer than 7 that starts with "https://" (exact, lower case).
bool is_http_source(std::string_view source);

// A fault of what the game files' servers sent (a document, a file's bytes):
// kind server, from the game files, with `text`.
base::Error game_files_fault(std::string text);

// A document that does not read as its kind (not JSON at all, say). From an
// address it is that service's fault, "antwoord van <host> niet leesbaar",
// with the reader's text as its cause; from a file of this computer,
// "{source}: {reader's text}" (kind invalid).
base::Error unreadable_document(std::string_view source, std::string reader,
                                base::Service service = base::Service::game_files,
                                base::Area area = base::Area::none);

// A relative path a game document names (the manifest, a version record),
// parsed once: refused as the document's fault with base::unsafe_path_text.
base::Result<base::SafeRelativePath> document_path(std::string_view text);

// A document that came over the network may only name network sources: a
// "file:" address or a path would let a web server read the player's files
// and devices. Error: "Onveilige bron in {document} geweigerd: {source}".
base::Result<void> check_network_source(std::string_view source, std::string_view document);

// The file a non-http source names: without a leading "file://" (only when
// the source is longer than 6 characters), joined to `base` unless absolute.
std::filesystem::path file_source_path(std::string_view source, const std::filesystem::path& base);

// Receives a source's bytes piece by piece; returning false stops the
// transfer (the caller then knows its own reason).
using ChunkSink = std::function<bool(std::string_view chunk)>;
// Hears the length a reply announces, before its first byte.
using LengthSink = std::function<void(std::uint64_t length)>;
// Forgets the chunks taken so far, before a reply the server cut short is
// asked once more; false: the cut reply's failure stands.
using StartOver = std::function<bool()>;

// One GET of `address` with extra headers through the shared client, the body
// handed to `sink` as it arrives. Errors:
//   no answer (connect, send, redirect failure): "{address}: {client text}"
//   a status outside 200..299:                   "{address}: HTTP 404 Not Found"
//   reading the body fails:                      the client's text alone
// Each names `service` (the game's files unless the caller says otherwise)
// and its part `area`, as the other functions below do for a source that is
// an address. `length` hears the reply's announced length, when it states one;
// with `start_over`, a reply cut short is asked once more.
base::Result<void> stream_http(const http::Client& client, std::string_view address,
                               const http::Headers& headers, const ChunkSink& sink,
                               base::Service service = base::Service::game_files,
                               base::Area area = base::Area::none, const LengthSink& length = {},
                               const StartOver& start_over = {});

// A source of any kind, streamed. A file source is read only when it is a
// regular file (links followed), opened without blocking, so a FIFO or a
// device never hangs or floods the caller. A file that cannot be read fails
// with "{resolved path}: {system error text}", one that is no regular file
// with "{resolved path}: geen gewoon bestand".
base::Result<void> stream_source(const http::Client& client, std::string_view source,
                                 const std::filesystem::path& base, const ChunkSink& sink,
                                 base::Service service = base::Service::game_files,
                                 base::Area area = base::Area::none, const LengthSink& length = {},
                                 const StartOver& start_over = {});

// The most a version document may hold: the launcher manifest, the version
// manifest and record, the loader profile and the asset index are some
// hundred kB at most.
inline constexpr std::size_t kMaxDocumentBytes = http::kDefaultMaxBodyBytes;

// The whole content of a source, at most kMaxDocumentBytes ("{source}:
// antwoord te groot" past that; content type not looked at).
base::Result<std::string> fetch_source_bytes(const http::Client& client, std::string_view source,
                                             const std::filesystem::path& base,
                                             base::Service service = base::Service::game_files,
                                             base::Area area = base::Area::none);

// The source parsed as one JSON value. Read failures pass through unchanged.
// A parse fault of an address is its service's (unreadable_document); of a
// file, "{source as given}: {reader's text}".
base::Result<base::json::Value> fetch_json_source(const http::Client& client,
                                                  std::string_view source,
                                                  const std::filesystem::path& base,
                                                  base::Service service = base::Service::game_files,
                                                  base::Area area = base::Area::none);

// manifest-cache.json in the launcher data folder: the last launcher manifest
// fetched over the network, as compact JSON with keys in byte order. Loading
// gives nothing, silently, when the file is missing, unreadable or not JSON.
// Saving replaces the file atomically when its bytes change (an equal file
// is left as it is); failures are ignored.
std::optional<base::json::Value> load_manifest_cache();
void save_manifest_cache(const base::json::Value& value);

}  // namespace install
