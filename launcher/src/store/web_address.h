#pragma once

// Addresses that the launcher hands on (to the browser, to its updater) and
// the rule for which of them are safe to use. The parser and the rule are
// base/http's; this leaf keeps the names the store's commands use.

#include "base/http/web_address.h"

namespace store {

using WebAddress = http::WebAddress;
using http::parse_web_address;

// https anywhere; plain http only to this machine (localhost, 127.0.0.1,
// [::1]); nothing else. Port, path and query play no part.
inline bool is_secure_url(const WebAddress& address) { return http::is_secure_address(address); }

}  // namespace store
