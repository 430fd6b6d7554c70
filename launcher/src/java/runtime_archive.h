#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result/result.h"

// Unpacking a Java runtime package (.tar.gz; zip is read as well).
namespace java {

// The place of an archive entry inside the runtime folder: the entry's name
// as a relative path (separators "/" and "\", "." parts dropped), without its
// first part (the package's top folder). None when the name is absolute,
// starts with a drive ("C:"), climbs above the archive's top with "..", or
// leaves nothing after the top folder is dropped, or when the rest would
// still climb out of the runtime folder.
std::optional<std::filesystem::path> runtime_entry_path(std::string_view entry_name);

// What one runtime may hold once unpacked: a real one is some 200 to 400 MB
// in at most tens of thousands of entries; a package that unpacks to far
// more is no runtime (a small archive of zeros can unpack to gigabytes).
inline constexpr std::uint64_t kMaxRuntimeBytes = std::uint64_t{768} << 20;
inline constexpr std::uint64_t kMaxRuntimeEntries = 100'000;

struct UnpackLimits {
  std::uint64_t max_bytes = kMaxRuntimeBytes;      // the files' sizes together
  std::uint64_t max_entries = kMaxRuntimeEntries;  // every entry, skipped ones too
};

// Unpacks the archive held in `archive` into the existing folder `dest`,
// dropping every entry's top folder. Folders, files (with their permission
// bits, set-id bits excepted), hard links and symbolic links are written;
// entries that would land outside `dest` (see runtime_entry_path), links
// pointing outside it (followed through the links written before them),
// entries at or through a link, hard links to links and special files are
// skipped. An archive past `limits` ends the unpacking at once: an entry
// whose stated size would pass the cap before any byte of it is written, a
// body longer than stated as soon as it does. What was written stays in
// `dest` for the caller to remove.
// Errors: "Uitgepakte Java is groter dan {cap}; er is niets geïnstalleerd.",
// "Het Java-pakket bevat meer dan {n} onderdelen; er is niets
// geïnstalleerd.", or the archive reader's or writer's text.
base::Result<void> unpack_runtime_archive(std::string_view archive,
                                          const std::filesystem::path& dest,
                                          const UnpackLimits& limits = {});

}  // namespace java
