#pragma once

// Downloading a file from the mod site into the game folder: streamed over
// the https-only client, judged by its digests as it arrives, and given its
// real name only when they match.

#include <expected>
#include <filesystem>
#include <string>

#include "base/result/result.h"
#include "launcher/src/modrinth/managed_mods.h"

namespace modrinth {

struct DigestChecks {
  std::string sha512;  // required: an empty one never matches
  std::string sha512_refusal;
  std::string sha1;  // checked only when given
  std::string sha1_refusal;
};

// GETs `url` into `dest`. Whatever body arrives (an error page too) is judged
// by the digests; a refused body never reaches `dest`. Errors: the client's
// text, a refusal text, or the I/O text. Blocks for the transfer.
base::Result<void> download_checked(const ModsContext& context, const std::string& url,
                                    const std::filesystem::path& dest, const DigestChecks& checks);

}  // namespace modrinth
