#include "launcher/src/java/java_download.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <system_error>

#include "base/crypto/crypto.h"
#include "base/http/url.h"
#include "base/json/json.h"
#include "base/text/text.h"
#include "launcher/src/endpoints/endpoints.h"
#include "launcher/src/gamedir/game_dir.h"
#include "launcher/src/java/java_discovery.h"
#include "launcher/src/java/runtime_archive.h"
#include "launcher/src/java/work_folders.h"

namespace java {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kChecksumMismatch = "Checksum van de Java-download klopt niet.";
constexpr std::string_view kNoJavaProgram = "Uitgepakte Java bevat geen javaw.exe";
constexpr std::string_view kInsecureAddress = "Java-download geweigerd: geen https-adres";

#if defined(__x86_64__)
constexpr std::string_view kArchitecture = "x64";
#elif defined(__aarch64__)
constexpr std::string_view kArchitecture = "aarch64";
#else
#error "Java runtimes are fetched for x64 and aarch64 only"
#endif

std::string no_java_found(std::uint32_t major) {
  return "Geen Java " + std::to_string(major) + " gevonden bij Adoptium";
}

// https anywhere; plain http only to this machine (the test services).
bool is_allowed_package_address(std::string_view url) {
  auto parsed = http::detail::Url::parse(url);
  if (!parsed) return false;
  return parsed->scheme() == "https" || (parsed->scheme() == "http" && parsed->is_loopback_host());
}

struct PackageRef {
  std::string link;
  std::string checksum;  // lower-case hex, may be empty
};

std::expected<PackageRef, std::string> query_package(const http::Client& client,
                                                     std::uint32_t major) {
  std::string base_url = endpoints::get().java_distribution;
  while (base_url.ends_with('/')) base_url.pop_back();
  const std::string url =
      http::with_query(base_url + "/v3/assets/latest/" + std::to_string(major) + "/hotspot",
                       {{"architecture", std::string(kArchitecture)},
                        {"image_type", "jre"},
                        {"os", "linux"},
                        {"vendor", "eclipse"}});
  auto reply = client.send(http::Request::get(url));
  if (!reply) return std::unexpected(reply.error().message);
  // The status is not looked at: an error reply has no package in it.
  auto document = base::json::parse(reply->body, {.duplicates = base::json::Duplicates::last_wins});
  if (!document) return std::unexpected(http::decode_error().message);

  const base::json::Value& root = *document;
  if (!root.is_array() || root.empty() || !root[0].is_object())
    return std::unexpected(no_java_found(major));
  auto binary = root[0].find("binary");
  if (binary == root[0].end() || !binary->is_object()) return std::unexpected(no_java_found(major));
  auto package = binary->find("package");
  if (package == binary->end() || !package->is_object())
    return std::unexpected(no_java_found(major));
  auto link = package->find("link");
  if (link == package->end() || !link->is_string()) return std::unexpected(no_java_found(major));

  PackageRef ref;
  ref.link = link->get<std::string>();
  auto checksum = package->find("checksum");
  if (checksum != package->end() && checksum->is_string()) {
    ref.checksum = base::ascii_lower(checksum->get<std::string>());
  }
  return ref;
}

std::expected<std::string, std::string> fetch_package(const http::Client& client,
                                                      const PackageRef& ref,
                                                      const DownloadProgress& progress) {
  std::string body;
  std::uint64_t total = 0;
  std::uint64_t reported_percent = 101;
  crypto::Hasher hasher(crypto::HashAlgorithm::Sha256);
  auto report = [&] {
    if (!progress) return;
    // One report per whole percent (or per MiB when the size is unknown),
    // so a large package does not flood the page.
    std::uint64_t step = total > 0 ? body.size() * 100 / total : body.size() >> 20;
    if (step == reported_percent) return;
    reported_percent = step;
    progress(body.size(), total);
  };
  http::StreamHandler handler;
  handler.on_head = [&](const http::ResponseHead& head) {
    total = head.content_length.value_or(0);
    report();
    return true;
  };
  handler.on_data = [&](std::string_view chunk) {
    body.append(chunk);
    hasher.update(chunk);
    report();
    return true;
  };
  auto head = client.send_streaming(http::Request::get(ref.link), handler);
  if (!head) return std::unexpected(head.error().message);
  if (hasher.finish_hex() != ref.checksum) return std::unexpected(std::string(kChecksumMismatch));
  return body;
}

// A private folder in `parent` named <prefix>XXXXXX.
std::expected<fs::path, std::string> make_work_folder(const fs::path& parent,
                                                      const std::string& prefix) {
  std::string pattern = (parent / (prefix + "XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) return std::unexpected(base::os_error_text(errno));
  return fs::path(pattern);
}

// Deletes a runtime tree, also one whose package made folders read-only.
void remove_tree(const fs::path& root) {
  std::error_code ec;
  if (fs::is_directory(fs::symlink_status(root, ec))) {
    ::chmod(root.c_str(), 0700);
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
      if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0700);
    }
  }
  fs::remove_all(root, ec);
}

// Work folders of this major left behind by a download that was cut off.
void remove_stale_work_folders(const fs::path& runtime_root, const std::string& prefix) {
  std::error_code ec;
  std::vector<fs::path> stale;
  for (fs::directory_iterator it(runtime_root, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename().string().starts_with(prefix)) stale.push_back(it->path());
  }
  for (const auto& path : stale) remove_tree(path);
}

// Writes the unpacked files to disk before the folder is renamed into place,
// so after a power cut the runtime is either whole or absent.
void flush_to_disk(const fs::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::syncfs(fd);
  ::close(fd);
}

std::expected<fs::path, std::string> install_package(std::string_view package,
                                                     const fs::path& target, std::uint32_t major) {
  const fs::path runtime_root = target.parent_path();
  std::error_code ec;
  fs::create_directories(runtime_root, ec);
  if (ec) return std::unexpected(base::io_error_text(ec));

  const std::string prefix = std::string(detail::kWorkFolderPrefix) + std::to_string(major) + ".";
  remove_stale_work_folders(runtime_root, prefix);
  auto staging = make_work_folder(runtime_root, prefix + "part-");
  if (!staging) return std::unexpected(staging.error());
  auto discard_staging = [&] { remove_tree(*staging); };

  if (auto unpacked = unpack_runtime_archive(package, *staging); !unpacked) {
    discard_staging();
    return std::unexpected(unpacked.error());
  }
  if (!fs::is_regular_file(fs::status(java_program_in(*staging), ec))) {
    discard_staging();
    return std::unexpected(std::string(kNoJavaProgram));
  }
  ::chmod(staging->c_str(), 0755);
  flush_to_disk(*staging);

  // Swap: the old runtime moves aside, the new one takes its name, the old
  // one goes. Between the two renames the folder is absent, never half.
  std::optional<fs::path> old;
  if (fs::symlink_status(target, ec).type() != fs::file_type::not_found) {
    if (!fs::is_directory(fs::symlink_status(target, ec))) {
      fs::remove(target, ec);
    } else {
      auto aside = make_work_folder(runtime_root, prefix + "old-");
      if (!aside) {
        discard_staging();
        return std::unexpected(aside.error());
      }
      if (::rename(target.c_str(), aside->c_str()) != 0) {
        std::string error = base::os_error_text(errno);
        fs::remove(*aside, ec);
        discard_staging();
        return std::unexpected(error);
      }
      old = *aside;
    }
  }
  if (::rename(staging->c_str(), target.c_str()) != 0) {
    std::string error = base::os_error_text(errno);
    if (old) ::rename(old->c_str(), target.c_str());
    discard_staging();
    return std::unexpected(error);
  }
  if (old) remove_tree(*old);
  return java_program_in(target);
}

}  // namespace

