#pragma once

// Whether the game runs from a given game folder: a Java process of our own
// user whose command line names that folder.

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "platform/process/process.h"

namespace game {

// How many of `processes` count as a game of `folder`: the process name
// (the kernel's comm, "java" for a JVM), lower-cased, begins with "java", and some argument,
// lower-cased, contains the lower-cased folder text, and it has not ended
// (a zombie never counts). Each process counts once.
std::uint64_t count_matching_processes(const std::vector<platform::ProcessInfo>& processes,
                                       const std::filesystem::path& folder);

// The same over a fresh snapshot of our own user's processes. Blocking.
std::uint64_t count_game_processes(const std::filesystem::path& folder);

}  // namespace game
