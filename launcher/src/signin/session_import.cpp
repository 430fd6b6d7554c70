/*
 * Takes over a session that arrives as JSON text on a stream and makes it the signed-in account.
 * run_session_import drives it: read_import_input limits and checks the raw text,
 * import_client_session decodes it through parse_client_import, checks the fields and stores them,
 * and the outcome is logged. The field checks come before the first write, so a record they refuse
 * leaves the stores as they were.
 */
#include "launcher/src/signin/session_import.h"

#include "base/json/json.h"
#include "base/result/result.h"
#include "base/text/text.h"
#include "launcher/src/accounts/azure_accounts.h"
#include "launcher/src/auth/session.h"
#include "launcher/src/logs/logs.h"
#include "launcher/src/signin/ms/service_call.h"

namespace signin {
namespace json = base::json;
namespace {

// A refresh token may be absent or null. The xuid may be absent too, but null is refused, because
// its field is a plain string.
json::Table<ClientImport> client_import_table() {
  json::Table<ClientImport> t;
  t.name = "ClientImport";
  t.array_form = false;
  t.fields = {
      json::required_field("uuid", &ClientImport::uuid),
      json::field("refreshToken", &ClientImport::refresh_token),
      json::required_field("accessToken", &ClientImport::access_token),
      json::required_field("expiresAt", &ClientImport::expires_at),
      json::required_field("name", &ClientImport::name),
      json::field("xuid", &ClientImport::xuid),
  };
  return t;
}

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The profile id in its stored form: no dashes, lower case, 32 hex digits.
std::optional<std::string> clean_uuid(std::string_view uuid) {
  std::string without_dashes;
  // Dashes are dropped wherever they stand; only the remaining digits count. The usual
  // 36-character form with four dashes comes out at 32.
  for (char c : uuid) {
    if (c != '-') without_dashes += c;
  }
  std::string cleaned = base::to_lower(without_dashes);
  if (cleaned.size() != 32) return std::nullopt;
  for (char c : cleaned) {
    if (!is_hex_digit(c)) return std::nullopt;
  }
  return cleaned;
}

}  // namespace

std::string read_import_input(std::istream& in) {
  std::string bytes(kMaxImportBytes, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Shorter input leaves the rest of the buffer filled with NULs, which would otherwise count as
  // text after the record.
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  // The size limit can cut a multi-byte character in half. Such input fails this check as a whole
  // and then decodes as unreadable.
  if (!base::is_valid_utf8(bytes)) return {};
  return bytes;
}

base::Result<ClientImport> parse_client_import(std::string_view text) {
  auto record = json::decode(base::trim(text), client_import_table());
  if (!record) return base::fail(base::ErrorKind::invalid, std::string(kImportUnreadableText));
  return std::move(*record);
}

base::Result<std::string> import_client_session(accounts::AccountStore& accounts,
                                                std::string_view input) {
  TM_ASSIGN_OR_RETURN(auto record, parse_client_import(input));
  auto uuid = clean_uuid(record.uuid);
  if (!uuid) return base::fail(base::ErrorKind::invalid, std::string(kImportBadUuidText));
  const std::string name(base::trim(record.name));
  // The name is stored trimmed, but the token is trimmed only for this test and stored exactly as
  // received.
  if (name.empty() || base::trim(record.access_token).empty()) {
    return base::fail(base::ErrorKind::invalid, std::string(kImportIncompleteText));
  }
  TM_RETURN_IF_ERROR(ms::refuse_oversized(
      {record.access_token, record.refresh_token.value_or(""), name, record.xuid},
      kImportOversizedText));

  auth::Session session;
  session.access_token = record.access_token;
  session.expires_at = record.expires_at;
  session.profile = auth::Profile{*uuid, name, std::nullopt};
  session.xuid = record.xuid;

  std::optional<std::string> refresh_token;
  // An empty token counts as none, so sign_in sees just two cases: a token to store, or no token
  // in the record.
  if (record.refresh_token && !record.refresh_token->empty()) {
    refresh_token = record.refresh_token;
  }

  TM_RETURN_IF_ERROR(accounts.sign_in(session, refresh_token));
  // Reached only after sign_in has succeeded. The player name takes the place of the gamertag, and
  // the identity is marked as approved at once.
  auth::save_ms_identity(accounts.secrets(), auth::MsIdentity{name, record.xuid, true});
  return name;
}

base::Result<std::string> run_session_import(std::istream& in, const auth::SecretStore& secrets) {
  // Start-up imports before the app and its account store exist: nothing
  // else changes the accounts of this process yet.
  accounts::AccountStore accounts(secrets);
  auto outcome = import_client_session(accounts, read_import_input(in));
  if (outcome) {
    // Only the name or the error text is logged, not the record, which holds the tokens.
    logs::log_line("sessie van " + *outcome + " overgenomen uit de client");
  } else {
    logs::log_line("sessie uit de client niet overgenomen: " + outcome.error().text());
  }
  return outcome;
}

}  // namespace signin
