#pragma once

// Shared between the updater's source files.

#include <string>

#include "base/http/http_client.h"
#include "launcher/src/updater/minisign.h"
#include "launcher/src/updater/updater.h"

namespace updater {

struct Updater::Parts {
  UpdaterConfig config;
  MinisignKey key;
  std::string endpoint;
  http::Client client;
};

// "<what> stuurt door naar een adres dat niet https is ...": for the
// client's refusal of an address before sending, which after the
// first address, checked before, can only be a redirect's.
std::string insecure_redirect_text(std::string_view what);
// "<what> te groot (meer dan N MiB)".
std::string too_large_text(std::string_view what, std::uint64_t limit);

}  // namespace updater
