#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/json.h"
#include "base/result/result.h"

// The server's launcher manifest: what a player's game folder must hold.
namespace install {

// One file of the manifest.
struct ManifestFile {
  std::string path;  // relative to the game folder; "/" or "\" separate folders
  std::string sha1;  // hexadecimal, compared ignoring case
  std::uint64_t size = 0;
  std::string url;  // http(s) address, "file://" address or path
  bool operator==(const ManifestFile&) const = default;
};

// A content file for one quality tier ("laag", "normaal", "hoog"). In JSON the
// tier sits in the same object as the file's own keys.
struct ContentBundle {
  std::string tier;
  ManifestFile file;
  bool operator==(const ContentBundle&) const = default;
};

struct Manifest {
  std::string version;
  std::string minecraft;
  std::string fabric_loader;
  std::uint32_t java = 0;  // least Java major; 0 asks nothing beyond the game's own
  std::vector<ManifestFile> files;
  std::map<std::string, ManifestFile> resource_packs;  // tier -> pack
  std::vector<ManifestFile> defaults;
  std::vector<ManifestFile> vehicles;
  std::vector<ContentBundle> content_bundles;
  bool operator==(const Manifest&) const = default;
};

// Reads a parsed manifest. Keys the records do not know are ignored at every
// level; a present optional key must have its type (null included); `java`
// and `size` take whole non-negative numbers only. Error: the JSON reader's
// description of the fault.
base::Result<Manifest> read_manifest(const base::json::Value& value);

// Every file of the manifest: `files`, `defaults`, `vehicles`, the values of
// `resourcePacks` and the file of every content bundle.
void for_each_manifest_file(Manifest& manifest, const std::function<void(ManifestFile&)>& visit);
void for_each_manifest_file(const Manifest& manifest,
                            const std::function<void(const ManifestFile&)>& visit);

// For a manifest fetched from an address that starts with "http": every
// relative `url` becomes the manifest address's folder (up to and including
// its last "/") followed by the url without its leading "./" parts. Urls that
// start with "http" or "file:" stay. Other manifest addresses change nothing.
void resolve_manifest_urls(Manifest& manifest, std::string_view manifest_url);
// The rule for one file against a base ending in "/".
void resolve_file_url(std::string_view base, ManifestFile& file);

// `base` with `relative` appended; an absolute `relative` replaces `base`.
std::filesystem::path join_to_base(const std::filesystem::path& base,
                                   const std::filesystem::path& relative);

// The folder that relative sources of a manifest on disk are read against:
// the configuration folder for an "http" address; otherwise the parent of the
// manifest's path (without "file://", joined to the configuration folder
// when relative), or the configuration folder when that path has no parent.
std::filesystem::path manifest_folder(std::string_view manifest_url,
                                      const std::filesystem::path& config_dir);

// A manifest that came over the network may only name network sources: a
// "file:" address or a path would let a web server read files off the
// player's computer. Error: "Onveilige bron in manifest geweigerd: {url}".
base::Result<void> check_network_sources(const Manifest& manifest);

}  // namespace install
