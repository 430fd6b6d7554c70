/*
 * Turns a page's URI path into a response from a sorted table of Brotli-compressed files.
 * serve_asset normalises the path with asset_key_for_path, tries up to four keys through
 * lookup_asset, and gives the key that hit and its decompressed bytes to content_type_for. A
 * missing and a damaged entry look the same here, so both move on to the next key. The content
 * security policy is built apart from this, from a constant and the caller's fetch origin.
 */
#include "webshell/core/assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>

#include "base/text/text.h"

namespace webshell {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A "%" without two hex digits after it is copied as it stands instead of failing the request, so
// "a%" and "%zz" come out unchanged. The result may be invalid UTF-8, which asset_key_for_path
// repairs.
std::string percent_decode(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '%' && i + 2 < in.size()) {
      int hi = hex_value(in[i + 1]), lo = hex_value(in[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(in[i]);
  }
  return out;
}

bool ends_with_ci(std::string_view s, std::string_view suffix) {
  if (s.size() < suffix.size()) return false;
  auto tail = s.substr(s.size() - suffix.size());
  return std::equal(tail.begin(), tail.end(), suffix.begin(), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) ==
           std::tolower(static_cast<unsigned char>(b));
  });
}

std::optional<std::string> type_from_extension(std::string_view key) {
  // Each extension includes its dot, so ".mjs" cannot hit ".js" and the order of the rows does not
  // matter.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 26> kTypes{{
      {".html", "text/html"},       {".htm", "text/html"},
      {".js", "text/javascript"},   {".mjs", "text/javascript"},
      {".css", "text/css"},         {".json", "application/json"},
      {".map", "application/json"}, {".svg", "image/svg+xml"},
      {".png", "image/png"},        {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},      {".gif", "image/gif"},
      {".webp", "image/webp"},      {".ico", "image/vnd.microsoft.icon"},
      {".ttf", "font/ttf"},         {".otf", "font/otf"},
      {".woff", "font/woff"},       {".woff2", "font/woff2"},
      {".txt", "text/plain"},       {".wasm", "application/wasm"},
      {".xml", "application/xml"},  {".mp3", "audio/mpeg"},
      {".ogg", "audio/ogg"},        {".wav", "audio/wav"},
      {".mp4", "video/mp4"},        {".webm", "video/webm"},
  }};
  for (const auto& [ext, type] : kTypes) {
    if (ends_with_ci(key, ext)) return std::string(type);
  }
  return std::nullopt;
}

bool starts_with(std::span<const std::uint8_t> d, std::size_t at, std::string_view sig) {
  return d.size() >= at + sig.size() && std::memcmp(d.data() + at, sig.data(), sig.size()) == 0;
}

