#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

// Remembering what "java -version" said, so that a start does not run the
// same Java program again: each answer is kept in the data folder's
// java-versions.json under the program's identity (device, inode, size and
// modification time), which any change of the program changes.
namespace java {

inline constexpr std::string_view kProbeCacheName = "java-versions.json";

// The major version of `program` as probe_java_major tells it, taken from the
// kept answers when the program is still the one that gave it. A version
// found is kept (with the newest answers, at most kMaxKeptProbes); a program
// that gave none is asked again next time, since a busy or short machine can
// make a good Java fail once. The file is read bounded and written whole
// through a temporary file; one that cannot be read or written only costs a
// probe. Blocking.
std::optional<std::uint32_t> remembered_java_major(const std::filesystem::path& program,
                                                   std::chrono::milliseconds time_limit);

inline constexpr std::size_t kMaxKeptProbes = 32;

// Drops the kept answer of `program` (the file it is now: device and inode),
// so that the next search asks it again. For a start that failed at once
// with it: a version manager's shim, or a program changed in place without a
// new time, can answer another version than the one kept. Blocking.
void forget_java_major(const std::filesystem::path& program);

}  // namespace java
