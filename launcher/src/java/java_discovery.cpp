#include "launcher/src/java/java_discovery.h"

#include <sys/stat.h>

#include <charconv>
#include <cstdlib>
#include <system_error>
#include <unordered_set>

#include "base/files/files.h"
#include "base/text/text.h"
#include "launcher/src/java/probe_cache.h"
#include "launcher/src/java/work_folders.h"
#include "launcher/src/paths/paths.h"
#include "platform/process/process.h"

namespace java {

namespace fs = std::filesystem;

namespace {

// An existing regular file once links are followed.
bool is_existing_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(fs::status(path, ec));
}

std::optional<fs::path> absolute_env_folder(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  std::string_view text(value);
  // A relative or empty value would make us run whatever lies in the
  // current folder.
  if (!text.starts_with('/') || !base::is_valid_utf8(text)) return std::nullopt;
  return fs::path(text);
}

// Ordered list without repeats of the canonical forms of existing files.
class CandidateList {
 public:
  void offer(const fs::path& raw) {
    if (!is_existing_file(raw)) return;
    std::error_code ec;
    fs::path canonical = fs::canonical(raw, ec);
    std::string text = ec ? raw.string() : canonical.string();
    if (seen_.insert(text).second) list_.push_back(std::move(text));
  }
  std::vector<std::string> take() { return std::move(list_); }

 private:
  std::vector<std::string> list_;
  std::unordered_set<std::string> seen_;
};

void offer_root(CandidateList& candidates, const fs::path& root) {
  std::error_code ec;
  fs::directory_iterator it(root, ec);
  // A root that cannot be listed adds nothing; an error part-way ends it.
  for (fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
    const fs::path& entry = it->path();
    candidates.offer(entry / "bin" / "java");
    candidates.offer(entry / "Contents/Home/bin" / "java");
  }
}

// Whether `folder` (below the game folder) holds the program "java" as a
// regular file: no link on the way nor at its name. Other people's Java
// programs are not run from the game folder.
bool holds_own_java(const base::PathBelow& folder) {
  auto dir = base::open_folder(folder);
  if (!dir) return false;
  const auto status = base::entry_status(dir->get(), "java");
  return status && S_ISREG(status->st_mode);
}

// The runtimes in the game folder's runtime folder, as offer_root offers a
// root's, but only what lies there itself.
void offer_own_runtimes(CandidateList& candidates, const paths::GameDir& game) {
  const base::PathBelow runtime = game.below("runtime");
  auto dir = base::open_folder(runtime);
  if (!dir) return;
  auto names = base::folder_names(dir->get());
  if (!names) return;
  for (const auto& name : *names) {
    if (detail::is_work_folder_name(name)) continue;
    for (const std::string_view layout : {"bin", "Contents/Home/bin"}) {
      const base::PathBelow bin = runtime / name / layout;
      if (holds_own_java(bin)) candidates.offer(bin.path() / "java");
    }
  }
}

// An unsigned 32-bit decimal: digits only, one optional leading "+".
std::optional<std::uint32_t> parse_u32(std::string_view text) {
  auto value = base::parse_unsigned_decimal(text, std::numeric_limits<std::uint32_t>::max());
  if (!value) return std::nullopt;
  return static_cast<std::uint32_t>(*value);
}

// The major version in what "java -version" printed: the text between the
// first two double quotes, "1.<major>..." for the old scheme.
std::optional<std::uint32_t> parse_java_major(std::string_view output) {
  auto open = output.find('"');
  if (open == std::string_view::npos) return std::nullopt;
  std::string_view version = output.substr(open + 1);
  version = version.substr(0, version.find('"'));

  auto dot = version.find('.');
  auto first = parse_u32(version.substr(0, dot));
  if (!first) return std::nullopt;
  if (*first != 1) return first;
  if (dot == std::string_view::npos) return std::nullopt;
  std::string_view rest = version.substr(dot + 1);
  return parse_u32(rest.substr(0, rest.find('.')));
}

}  // namespace

fs::path bundled_java_dir(const fs::path& base, std::uint32_t major) {
  return base / "runtime" / ("java-" + std::to_string(major));
}

fs::path java_program_in(const fs::path& runtime_dir) { return runtime_dir / "bin" / "java"; }

std::vector<std::string> list_java_candidates(const paths::GameDir* game,
                                              const JavaSearchOptions& options) {
  CandidateList candidates;
  if (auto home = absolute_env_folder("JAVA_HOME")) candidates.offer(*home / "bin" / "java");

  if (const char* path = std::getenv("PATH")) {
    std::string_view rest(path);
    for (;;) {
      auto colon = rest.find(':');
      std::string_view folder = rest.substr(0, colon);
      if (folder.starts_with('/')) candidates.offer(fs::path(folder) / "java");
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }

  if (game) offer_own_runtimes(candidates, *game);
  for (const auto& root : options.system_roots) offer_root(candidates, root);
  return candidates.take();
}

std::optional<std::uint32_t> probe_java_major(const fs::path& program,
                                              std::chrono::milliseconds time_limit) {
  platform::ProcessOptions run;
  run.program = program;
  run.args = {"-version"};
  run.stdout_to = platform::Output::null;
  run.stderr_to = platform::Output::capture;
  platform::RunLimits limits;
  limits.time_limit = time_limit;
  limits.max_output = 64 * 1024;
  auto result = platform::run_process(run, limits);
  if (!result || result->timed_out) return std::nullopt;
  return parse_java_major(result->stderr_text);
}

std::optional<fs::path> find_java(const paths::GameDir& game, std::uint32_t required_major,
                                  const JavaSearchOptions& options) {
  const base::PathBelow own_bin =
      game.below("runtime/java-" + std::to_string(required_major) + "/bin");
  if (holds_own_java(own_bin)) return own_bin.path() / "java";

  for (const auto& candidate : list_java_candidates(&game, options)) {
    auto major = remembered_java_major(candidate, options.probe_time_limit);
    if (major && *major >= required_major) return fs::path(candidate);
  }
  return std::nullopt;
}

}  // namespace java