// The sv suffix keeps zero bytes in the signature's length; as plain C strings the icon and
// "\0asm" patterns would be empty and match every file. RIFF is a shared container, so the bytes
// from 8 on tell WebP from WAVE.
std::optional<std::string> type_from_signature(std::span<const std::uint8_t> d) {
  using namespace std::string_view_literals;
  if (starts_with(d, 0, "\x89PNG\r\n\x1a\n"sv)) return "image/png";
  if (starts_with(d, 0, "\xFF\xD8\xFF"sv)) return "image/jpeg";
  if (starts_with(d, 0, "GIF87a"sv) || starts_with(d, 0, "GIF89a"sv)) return "image/gif";
  if (starts_with(d, 0, "RIFF"sv) && starts_with(d, 8, "WEBP"sv)) return "image/webp";
  if (starts_with(d, 0, "RIFF"sv) && starts_with(d, 8, "WAVE"sv)) return "audio/wav";
  if (starts_with(d, 0, "\x00\x00\x01\x00"sv)) return "image/vnd.microsoft.icon";
  if (starts_with(d, 0, "\x00\x01\x00\x00\x00"sv)) return "font/ttf";
  if (starts_with(d, 0, "OTTO"sv)) return "font/otf";
  if (starts_with(d, 0, "wOFF"sv)) return "font/woff";
  if (starts_with(d, 0, "wOF2"sv)) return "font/woff2";
  if (starts_with(d, 0, "%PDF"sv)) return "application/pdf";
  if (starts_with(d, 0, "\0asm"sv)) return "application/wasm";
  if (starts_with(d, 0, "PK\x03\x04"sv)) return "application/zip";
  if (starts_with(d, 0, "\x1F\x8B"sv)) return "application/gzip";
  if (starts_with(d, 0, "OggS"sv)) return "audio/ogg";
  if (starts_with(d, 0, "ID3"sv)) return "audio/mpeg";
  if (starts_with(d, 4, "ftyp"sv)) return "video/mp4";
  if (starts_with(d, 0, "\x1A\x45\xDF\xA3"sv)) return "video/webm";
  return std::nullopt;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> lookup_asset(const AssetTable& table,
                                                      std::string_view key) {
  // The binary search relies on keys sorted in byte order; in an unsorted table it can miss a key
  // that is there. It yields the first key not below the wanted one, hence the equality test.
  auto it = std::lower_bound(table.entries.begin(), table.entries.end(), key,
                             [](const AssetEntry& e, std::string_view k) { return e.key < k; });
  if (it == table.entries.end() || it->key != key) return std::nullopt;

  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!state) return std::nullopt;
  std::vector<std::uint8_t> out;
  std::array<std::uint8_t, 4096> buffer{};
  const std::uint8_t* next_in = it->data;
  std::size_t avail_in = it->size;
  BrotliDecoderResult result;
  // The decoder advances next_in and avail_in itself, so input carries over between rounds while
  // output restarts at the front of the buffer. next_out then marks the end of this round's bytes;
  // a 10,000-byte file needs at least three rounds.
  do {
    std::uint8_t* next_out = buffer.data();
    std::size_t avail_out = buffer.size();
    result =
        BrotliDecoderDecompressStream(state, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    out.insert(out.end(), buffer.data(), next_out);
  } while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
  BrotliDecoderDestroyInstance(state);
  // A stream that wants more input than the block holds is damaged.
  if (result != BROTLI_DECODER_RESULT_SUCCESS) return std::nullopt;
  return out;
}

std::string asset_key_for_path(std::string_view raw) {
  std::string_view path = raw;
  if (!path.empty() && path.back() == '/') path.remove_suffix(1);
  // Decoding comes before splitting, so "%2F" separates parts too: "/a%2Fb" becomes "/a/b". A ".."
  // is not resolved but stays an ordinary part.
  std::string decoded = base::utf8_lossy(percent_decode(path));
  std::string_view rest = decoded;
  if (rest.empty())
    rest = "index.html";
  else if (rest.front() == '/')
    rest.remove_prefix(1);

  std::string key;
  std::size_t start = 0;
  // For "a//b" (size 4), "a" is taken at 0, the empty part at 2 is skipped, "b" is taken at 3, and
  // start becomes 5, which ends the loop.
  while (start <= rest.size()) {
    std::size_t end = rest.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = rest.size();
    if (end > start) {
      key += '/';
      key.append(rest.substr(start, end - start));
    }
    start = end + 1;
  }
  // Reached when nothing but separators was left, as with "//".
  if (key.empty()) key = "/";
  return key;
}

AssetResponse serve_asset(const AssetTable& table, std::string_view path) {
  std::string key = asset_key_for_path(path);
  // For "/docs" this tries "/docs", "/docs.html", "/docs/index.html" and then the main page, so a
  // route without a file of its own still gets status 200.
  for (const std::string& candidate :
       {key, key + ".html", key + "/index.html", std::string("/index.html")}) {
    if (auto data = lookup_asset(table, candidate)) {
      AssetResponse r;
      r.content_type = content_type_for(candidate, *data);
      r.body = std::move(*data);
      return r;
    }
  }
  AssetResponse r;
  r.status = 500;
  r.content_type = "text/plain";
  return r;
}

std::string content_type_for(std::string_view key, std::span<const std::uint8_t> data) {
  if (ends_with_ci(key, ".svg")) return "image/svg+xml";
  if (auto sniffed = type_from_signature(data)) return *sniffed;
  return type_from_extension(key).value_or("application/octet-stream");
}

std::string page_content_security_policy(std::string_view fetch_origin) {
  std::string policy(kPageContentSecurityPolicy);
  const std::string_view pictures = "img-src 'self' data: blob:";
  // The insertion point is computed from where the literal is found, so it must occur word for
  // word in kPageContentSecurityPolicy. The same goes for the connect-src text below.
  policy.insert(policy.find(pictures) + pictures.size(), " https:");
  auto scheme_end = fetch_origin.find("://");
  if (scheme_end == std::string_view::npos) return policy;
  std::string_view scheme = fetch_origin.substr(0, scheme_end);
  std::string_view host = fetch_origin.substr(scheme_end + 3);
  if (scheme != "https" && scheme != "http") return policy;
  if (host.empty()) return policy;
  // Lets through what a host name, a port or a bracketed IPv6 address needs. A space or ";" would
  // start another source or directive, and "/" would bring in a path.
  for (char c : host) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '.' || c == '-' || c == ':' || c == '[' || c == ']';
    if (!ok) return policy;
  }
  const std::string_view directive = "connect-src 'self'";
  auto at = policy.find(directive);
  policy.insert(at + directive.size(), " " + std::string(fetch_origin));
  return policy;
}

}  // namespace webshell
