#pragma once

#include <expected>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/files/files.h"
#include "base/result/result.h"

// key=value properties files shared with the game client: one entry per
// line, the first "=" or ":" separates key and value, "#" and "!" start
// comments; no escapes and no continuation lines.
namespace properties {

// The files live in the game folder, so they are reached as base::PathBelow:
// never through a link in place of a folder on the way (such a folder reads
// as a missing file, and a write there fails with its refusal).

// The file's entries, ordered by key; the last line of a key wins. A missing,
// unreadable or non-UTF-8 file gives an empty map.
std::map<std::string, std::string> read_properties(const base::PathBelow& file);

// Sets the given keys in the file and changes as little else as possible:
// every line of a given key becomes key=value, other lines stay as they were
// (line ends become LF), keys the file lacks are added at its end in the
// given order. Creates missing parent folders; writes atomically. Refuses a
// key or value holding a line break, and a file that exists but cannot be
// read or is not UTF-8 (so it is never overwritten with less). With
// `owner_only` the file is 0600 from its first byte on (files with a secret).
base::Result<void> upsert_properties(const base::PathBelow& file,
                                     const std::vector<std::pair<std::string, std::string>>& pairs,
                                     base::FileAccess access = base::FileAccess::usual);

// The text with every `a` and every `b` replaced by one space.
std::string single_line(std::string_view text, char a, char b);

}  // namespace properties
