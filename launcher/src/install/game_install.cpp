/*
 * Installs one game version: gets its version record and loader profile, turns them into download
 * items, and fetches the code first and the assets after it. install_game_files sets that order.
 * plan_game_files is where both documents become items; the fetching functions also run it, with
 * the other document empty, before they store a fresh copy. A Plan carries the items and the
 * library keys from the Fabric pass to the game pass. Assets need a second round, because their
 * list is itself a download: read_asset_index reads it and plan_assets leaves out objects already
 * on disk.
 */
#include "launcher/src/install/game_install.h"

#include <sys/stat.h>

#include <algorithm>
#include <deque>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "base/crypto/crypto.h"
#include "base/files/dir_fd.h"
#include "base/files/safe_path.h"
#include "base/http/web_address.h"
#include "base/result/result.h"
#include "base/text/text.h"
#include "launcher/src/endpoints/endpoints.h"
#include "launcher/src/install/downloads.h"
#include "launcher/src/install/fabric.h"
#include "launcher/src/install/sources.h"
#include "launcher/src/versions/rules.h"
#include "launcher/src/versions/startable.h"

namespace install {
namespace {

namespace fs = std::filesystem;
namespace json = base::json;
using json::Value;

// A member of another type counts as absent, so callers have one null case to handle.
const Value* object_member(const Value& object, const char* key) {
  const Value* v = json::member(object, key);
  return v && v->is_object() ? v : nullptr;
}

// Negative, fractional and non-number values give nothing. Unsigned is asked first, so a number
// above the int64 range is not read through int64.
std::optional<std::uint64_t> non_negative_integer(const Value* v) {
  if (!v) return std::nullopt;
  if (v->is_number_unsigned()) return v->get<std::uint64_t>();
  if (v->is_number_integer() && v->get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(v->get<std::int64_t>());
  return std::nullopt;
}

// The size a document states for one of its files.
std::optional<std::uint64_t> stated_size(const Value& file) {
  return non_negative_integer(json::member(file, "size"));
}

constexpr std::string_view kRecordDocument = "versie-informatie";
constexpr std::string_view kProfileDocument = "Fabric-profiel";

// The version record: a copy on disk that parses, else fetched through the
// version manifest, checked against the manifest's hash and stored.
base::Result<Value> version_record(const http::Client& client, const endpoints::Endpoints& ep,
                                   const paths::GameDir& folders, const std::string& minecraft) {
  // `minecraft` becomes a folder and a file name here, so it must have passed check_version_id;
  // install_game_files sees to that before it calls.
  const base::PathBelow file = folders.below("versions") / minecraft / (minecraft + ".json");
  if (auto bytes = base::read_file(file, kMaxDocumentBytes)) {
    if (auto value = base::json::parse(*bytes)) return std::move(*value);
  }

  TM_ASSIGN_OR_RETURN(auto manifest,
                      fetch_json_source(client, ep.mojang_version_manifest, folders.root()));
  const Value* entry = nullptr;
  if (const Value* versions = json::member(manifest, "versions");
      versions && versions->is_array()) {
    // The first entry with the id wins. `entry` points into `manifest`, which has to stay alive
    // and unchanged until the address and hash are read below.
    for (const auto& v : *versions) {
      if (auto id = json::text_member(v, "id"); id && *id == minecraft) {
        entry = &v;
        break;
      }
    }
  }
  if (!entry)
    return base::fail(base::Error(base::ErrorKind::not_found,
                                  "Minecraft " + minecraft + " bestaat niet bij Mojang")
                          .from(base::Service::game_files));
  auto url = json::text_member(*entry, "url");
  if (!url) return base::fail(game_files_fault("geen url"));
  if (auto ok = check_network_source(*url, kRecordDocument); !ok) return base::fail(ok);

  TM_ASSIGN_OR_RETURN(auto bytes, fetch_source_bytes(client, *url, folders.root()));
  // Exact comparison: the manifest writes lower-case hex.
  if (auto sha1 = json::text_member(*entry, "sha1"); sha1 && !sha1->empty()) {
    // Compared before the bytes are parsed or written, so a reply with the wrong hash never
    // replaces the copy on disk.
    if (crypto::sha1_hex(bytes) != *sha1)
      return base::fail(game_files_fault("SHA1 van version-json klopt niet"));
  }
  // A record whose plan is refused (a local source, a path out of the game
  // folder) is not stored, so the next start asks again.
  auto parsed = base::json::parse(bytes);
  if (parsed) {
    // Only a refusal matters here; the plan itself is dropped. The empty profile has no libraries,
    // so the empty Maven address is never used.
    auto planned = plan_game_files(*parsed, Value::object(), {}, folders, minecraft);
    if (!planned) return base::fail(planned);
  }

  if (auto written =
          base::write_file_atomic(file, bytes, base::FileAccess::usual, base::MakeFolders::yes);
      !written)
    return base::fail(written);
  // Bytes that do not parse have been written by now, yet the next start still fetches, because a
  // copy has to parse to be used.
  if (!parsed) return base::fail(unreadable_document(*url, parsed.error().text()));
  return std::move(*parsed);
}

// A source named by a network document: an http(s) address, or nothing.
base::Result<void> check_named_source(std::string_view url, std::string_view document) {
  // A document may leave an address out; callers pass that on as "", and the item stays in the
  // plan.
  if (url.empty()) return {};
  return check_network_source(url, document);
}

// One Plan serves both library passes, so `keys` spans Fabric and the game. The order of `items`
// matters: install_game_files builds the class path from it.
struct Plan {
  std::vector<DownloadItem> items;
  std::unordered_set<std::string> keys;

  base::Result<void> add_code(std::string url, base::PathBelow dest,
                              std::optional<std::string> sha1, std::optional<std::uint64_t> size,
                              std::string_view document) {
    // Both checks come before the push, and a refusal ends the whole plan instead of dropping one
    // file.
    if (auto ok = check_named_source(url, document); !ok) return ok;
    if (auto ok = check_unhashed_source(url, sha1); !ok) return ok;
    items.push_back({std::move(url), std::move(dest), std::move(sha1), size});
    return {};
  }
};

// Has to run before plan_game_libraries: the first holder of a key wins, whatever its version.
// With "g:a:2.0" here and "g:a:1.0" in the record, both have the key "g:a" and only 2.0 is
// planned. A profile without a library list adds nothing, which is what the empty stand-alone
// object relies on.
base::Result<void> plan_fabric_libraries(Plan& plan, const Value& profile, std::string_view maven,
                                         const paths::GameDir& folders) {
  const Value* libraries = json::member(profile, "libraries");
  if (!libraries || !libraries->is_array()) return {};
  for (const auto& lib : *libraries) {
    auto name = json::text_member(lib, "name");
    if (!name) continue;
    if (!plan.keys.insert(library_key(*name)).second) continue;
    TM_ASSIGN_OR_RETURN(auto relative, maven_path(*name));
    // The library's own repository goes before the general one. Trailing slashes are cut because
    // one is added when joining: "x//" and "g/a/1/a-1.jar" give "x/g/a/1/a-1.jar".
    std::string base = json::text_member(lib, "url").value_or(std::string(maven));
    while (!base.empty() && base.back() == '/') base.pop_back();
    if (auto ok = plan.add_code(base + "/" + relative.text(), folders.below("libraries") / relative,
                                json::text_member(lib, "sha1"), stated_size(lib), kProfileDocument);
        !ok)
      return ok;
  }
  return {};
}

base::Result<void> plan_game_libraries(Plan& plan, const Value& record,
                                       const paths::GameDir& folders) {
  const Value* libraries = json::member(record, "libraries");
  if (!libraries || !libraries->is_array()) return {};
  for (const auto& lib : *libraries) {
    // Libraries ruled out here, or skipped below for want of an artifact, leave no key behind, so
    // a later entry with the same group and artifact can still be planned.
    if (lib.is_object() && !versions::rules_allow(json::member(lib, "rules"))) continue;
    auto name = json::text_member(lib, "name");
    const Value* downloads = object_member(lib, "downloads");
    const Value* artifact = downloads ? object_member(*downloads, "artifact") : nullptr;
    // Records that carry only native classifiers have no artifact: nothing to
    // put on the class path.
    if (!name || !artifact) continue;
    if (!plan.keys.insert(library_key(*name)).second) continue;
    // The place on disk comes from the record's own path, not from the Maven name as for Fabric;
    // the name serves only for the key.
    TM_ASSIGN_OR_RETURN(auto relative,
                        document_path(json::text_member(*artifact, "path").value_or("")));
    if (auto ok = plan.add_code(
            json::text_member(*artifact, "url").value_or(""), folders.below("libraries") / relative,
            json::text_member(*artifact, "sha1"), stated_size(*artifact), kRecordDocument);
        !ok)
      return ok;
  }
  return {};
}

// Whether `key` was seen in the object being read; a second one is the
// fault a whole parse gives.
bool repeated_key(json::Reader& reader, std::vector<std::string>& seen, const std::string& key) {
  // Returns true once the fault is recorded: fail() gives false, as its use in read_asset_index
  // shows, and is negated. `seen` must be new for each object, since the same key in two objects
  // is no repeat. The search is linear, which suits objects with few keys; the asset names go into
  // a hash set instead.
  if (std::ranges::find(seen, key) != seen.end())
    return !reader.fail("duplicate field `" + key + "`");
  seen.push_back(key);
  return false;
}

bool read_asset_entry(json::Reader& reader, AssetEntry& entry) {
  // A value that is not an object is only checked. Its entry keeps a name without a hash, and
  // plan_assets skips it.
  if (reader.peek() != json::Reader::Kind::object) return reader.check_value();
  if (!reader.begin_object("a map")) return false;
  std::vector<std::string> seen;
  std::optional<std::string> key;
  while (reader.next_key(key) && key) {
    if (repeated_key(reader, seen, *key)) return false;
    // The kind is looked at before reading, so a member of another type falls to the last branch
    // and leaves its field unset: "size": "12" passes, but gives no size.
    if (*key == "hash" && reader.peek() == json::Reader::Kind::string) {
      if (!reader.read_string(entry.hash.emplace())) return false;
    } else if (*key == "size" && reader.peek() == json::Reader::Kind::number) {
      Value size;
      if (!reader.read_value(size)) return false;
      entry.size = non_negative_integer(&size);
    } else if (!reader.check_value()) {
      return false;
    }
  }
  return reader.end_object();
}

}  // namespace

// Reads the index in one pass without a Value tree for the whole text. Only the members of a
// top-level "objects" object become entries, in the order of the text; everything else is just
// checked. No such object means an empty result, not an error.
json::Result<std::deque<AssetEntry>> read_asset_index(std::string_view text) {
  json::Reader reader(text);
  std::deque<AssetEntry> entries;  // stays in place, so `names` may point into it
  std::unordered_set<std::string_view> names;
  auto read_objects = [&] {
    if (!reader.begin_object("a map")) return false;
    std::optional<std::string> key;
    while (reader.next_key(key) && key) {
      AssetEntry& entry = entries.emplace_back();
      entry.name = std::move(*key);
      // The view must be of entry.name, where the text has come to rest, and not of `key`, which
      // was just moved from. In a vector, growth could move short names and leave the earlier
      // views dangling.
      if (!names.insert(entry.name).second)
        return reader.fail("duplicate field `" + entry.name + "`");
      if (!read_asset_entry(reader, entry)) return false;
    }
    return reader.end_object();
  };
  bool ok = true;
  if (reader.peek() == json::Reader::Kind::object) {
    ok = reader.begin_object("a map");
    std::vector<std::string> seen;
    std::optional<std::string> key;
    while (ok && reader.next_key(key) && key) {
      // The loop ends here with `ok` still true, so the outcome rests on the reader keeping its
      // fault through end_object() and finish().
      if (repeated_key(reader, seen, *key)) break;
      ok = *key == "objects" && reader.peek() == json::Reader::Kind::object ? read_objects()
                                                                            : reader.check_value();
    }
    ok = ok && reader.end_object();
  } else {
    ok = reader.check_value();
  }
  // A fault at any point drops the entries read so far, so a caller never gets part of an index.
  if (!ok || !reader.finish()) return std::unexpected(*reader.error());
  return entries;
}

namespace {

// Asset objects to fetch: each distinct hash once, names in byte order, and an
// object that exists with the index's length counts as present unhashed.
base::Result<std::vector<DownloadItem>> plan_assets(const std::deque<AssetEntry>& entries,
                                                    const std::string& store,
                                                    const paths::GameDir& folders) {
  // Pointers are sorted because the entries are const and belong to the caller. The order also
  // decides which name stands for a hash that several share: the first one, with its size.
  std::vector<const AssetEntry*> members;
  members.reserve(entries.size());
  for (const auto& entry : entries) members.push_back(&entry);
  std::ranges::sort(members, {}, &AssetEntry::name);

  const base::PathBelow objects_folder = folders.below("assets/objects");
  // Every object is looked up below this one folder, without walking the
  // game folder's path again for each; no folder yet (or none that is a real
  // folder) means nothing is there.
  auto opened = base::open_folder(objects_folder);
  const base::UniqueFd objects = opened ? std::move(*opened) : base::UniqueFd();
  // Whether the folder of each two-digit prefix is a real one, looked at
  // once: an object is never looked for through a link.
  std::unordered_map<std::string, bool> real_prefix;
  const auto is_real_prefix = [&](const std::string& prefix) {
    // Inserts false and looks up in one step, so each prefix costs at most one status call.
    // Without an opened folder the answer stays false and every object is planned.
    auto [it, fresh] = real_prefix.try_emplace(prefix, false);
    if (fresh && objects.valid()) {
      const auto status = base::entry_status(objects.get(), prefix);
      it->second = status && S_ISDIR(status->st_mode);
    }
    return it->second;
  };
  // Holds views of the hashes inside `entries`, which outlives this function's locals. Two names
  // with the same hash lead to one download.
  std::unordered_set<std::string_view> taken;
  std::vector<DownloadItem> items;
  for (const AssetEntry* entry : members) {
    if (!entry->hash) continue;
    const std::string& hash = *entry->hash;
    // Comes before the hash is used in a path or an address.
    if (auto ok = check_asset_hash(hash); !ok) return base::fail(ok);
    if (!taken.insert(hash).second) continue;
    // Objects are spread over folders by their first two digits: "ab12..." lies at "ab/ab12...",
    // in the store as on disk.
    const std::string prefix = hash.substr(0, 2);
    const std::string relative = prefix + "/" + hash;
    struct stat st {};
    // The prefix test goes first, so nothing is looked up through an unopened folder or a linked
    // prefix. An entry without a size is compared as 0, so an existing object with content is
    // planned again.
    if (is_real_prefix(prefix) && ::fstatat(objects.get(), relative.c_str(), &st, 0) == 0 &&
        S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) == entry->size.value_or(0))
      continue;
    items.push_back({store + "/" + relative, objects_folder / prefix / hash, hash, entry->size});
  }
  return items;
}

}  // namespace

// A missing, negative or fractional majorVersion gives the fallback of 25.
std::uint32_t version_java_major(const Value& version_json) {
  const Value* java = object_member(version_json, "javaVersion");
  const Value* major = java ? json::member(*java, "majorVersion") : nullptr;
  if (auto value = non_negative_integer(major)) return static_cast<std::uint32_t>(*value);
  return 25;
}

base::Result<void> check_unhashed_source(std::string_view url,
                                         const std::optional<std::string>& sha1) {
  // An empty hash counts as none. With a hash, the scheme does not matter here.
  if (sha1 && !sha1->empty()) return {};
  // Schemes are case-insensitive: "HTTP://" is plain http too.
  if (url.size() < 7 || !base::equals_ignore_ascii_case(url.substr(0, 7), "http://")) return {};
  if (http::is_secure_address(url)) return {};
  return base::fail(game_files_fault(
      "Download zonder hash via onbeveiligde verbinding geweigerd: " + std::string(url)));
}

// Takes exactly 40 hex digits in either case, the text length of a SHA-1. That also keeps "/" and
// "." out of the object paths that plan_assets builds.
base::Result<void> check_asset_hash(std::string_view hash) {
  bool ok = hash.size() == 40;
  for (char c : hash)
    ok = ok && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'));
  if (!ok)
    return base::fail(game_files_fault("Ongeldige asset-hash geweigerd: " + std::string(hash)));
  return {};
}

// Either document may be an empty object. The plan then still holds a client jar item with an
// empty address and an asset index named after `minecraft`, which is how the fetching functions
// check one document alone.
base::Result<GameFilesPlan> plan_game_files(const Value& version_json, const Value& fabric_profile,
                                            std::string_view fabric_maven,
                                            const paths::GameDir& folders,
                                            std::string_view minecraft) {
  Plan plan;
  if (auto ok = plan_fabric_libraries(plan, fabric_profile, fabric_maven, folders); !ok)
    return base::fail(ok);
  if (auto ok = plan_game_libraries(plan, version_json, folders); !ok) return base::fail(ok);
  // Stands in for absent members, so that they read as empty. `jar` and `index` may refer to it,
  // so it has to live as long as they do.
  const Value none = Value::object();
  const Value* downloads = object_member(version_json, "downloads");
  const Value* client_jar = downloads ? object_member(*downloads, "client") : nullptr;
  const Value& jar = client_jar ? *client_jar : none;
  const std::string id(minecraft);
  // Added last and without a key: the client jar follows all libraries on the class path and
  // cannot be dropped as a duplicate.
  if (auto ok = plan.add_code(json::text_member(jar, "url").value_or(""),
                              folders.below("versions") / id / (id + ".jar"),
                              json::text_member(jar, "sha1"), stated_size(jar), kRecordDocument);
      !ok)
    return base::fail(ok);

  const Value* asset_index = object_member(version_json, "assetIndex");
  const Value& index = asset_index ? *asset_index : none;
  GameFilesPlan out;
  out.code = std::move(plan.items);
  out.asset_index_id = json::text_member(index, "id").value_or(id);
  // The id comes from the record and becomes a file name: "17" gives assets/indexes/17.json. It
  // may differ from the game version, which is only the fallback.
  if (auto ok = check_version_id(out.asset_index_id); !ok) return base::fail(ok);
  out.asset_index = {json::text_member(index, "url").value_or(""),
                     folders.below("assets/indexes") / (out.asset_index_id + ".json"),
                     json::text_member(index, "sha1"), stated_size(index)};
  if (auto ok = check_named_source(out.asset_index.url, kRecordDocument); !ok)
    return base::fail(ok);
  return out;
}

base::Result<InstalledVersion> install_game_files(
    const http::Client& client, const endpoints::Endpoints& ep, const paths::GameDir& folders,
    std::string_view minecraft_id, std::string_view fabric_loader, const InstallOptions& options,
    const async::JobContext& job) {
  // Asked between the steps, so a stop takes effect before the next one begins; the downloads get
  // `job` themselves.
  const auto stopped = [&job] { return job.stop_requested(); };
  const auto stopped_text = [] {
    return base::fail(base::ErrorKind::stopped, std::string(async::kStoppedText));
  };
  job.report(events::stage_name(events::Stage::meta), "Versie-informatie ophalen", 0, 1);
  // Has to come before anything builds a path from the id.
  if (auto ok = check_version_id(minecraft_id); !ok) return base::fail(ok);
  const std::string minecraft(minecraft_id);
  const fs::path& game = folders.root();

  TM_ASSIGN_OR_RETURN(auto record, version_record(client, ep, folders, minecraft));
  // Comes before the profile and all downloads, so a version that is refused here costs no more
  // than its record.
  TM_RETURN_IF_ERROR(versions::check_startable(record, minecraft));
  if (stopped()) return stopped_text();
  TM_ASSIGN_OR_RETURN(auto profile,
                      fetch_fabric_profile(client, ep, folders, minecraft, fabric_loader));
  if (stopped()) return stopped_text();

  // The copies on disk are checked as a fresh fetch is: they came from the
  // network too.
  TM_ASSIGN_OR_RETURN(auto plan,
                      plan_game_files(record, profile, ep.fabric_maven, folders, minecraft));
  std::vector<fs::path> classpath;
  classpath.reserve(plan.code.size());
  // Copied out now because plan.code is moved into the download next. Assets are not in plan.code
  // and so stay off the class path.
  for (const auto& item : plan.code) classpath.push_back(item.dest.path());
  if (auto ok = download_items(std::move(plan.code), client, game, options, job,
                               StageLabel{events::Stage::libraries, "Minecraft en Fabric"});
      !ok)
    return base::fail(ok);

  // The index's text and members live only while the objects are planned.
  const auto plan_asset_files = [&]() -> base::Result<std::vector<DownloadItem>> {
    TM_ASSIGN_OR_RETURN(auto index_bytes, download_item_bytes(plan.asset_index, client, game,
                                                              options, kMaxDocumentBytes, job));
    auto index = read_asset_index(index_bytes);
    // An index without an address was read from its place in the game folder.
    const DownloadItem& from = plan.asset_index;
    if (!index)
      return base::fail(unreadable_document(from.url.empty() ? from.dest.path().string() : from.url,
                                            index.error().text()));
    // The items own copies of their text, so they remain valid after the index and its entries are
    // gone.
    return plan_assets(*index, ep.mojang_assets, folders);
  };
  TM_ASSIGN_OR_RETURN(auto assets, plan_asset_files());
  if (stopped()) return stopped_text();
  if (auto ok = download_items(std::move(assets), client, game, options, job,
                               StageLabel{events::Stage::assets, "Geluiden en textures"});
      !ok)
    return base::fail(ok);

  InstalledVersion result;
  result.classpath = std::move(classpath);
  result.asset_index_id = std::move(plan.asset_index_id);
  // Read before the next line moves the record away.
  result.java_major = version_java_major(record);
  result.version_json = std::move(record);
  result.fabric_profile = std::move(profile);
  return result;
}

}  // namespace install
