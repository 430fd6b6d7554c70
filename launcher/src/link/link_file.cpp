/*
 * Reads and rewrites the link record on disk and finds the link token, which belongs in the
 * credential store but may still sit in the file. load_link_token_checked asks the store first,
 * falls back on the record from load_link_file, and after a move uses save_link_file to write the
 * record back without its token. Each save builds the whole file anew, so members outside Stored
 * are lost.
 */
#include "launcher/src/link/link_file.h"

#include "base/result/result.h"
#include "base/text/text.h"
#include "launcher/src/auth/credential_store.h"
#include "launcher/src/paths/paths.h"

namespace weblink {
namespace json = base::json;
namespace {

json::Table<Stored> stored_table() {
  json::Table<Stored> t;
  t.name = "Stored";
  // With this off, a JSON array such as ["u","N","t"] is refused instead of being read as the
  // three fields.
  t.array_form = false;
  t.fields = {
      json::field("uuid", &Stored::uuid),
      json::field("name", &Stored::name),
      json::field("token", &Stored::token),
  };
  return t;
}

std::filesystem::path link_file_path() { return paths::app_data_dir() / kLinkFile; }

}  // namespace

Stored load_link_file() {
  auto bytes = base::read_file(link_file_path(), base::kRecordFileLimit);
  if (!bytes || !base::is_valid_utf8(*bytes)) return {};
  // One member of the wrong type spoils the whole record: {"uuid":5,"name":"N"} gives no name
  // either.
  auto record = json::decode(*bytes, stored_table());
  if (!record) return {};
  return std::move(*record);
}

base::Result<void> save_link_file(const auth::SecretStore& secrets, const Stored& record) {
  json::Value out = json::Value::object();
  out["uuid"] = record.uuid ? json::Value(*record.uuid) : json::Value(nullptr);
  out["name"] = record.name ? json::Value(*record.name) : json::Value(nullptr);
  // A token in the file is only kept while it is the sole copy.
  if (record.token && !auth::read_secret_entry(secrets, kLinkTokenEntry))
    out["token"] = *record.token;
  return base::write_file_atomic(link_file_path(), json::write(out, json::Layout::pretty),
                                 base::FileAccess::owner_only);
}

base::Result<std::optional<std::string>> load_link_token_checked(const auth::SecretStore& secrets) {
  TM_ASSIGN_OR_RETURN(auto stored, auth::read_secret_entry_checked(secrets, kLinkTokenEntry));
  if (stored) return stored;

  Stored record = load_link_file();
  if (!record.token) return std::nullopt;
  const std::string token = *record.token;

  auto entry = auth::credential_entry(secrets, kLinkTokenEntry);
  if (!entry) return std::nullopt;
  auto written = entry->set(token);
  // A failed write passes its error on into read_back, so the single check below covers both the
  // write and the read.
  base::Result<std::string, platform::SecretError> read_back =
      written ? entry->get() : std::unexpected(written.error());
  if (!read_back && read_back.error().fault == platform::SecretFault::no_access) {
    // The store may work again next time; the file keeps the only copy.
    return std::unexpected(auth::secret_error(read_back.error()));
  }
  // Comparing the value catches a store that reports success but returns something else.
  const bool moved = read_back && *read_back == token;
  // The token leaves the file: it is in the store now, or the store will
  // never take it and the player has to link again.
  (void)save_link_file(secrets, Stored{record.uuid, record.name, std::nullopt});
  if (!moved) return std::nullopt;
  return std::optional<std::string>(token);
}

std::optional<std::string> load_link_token(const auth::SecretStore& secrets) {
  return load_link_token_checked(secrets).value_or(std::nullopt);
}

base::Result<void> unlink_locally(const auth::SecretStore& secrets) {
  // The result is ignored so that the file is cleared even when the entry can't be removed.
  if (auto entry = auth::credential_entry(secrets, kLinkTokenEntry)) (void)entry->remove();
  return save_link_file(secrets, Stored{});
}

auth::LinkInfo link_info(const Stored& record) { return auth::LinkInfo{record.uuid, record.name}; }

json::Value link_reply(const auth::LinkInfo& info) { return auth::link_info_to_json(info); }

}  // namespace weblink
