#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/src/paths/game_dir.h"

// Finding a Java program to run the game with: first the launcher's own
// runtime of the required major in the game folder, then the Java
// installations of the system, each tested by running "java -version".
namespace java {

// Where the system's Java installations are looked for, and how long one
// version test may take. Tests replace both.
struct JavaSearchOptions {
  // Folders whose sub-folders may each hold a Java (bin/java), searched after
  // the launcher's own runtime folder.
  std::vector<std::filesystem::path> system_roots = {"/usr/lib/jvm", "/usr/lib64/jvm", "/opt"};
  // A "java -version" that has not ended by then is killed and counts as no
  // Java.
  std::chrono::milliseconds probe_time_limit{10'000};
};

// The folder of the launcher's own runtime of one major version:
// <base>/runtime/java-<major>. Pure path arithmetic.
std::filesystem::path bundled_java_dir(const std::filesystem::path& base, std::uint32_t major);

// The Java program inside a runtime folder: <dir>/bin/java.
std::filesystem::path java_program_in(const std::filesystem::path& runtime_dir);

// Every existing Java program worth trying, in order: $JAVA_HOME/bin/java,
// "java" in each absolute PATH folder, then bin/java (and the macOS-style
// Contents/Home/bin/java) in each sub-folder of the runtime folder of `game`
// (none: no game folder) and of the system roots. Paths are canonical (links
// resolved) and listed once, at their first place. In the game folder nothing
// is taken through a link: not at the program, nor on the way to it. The
// texts are the paths' bytes; convert them with base::utf8_lossy before they
// go into JSON. Never fails.
std::vector<std::string> list_java_candidates(const paths::GameDir* game,
                                              const JavaSearchOptions& options = {});

// The major version a Java program reports on standard error for
// "java -version" ("21.0.2" -> 21, "1.8.0_392" -> 8); none when it cannot be
// started, does not end within the limit, or prints no usable version.
std::optional<std::uint32_t> probe_java_major(const std::filesystem::path& program,
                                              std::chrono::milliseconds time_limit);

// A Java program of at least `required_major`: the own runtime of exactly
// that major when its bin/java exists as a regular file reached through no
// link (taken without running it), else the
// first candidate of list_java_candidates whose version test passes. A
// candidate that told its version before, and has not changed since, is not
// run again (probe_cache.h). None when nothing fits. Never fails; blocks
// while version tests run.
std::optional<std::filesystem::path> find_java(const paths::GameDir& game,
                                               std::uint32_t required_major,
                                               const JavaSearchOptions& options = {});

}  // namespace java