std::shared_ptr<async::Mutex> runtime_folder_lock(const fs::path& runtime_dir) {
  static std::mutex guard;
  static std::map<std::string, std::shared_ptr<async::Mutex>> locks;
  std::error_code ec;
  fs::path key = fs::absolute(runtime_dir, ec);
  if (ec) key = runtime_dir;
  std::lock_guard lock(guard);
  auto& slot = locks[key.lexically_normal().string()];
  if (!slot) slot = std::make_shared<async::Mutex>();
  return slot;
}

std::expected<fs::path, std::string> download_java_runtime_locked(
    const http::Client& client, const fs::path& base, std::uint32_t major,
    const DownloadProgress& progress) {
  auto ref = query_package(client, major);
  if (!ref) return std::unexpected(ref.error());
  // Downloaded code is never run unchecked: no checksum, no runtime.
  if (ref->checksum.empty()) return std::unexpected(std::string(kChecksumMismatch));
  if (!is_allowed_package_address(ref->link)) return std::unexpected(std::string(kInsecureAddress));

  auto package = fetch_package(client, *ref, progress);
  if (!package) return std::unexpected(package.error());
  return install_package(*package, bundled_java_dir(base, major), major);
}

std::expected<fs::path, std::string> download_java_runtime(const http::Client& client,
                                                           const fs::path& base,
                                                           std::uint32_t major,
                                                           const DownloadProgress& progress) {
  auto lock = runtime_folder_lock(bundled_java_dir(base, major));
  std::lock_guard hold(*lock);
  return download_java_runtime_locked(client, base, major, progress);
}

std::expected<nlohmann::ordered_json, std::string> download_java(const http::Client& client,
                                                                 const EventEmitter& emit) {
  const std::string label = "Java " + std::to_string(kCommandJavaMajor) + " downloaden";
  DownloadProgress progress;
  if (emit) {
    progress = [&](std::uint64_t received, std::uint64_t total) {
      nlohmann::ordered_json payload;
      payload["stage"] = "java";
      payload["done"] = received;
      payload["total"] = total;
      payload["label"] = label;
      emit("install-progress", payload);
    };
  }
  auto program =
      download_java_runtime(client, gamedir::resolve_game_dir(), kCommandJavaMajor, progress);
  if (!program) return std::unexpected(program.error());
  return nlohmann::ordered_json(base::utf8_lossy(program->string()));
}

}  // namespace java
