#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/async/job.h"
#include "base/async/runtime.h"
#include "base/http/http_client.h"
#include "base/result/result.h"
#include "launcher/src/endpoints/endpoints.h"
#include "launcher/src/events/events.h"
#include "launcher/src/paths/game_dir.h"

// Fetching a Java runtime (JRE) from the Java distribution service into the
// game folder's runtime folder, where find_java takes it without a test.
namespace java {

// The stage and label of the package download's reports: one file (0 of 1)
// with the bytes received so far of the announced size.
inline constexpr std::string_view kJavaStage = events::stage_name(events::Stage::java);
std::string java_download_label(std::uint32_t major);  // "Java 25 downloaden"

// About the size of a runtime package: what a Java download is expected to
// bring before its reply says.
inline constexpr std::uint64_t kTypicalPackageBytes = std::uint64_t{50} << 20;

// One lock per Java runtime folder, held by whoever replaces the runtime;
// one table per app (a managed state).
struct RuntimeLocks : async::MutexTable {};

// The lock of one runtime folder (<game>/runtime/java-<major>) in `locks`,
// the application state's table: the same object for the same folder.
// Whoever replaces the folder holds it: download_java_runtime takes it
// itself; a caller that wants to look for a runtime and fetch one as one step
// holds it around both and calls download_java_runtime_locked.
std::shared_ptr<async::Mutex> runtime_folder_lock(async::MutexTable& locks,
                                                  const std::filesystem::path& runtime_dir);

// Asks the distribution service (`endpoints.java_distribution`) for the latest JRE of `major` for
// this machine (Linux, x64 or aarch64), downloads the package, checks it against the service's
// SHA-256 checksum and unpacks it (top folder dropped) into the game folder's
// runtime/java-<major> (bundled_java_dir),
// replacing what was there. The package is unpacked into a private folder beside the target and
// moved into place only when complete; on any failure (a package that unpacks past UnpackLimits
// among them) that folder goes and an earlier runtime stays as it was. Returns
// the path of the runtime's bin/java. A long job: it reports the package's bytes (kJavaStage) and
// ends with "gestopt" when asked to stop before the runtime is in place. Blocks; run it on the task
// pool.
base::Result<std::filesystem::path> download_java_runtime(
    const http::Client& client, const endpoints::Endpoints& endpoints, const paths::GameDir& game,
    std::uint32_t major, async::MutexTable& locks, const async::JobContext& job = {});

// The same, for a caller that already holds
// runtime_folder_lock(locks, bundled_java_dir(game.root(), major)).
base::Result<std::filesystem::path> download_java_runtime_locked(
    const http::Client& client, const endpoints::Endpoints& endpoints, const paths::GameDir& game,
    std::uint32_t major, const async::JobContext& job = {});

// The major version that the download_java command always fetches.
inline constexpr std::uint32_t kCommandJavaMajor = 25;

// Command download_java: fetches Java 25 into the game folder (the current
// one, from the settings), without looking for an installed Java first.
// It sends no "install-progress": that is the bar of a start, and a page
// would take the download for one. Answers the path of the runtime's
// bin/java as text.
base::Result<std::string> download_java(const http::Client& client,
                                        const endpoints::Endpoints& endpoints,
                                        const paths::GameDir& game, async::MutexTable& locks);

}  // namespace java
