#pragma once

#include <expected>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "base/http/http_client.h"
#include "base/json/json.h"
#include "base/result/result.h"

// How the sign-in talks to Microsoft, Xbox and game services: requests that
// carry tokens go only to https (plain http only to this computer, for the
// fakes in tests) and never follow a redirect, so a token cannot be carried
// off to another host.
namespace signin::ms {

// A reply whose body was read as JSON where possible.
struct ServiceReply {
  int status = 0;
  std::string url;
  std::optional<base::json::Value> json;  // none: the body is not JSON
  std::string json_error;                 // the reader's text when `json` is none

  bool success() const { return status >= 200 && status <= 299; }
  // The client's failure for a status outside 200..299 (its kind from the
  // status: 401/403 refused, 5xx server).
  base::Error status_error() const;
};

// Refuses an address that is neither https nor http to the loopback host,
// with the client's own wording (and a line in `client`'s failure log).
base::Result<void> check_token_address(const http::Client& client, std::string_view url);

// What send_for_json makes of a reply whose body could not be read.
enum class UnreadBody {
  error,  // the client's error text
  reply,  // a reply with its status, no `json` and the client's text as `json_error`
};

// Sends `request` (redirects off) after check_token_address. Error: the
// client's error text.
base::Result<ServiceReply> send_for_json(const http::Client& client, http::Request request,
                                         UnreadBody unread = UnreadBody::error);

// Real tokens of these services run to a few KiB; no real one reaches this.
// A longer text is refused before anything of it is stored: the keyring
// keeps a value in items of 1000 characters, and many items make every later
// read and write slow.
inline constexpr std::size_t kMaxTokenBytes = std::size_t{16} << 10;

// "<from> gaf een token dat te lang is." and "<from> gaf een profiel dat te
// groot is." (ids and names that go into the stored session).
std::string token_too_long_text(std::string_view from);
std::string profile_too_large_text(std::string_view from);

// The refusal `text` when any of `values` is longer than kMaxTokenBytes.
base::Result<void> refuse_oversized(std::initializer_list<std::string_view> values,
                                    std::string_view text);

// Unix seconds now plus `seconds`, never wrapping; a clock before 1970 counts as 0.
std::uint64_t expiry_after(std::int64_t unix_millis_now, std::uint64_t seconds);

}  // namespace signin::ms
