#include "launcher/src/java/probe_cache.h"

#include <sys/stat.h>

#include <mutex>
#include <vector>

#include "base/files/files.h"
#include "base/json/json.h"
#include "launcher/src/java/java_discovery.h"
#include "launcher/src/paths/paths.h"

namespace java {

namespace {

namespace fs = std::filesystem;
using base::json::Value;

// Far more than kMaxKeptProbes answers take.
constexpr std::size_t kMaxCacheBytes = 64 * 1024;

struct Identity {
  std::uint64_t device = 0, inode = 0, size = 0;
  std::int64_t modified_ns = 0;
  bool operator==(const Identity&) const = default;
};

std::optional<Identity> identity_of(const fs::path& program) {
  struct stat st {};
  if (::stat(program.c_str(), &st) != 0) return std::nullopt;
  return Identity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                  static_cast<std::uint64_t>(st.st_size),
                  std::int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec};
}

struct Kept {
  Identity identity;
  std::uint32_t major = 0;
};

std::optional<Kept> read_kept(const Value& entry) {
  const auto number = [&](const char* key) -> std::optional<std::uint64_t> {
    const Value* v = base::json::member(entry, key);
    if (v && v->is_number_unsigned()) return v->get<std::uint64_t>();
    return std::nullopt;
  };
  const auto device = number("device"), inode = number("inode"), size = number("size"),
             modified = number("modified"), major = number("major");
  if (!device || !inode || !size || !modified || !major || *major > UINT32_MAX ||
      *modified > INT64_MAX)
    return std::nullopt;
  return Kept{{*device, *inode, *size, static_cast<std::int64_t>(*modified)},
              static_cast<std::uint32_t>(*major)};
}

fs::path cache_file() { return paths::app_data_dir() / kProbeCacheName; }

// The kept answers, oldest first; none from a file that is missing, too
// large or not ours to read.
std::vector<Kept> load_kept() {
  std::vector<Kept> out;
  auto bytes = base::read_file(cache_file(), kMaxCacheBytes);
  if (!bytes) return out;
  auto value = base::json::parse(*bytes);
  const Value* probes = value ? base::json::member(*value, "probes") : nullptr;
  if (!probes || !probes->is_array()) return out;
  for (const auto& entry : *probes) {
    if (auto kept = read_kept(entry)) out.push_back(*kept);
  }
  return out;
}

void store_kept(const std::vector<Kept>& kept) {
  Value probes = Value::array();
  for (const Kept& k : kept) {
    probes.push_back({{"device", k.identity.device},
                      {"inode", k.identity.inode},
                      {"size", k.identity.size},
                      {"modified", static_cast<std::uint64_t>(k.identity.modified_ns)},
                      {"major", k.major}});
  }
  Value root = Value::object();
  root["probes"] = std::move(probes);
  // A file that cannot be written costs the next start a probe, no more.
  (void)base::write_file_atomic(cache_file(), base::json::write(root));
}

// One reader or writer of the file at a time within the launcher, so that
// two searches at once do not drop each other's answers.
std::mutex& cache_lock() {
  static std::mutex lock;
  return lock;
}

// Whether a kept answer is of the file `now` is, whatever it was then.
auto same_file_as(const Identity& now) {
  return [now](const Kept& k) {
    return k.identity.device == now.device && k.identity.inode == now.inode;
  };
}

}  // namespace

std::optional<std::uint32_t> remembered_java_major(const fs::path& program,
                                                   std::chrono::milliseconds time_limit) {
  const auto before = identity_of(program);
  if (!before) return probe_java_major(program, time_limit);
  {
    std::lock_guard lock(cache_lock());
    for (const Kept& k : load_kept()) {
      if (k.identity == *before) return k.major;
    }
  }
  const auto major = probe_java_major(program, time_limit);
  // An answer is kept only for the program that gave it: one replaced while
  // it ran is asked again next time.
  if (!major || identity_of(program) != before) return major;
  std::lock_guard lock(cache_lock());
  std::vector<Kept> kept = load_kept();
  std::erase_if(kept, same_file_as(*before));
  kept.push_back({*before, *major});
  if (kept.size() > kMaxKeptProbes)
    kept.erase(kept.begin(), kept.end() - static_cast<std::ptrdiff_t>(kMaxKeptProbes));
  store_kept(kept);
  return major;
}

void forget_java_major(const fs::path& program) {
  const auto now = identity_of(program);
  if (!now) return;
  std::lock_guard lock(cache_lock());
  std::vector<Kept> kept = load_kept();
  if (std::erase_if(kept, same_file_as(*now)) > 0) store_kept(kept);
}

}  // namespace java
