#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <istream>
#include <optional>
#include <string>
#include <string_view>

#include "base/result/result.h"
#include "launcher/src/accounts/azure_accounts.h"

// The session a running game client hands over to a new launcher process on
// standard input ("--import-session"): it becomes the current Microsoft
// session, as if the player had signed in inside the launcher.
namespace signin {

// The most the launcher reads of the handed-over record.
inline constexpr std::size_t kMaxImportBytes = 65536;

inline constexpr std::string_view kImportUnreadableText = "Sessie uit de client is onleesbaar.";
inline constexpr std::string_view kImportBadUuidText = "Ongeldige uuid in de sessie.";
inline constexpr std::string_view kImportIncompleteText = "Sessie uit de client is onvolledig.";
inline constexpr std::string_view kImportOversizedText = "Sessie uit de client is te groot.";

// The record the game client writes.
struct ClientImport {
  std::string uuid;                          // profile id; dashes and any case allowed
  std::optional<std::string> refresh_token;  // absent or null: none
  std::string access_token;
  std::uint64_t expires_at = 0;  // Unix seconds
  std::string name;
  std::string xuid;  // absent: empty
};

// Reads at most kMaxImportBytes; a read error keeps what was read, input that
// is not valid UTF-8 counts as empty.
std::string read_import_input(std::istream& in);

// Reads the record (white space around it trimmed). Error: kImportUnreadableText.
base::Result<ClientImport> parse_client_import(std::string_view text);

// Checks and stores the handed-over session: the session and refresh token
// as the current account's and the account among the remembered ones (in
// `accounts`), and the Xbox identity. Result: the player name as stored;
// error: one of the texts above or the credential store's.
base::Result<std::string> import_client_session(accounts::AccountStore& accounts,
                                                std::string_view input);

// The start-up step: reads `in`, imports into `secrets`, and writes the outcome to the
// launcher log ("sessie van <name> overgenomen uit de client" or "sessie uit
// de client niet overgenomen: <reason>"). Returns what import_client_session
// returned.
base::Result<std::string> run_session_import(std::istream& in, const auth::SecretStore& secrets);

}  // namespace signin
