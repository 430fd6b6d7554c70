/*
 * Turns a parsed JSON document into a Manifest and prepares its file sources. Field tables tie
 * JSON keys to struct members, and read_manifest decodes through them, leaving the urls as
 * written. The later steps share one walk over the manifest's files: resolve_manifest_urls
 * completes relative urls, after which check_network_sources judges the result. In the other
 * order, a relative url would be judged before it had become a network address. manifest_folder
 * needs no decoded manifest, since it works from the address and the configuration folder alone.
 */
#include "launcher/src/install/manifest.h"

#include "base/result/result.h"
#include "launcher/src/install/sources.h"

namespace install {

namespace json = base::json;

namespace {

// An entry without `size` keeps the struct's 0; the other three keys must be present.
json::Table<ManifestFile> file_table() {
  return json::Table<ManifestFile>{
      .name = "ManifestFile",
      .fields = {json::required_field("path", &ManifestFile::path),
                 json::required_field("sha1", &ManifestFile::sha1),
                 json::field("size", &ManifestFile::size),
                 json::required_field("url", &ManifestFile::url)},
  };
}

// A key of the bundle object that belongs to its file.
template <class M>
json::Field<ContentBundle> bundle_file_field(std::string key, M ManifestFile::*member,
                                             bool required) {
  // The captured codec reads a value of the member's own type straight into `b.file`, which is how
  // flat keys such as "path" end up in the nested ManifestFile.
  json::Field<ContentBundle> f;
  f.key = std::move(key);
  f.required = required;
  f.read = [member, read = json::codec<M>().read](json::Reader& r, ContentBundle& b) {
    return read(r, b.file.*member);
  };
  return f;
}

json::Table<ContentBundle> bundle_table() {
  return json::Table<ContentBundle>{
      .name = "ContentBundle",
      .fields = {json::required_field("tier", &ContentBundle::tier),
                 bundle_file_field("path", &ManifestFile::path, true),
                 bundle_file_field("sha1", &ManifestFile::sha1, true),
                 bundle_file_field("size", &ManifestFile::size, false),
                 bundle_file_field("url", &ManifestFile::url, true)},
      // The tier and the file share one object, so only the object form
      // makes sense.
      .array_form = false,
  };
}

json::Codec<std::map<std::string, ManifestFile>> pack_map_codec() {
  auto inner = json::map_of(json::record(file_table()));
  json::Codec<std::map<std::string, ManifestFile>> c;
  c.read = [read = inner.read](json::Reader& r, std::map<std::string, ManifestFile>& out) {
    // Entries are collected in a list first, so a failed read leaves `out` as it was. If the list
    // holds a tier twice, the later entry wins.
    std::vector<std::pair<std::string, ManifestFile>> entries;
    if (!read(r, entries)) return false;
    out.clear();
    for (auto& [tier, file] : entries) out.insert_or_assign(std::move(tier), std::move(file));
    return true;
  };
  return c;
}

const json::Table<Manifest>& manifest_table() {
  using M = Manifest;
  // Built on the first call and kept for the rest of the program, so the returned reference stays
  // valid.
  static const json::Table<M> table{
      .name = "Manifest",
      .fields =
          {
              json::required_field("version", &M::version),
              json::required_field("minecraft", &M::minecraft),
              json::required_field("fabricLoader", &M::fabric_loader),
              json::field("java", &M::java),
              json::field("files", &M::files, json::list(json::record(file_table()))),
              json::field("resourcePacks", &M::resource_packs, pack_map_codec()),
              json::field("defaults", &M::defaults, json::list(json::record(file_table()))),
              json::field("vehicles", &M::vehicles, json::list(json::record(file_table()))),
              json::field("contentBundles", &M::content_bundles,
                          json::list(json::record(bundle_table()))),
          },
  };
  return table;
}

}  // namespace

base::Result<Manifest> read_manifest(const json::Value& value) {
  return json::json_result_text(json::decode_value(value, manifest_table()));
}

namespace {

// A template, so that one walk serves both the const and the mutable overload. A new group of
// files in Manifest has to be added here too, or its urls would be neither resolved nor checked.
// The order decides which bad source check_network_sources reports: files, then packs sorted by
// tier, defaults, vehicles and bundles.
template <class M, class F>
void visit_files(M& manifest, const F& visit) {
  for (auto& f : manifest.files) visit(f);
  for (auto& entry : manifest.resource_packs) visit(entry.second);
  for (auto& f : manifest.defaults) visit(f);
  for (auto& f : manifest.vehicles) visit(f);
  for (auto& b : manifest.content_bundles) visit(b.file);
}

}  // namespace

void for_each_manifest_file(Manifest& manifest, const std::function<void(ManifestFile&)>& visit) {
  visit_files(manifest, visit);
}

void for_each_manifest_file(const Manifest& manifest,
                            const std::function<void(const ManifestFile&)>& visit) {
  visit_files(manifest, visit);
}

void resolve_file_url(std::string_view base, ManifestFile& file) {
  std::string_view url = file.url;
  if (url.starts_with("http") || url.starts_with("file:")) return;
  while (url.starts_with("./")) url.remove_prefix(2);
  file.url = std::string(base) + std::string(url);
}

void resolve_manifest_urls(Manifest& manifest, std::string_view manifest_url) {
  if (!manifest_url.starts_with("http")) return;
  const std::size_t slash = manifest_url.rfind('/');
  const std::string_view base =
      slash == std::string_view::npos ? manifest_url : manifest_url.substr(0, slash + 1);
  for_each_manifest_file(manifest, [base](ManifestFile& f) { resolve_file_url(base, f); });
}

std::filesystem::path join_to_base(const std::filesystem::path& base,
                                   const std::filesystem::path& relative) {
  return base / relative;
}

std::filesystem::path manifest_folder(std::string_view manifest_url,
                                      const std::filesystem::path& config_dir) {
  if (manifest_url.starts_with("http")) return config_dir;
  std::string_view rest = manifest_url;
  if (rest.starts_with("file://")) rest.remove_prefix(7);
  const std::filesystem::path path(rest);
  const std::filesystem::path full = path.is_absolute() ? path : join_to_base(config_dir, path);
  // A bare root has no parent folder of its own.
  if (!full.has_relative_path()) return config_dir;
  return full.parent_path();
}

base::Result<void> check_network_sources(const Manifest& manifest) {
  base::Result<void> result;
  // The walk cannot stop early, so once a source is refused the test on `result` skips the
  // remaining files and keeps the first error.
  for_each_manifest_file(manifest, [&result](const ManifestFile& f) {
    if (result) result = check_network_source(f.url, "manifest");
  });
  return result;
}

}  // namespace install
