#pragma once

// The page files that travel inside the executable, Brotli-compressed, and
// how a page request is answered from them. No GUI here: the table and the
// answers are the same with or without a display.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace webshell {

struct AssetEntry {
  std::string_view key;  // "/index.html", "/assets/main-1a2b.js"
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;  // compressed bytes
};

// Entries sorted by key (byte order), keys unique. Identical files may share
// one data block.
struct AssetTable {
  std::span<const AssetEntry> entries;
};

// The file's bytes, decompressed into a fresh buffer on every call; nullopt
// when there is no entry with exactly this key or its data does not decode.
std::optional<std::vector<std::uint8_t>> lookup_asset(const AssetTable& table,
                                                      std::string_view key);

struct AssetResponse {
  int status = 200;
  std::string content_type;
  std::vector<std::uint8_t> body;
};

// Answers a page request for `path` (the URI's path, still percent-encoded):
// the file itself, else with ".html", else its "/index.html", else the main
// page "/index.html"; status 500 "text/plain" when even that is missing.
AssetResponse serve_asset(const AssetTable& table, std::string_view path);

// The key that `path` names: percent-decoded (bad UTF-8 replaced), one
// trailing "/" dropped, "/" and "\" as separators, empty parts dropped,
// "/index.html" for the empty path.
std::string asset_key_for_path(std::string_view path);

// Content type of a file: from its extension for ".svg"; otherwise from the
// content's signature, falling back to the extension.
std::string content_type_for(std::string_view key, std::span<const std::uint8_t> data);

// The policy our pages are served with: scripts, styles, fetches, images,
// fonts and frames only from the application's own origin.
inline constexpr std::string_view kPageContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data: blob:; font-src 'self' data:; media-src 'self' blob:; "
    "connect-src 'self'; frame-src 'none'; object-src 'none'; base-uri 'self'; "
    "form-action 'none'";

// The policy of pages that show pictures from other sites (news pictures,
// avatars, mod icons, textures): the one above with pictures also over https,
// and `fetch_origin` (scheme, host and port, e.g. the community website) added
// to the places the page may fetch from. An empty origin, or one with anything
// besides scheme, host and port, or with a character that could end a policy
// directive, adds no fetch place.
std::string page_content_security_policy(std::string_view fetch_origin);

}  // namespace webshell
