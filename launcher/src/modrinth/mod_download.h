#pragma once

// Downloading a file from the mod site into the game folder: streamed over
// the https-only client, judged by its digests as it arrives, and given its
// real name only when they match.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "base/files/path_below.h"
#include "base/result/result.h"
#include "launcher/src/modrinth/mods_context.h"

namespace modrinth {

struct FileChecks {
  std::string sha512;  // required: an empty one never matches
  std::string sha512_refusal;
  std::string sha1;  // checked only when given
  std::string sha1_refusal;
  // The size the site states: a longer body is cut off as it arrives. None:
  // install::kUnstatedSizeCap.
  std::optional<std::uint64_t> size;
};

// GETs `url` into `dest`. Whatever body arrives (an error page too) is judged
// by the digests; a refused body never reaches `dest`, and one longer than
// its size ends with "Download geweigerd: <dest> is groter dan N bytes" and
// leaves nothing behind. No limit on the whole exchange: the download runs
// as long as it keeps the client's minimum and shared rates, and ends as too
// slow below them. Errors: the client's text, a refusal text, the I/O text,
// or the refusal of a folder on the way to `dest` that is no real folder
// (then nothing is fetched). Blocks for the transfer.
base::Result<void> download_checked(const ModsContext& context, const std::string& url,
                                    const base::PathBelow& dest, const FileChecks& checks);

}  // namespace modrinth
