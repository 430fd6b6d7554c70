#include "launcher/src/java/java_download.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

#include "base/crypto/crypto.h"
#include "base/files/files.h"
#include "base/http/transfer.h"
#include "base/http/web_address.h"
#include "base/json/json.h"
#include "base/result/result.h"
#include "base/text/text.h"
#include "launcher/src/endpoints/endpoints.h"
#include "launcher/src/java/java_discovery.h"
#include "launcher/src/java/runtime_archive.h"
#include "launcher/src/java/work_folders.h"
#include "launcher/src/paths/paths.h"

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

std::unexpected<base::Error> no_java_found(std::uint32_t major) {
  return base::fail(base::Error(base::ErrorKind::not_found,
                                "Geen Java " + std::to_string(major) + " gevonden bij Adoptium")
                        .from(base::Service::java));
}

struct PackageRef {
  std::string link;
  std::string checksum;  // lower-case hex, may be empty
};

base::Result<PackageRef> query_package(const http::Client& client,
                                       const endpoints::Endpoints& endpoints, std::uint32_t major) {
  std::string base_url = endpoints.java_distribution;
  while (base_url.ends_with('/')) base_url.pop_back();
  const std::string url =
      http::with_query(base_url + "/v3/assets/latest/" + std::to_string(major) + "/hotspot",
                       {{"architecture", std::string(kArchitecture)},
                        {"image_type", "jre"},
                        {"os", "linux"},
                        {"vendor", "eclipse"}});
  auto reply = client.send(http::Request::get(url).for_service(base::Service::java));
  if (!reply) return base::fail(base::Error(reply.error()));
  // The status is not looked at: an error reply has no package in it.
  auto document = base::json::parse(reply->body, {.duplicates = base::json::Duplicates::last_wins});
  if (!document) return base::fail(base::Error(http::decode_error(*reply)));

  const base::json::Value& root = *document;
  if (!root.is_array() || root.empty() || !root[0].is_object()) return no_java_found(major);
  auto binary = root[0].find("binary");
  if (binary == root[0].end() || !binary->is_object()) return no_java_found(major);
  auto package = binary->find("package");
  if (package == binary->end() || !package->is_object()) return no_java_found(major);
  auto link = package->find("link");
  if (link == package->end() || !link->is_string()) return no_java_found(major);

  PackageRef ref;
  ref.link = link->get<std::string>();
  auto checksum = package->find("checksum");
  if (checksum != package->end() && checksum->is_string()) {
    ref.checksum = base::ascii_lower(checksum->get<std::string>());
  }
  return ref;
}

base::Result<std::string> fetch_package(const http::Client& client, const PackageRef& ref,
                                        std::uint32_t major, const async::JobContext& job) {
  // A runtime package is some 50 MB; far more is no package of ours.
  constexpr std::size_t kMaxPackageBytes = std::size_t{256} << 20;
  http::MemorySink body(kMaxPackageBytes);
  http::HashValidator sha256(
      crypto::HashAlgorithm::Sha256, ref.checksum,
      [](std::string_view, std::string_view) { return std::string(kChecksumMismatch); });
  http::TransferOptions options;
  options.validators = {&sha256};
  // One report per whole percent, so a large package does not flood the page.
  const std::string label = java_download_label(major);
  if (job.progress) {
    options.progress = [&](std::uint64_t received, std::uint64_t total) {
      // A length past the cap is not believed: such a package fails at the cap.
      job.report_files(
          kJavaStage, label, 0, 1,
          async::ByteCount::of_file(received, std::min<std::uint64_t>(total, kMaxPackageBytes),
                                    kTypicalPackageBytes),
          true);
    };
  }
  options.stop = job.stop;
  options.pace = http::ProgressPace::whole_percent;
  // The status is not looked at: an error reply's body fails the checksum.
  options.require_success = false;
  // Large: no total limit, but a trickle still ends.
  const http::Client large = client.without_total_limit();
  auto done = http::transfer(large, http::Request::get(ref.link).for_service(base::Service::java),
                             body, options);
  // The transfer's own kind: a stop, the client's kind, and for a refused
  // checksum or a body over the cap the server's (not the package we asked for).
  if (!done) return base::fail(base::Error(done.error()));
  return body.take();
}

// Work folders of this major left behind by a download that was cut off,
// in the open runtime folder `runtime`.
void remove_stale_work_folders(int runtime, const std::string& prefix) {
  auto names = base::folder_names(runtime);
  if (!names) return;
  for (const auto& name : *names) {
    if (name.starts_with(prefix)) (void)base::remove_tree_at(runtime, name);
  }
}

// Writes the unpacked files to disk before the folder is renamed into place,
// so after a power cut the runtime is either whole or absent.
void flush_to_disk(const fs::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::syncfs(fd);
  ::close(fd);
}

base::Result<fs::path> install_package(std::string_view package, const paths::GameDir& game,
                                       std::uint32_t major) {
  const fs::path& base = game.root();
  // The runtime folder is the game folder's: one that is a link (or on the
  // way to which one lies) is not unpacked into, cleaned or replaced in.
  // Cleaning and the renames work through its descriptor; the unpacking,
  // which takes a path, goes to where that descriptor's folder really is.
  TM_ASSIGN_OR_RETURN(auto runtime,
                      base::open_folder(game.below("runtime"), base::MakeFolders::yes));
  std::error_code ec;
  const fs::path runtime_root = fs::read_symlink(base::descriptor_path(runtime.get()), ec);
  if (ec) return base::fail(base::io_error(ec));
  const std::string name = bundled_java_dir(base, major).filename().string();
  const auto rename_in_runtime = [&runtime](const std::string& from, const std::string& to) {
    return ::renameat(runtime.get(), from.c_str(), runtime.get(), to.c_str()) == 0;
  };

  const std::string prefix = std::string(detail::kWorkFolderPrefix) + std::to_string(major) + ".";
  remove_stale_work_folders(runtime.get(), prefix);
  // Removed again on every way out but the one that moves it into place.
  TM_ASSIGN_OR_RETURN(auto staging, base::PrivateFolder::create(runtime_root, prefix + "part-"));
  const fs::path unpacked_at = staging.path();

  if (auto unpacked = unpack_runtime_archive(package, unpacked_at); !unpacked) {
    // A damaged package is the service's; a disk that refuses, this computer's.
    if (unpacked.error().kind() == base::ErrorKind::server)
      return base::fail(unpacked.error().from(base::Service::java));
    return base::fail(unpacked);
  }
  if (!fs::is_regular_file(fs::status(java_program_in(unpacked_at), ec))) {
    return base::fail(base::Error(base::ErrorKind::server, std::string(kNoJavaProgram))
                          .from(base::Service::java));
  }
  ::chmod(unpacked_at.c_str(), 0755);
  flush_to_disk(unpacked_at);

  // Swap: the old runtime moves aside, the new one takes its name, the old
  // one goes (with its aside folder). Between the two renames the folder is
  // absent, never half. A link or anything else but a folder or a file in
  // its place is not ours to replace.
  std::optional<base::PrivateFolder> old;
  if (const auto existing = base::entry_status(runtime.get(), name)) {
    if (S_ISREG(existing->st_mode)) {
      (void)::unlinkat(runtime.get(), name.c_str(), 0);
    } else if (!S_ISDIR(existing->st_mode)) {
      return base::fail(base::not_a_folder_error(bundled_java_dir(base, major)));
    } else {
      TM_ASSIGN_OR_RETURN(auto aside, base::PrivateFolder::create(runtime_root, prefix + "old-"));
      if (!rename_in_runtime(name, aside.path().filename().string())) {
        return std::unexpected(base::os_error(errno));
      }
      old = std::move(aside);
    }
  }
  if (!rename_in_runtime(unpacked_at.filename().string(), name)) {
    base::Error error = base::os_error(errno);
    if (old && !rename_in_runtime(old->path().filename().string(), name)) old->keep();
    return base::fail(std::move(error));
  }
  staging.keep();
  return java_program_in(bundled_java_dir(base, major));
}

}  // namespace

std::string java_download_label(std::uint32_t major) {
  return "Java " + std::to_string(major) + " downloaden";
}

std::shared_ptr<async::Mutex> runtime_folder_lock(async::MutexTable& locks,
                                                  const fs::path& runtime_dir) {
  std::error_code ec;
  fs::path key = fs::absolute(runtime_dir, ec);
  if (ec) key = runtime_dir;
  return locks.get(key.lexically_normal().string());
}

base::Result<fs::path> download_java_runtime_locked(const http::Client& client,
                                                    const endpoints::Endpoints& endpoints,
                                                    const paths::GameDir& game, std::uint32_t major,
                                                    const async::JobContext& job) {
  TM_ASSIGN_OR_RETURN(auto ref, query_package(client, endpoints, major));
  // Downloaded code is never run unchecked: no checksum, no runtime.
  if (ref.checksum.empty()) {
    return base::fail(base::Error(base::ErrorKind::server, std::string(kChecksumMismatch))
                          .from(base::Service::java));
  }
  if (!http::is_secure_address(ref.link)) {
    return base::fail(base::Error(base::ErrorKind::server, std::string(kInsecureAddress))
                          .from(base::Service::java));
  }

  TM_ASSIGN_OR_RETURN(auto package, fetch_package(client, ref, major, job));
  if (job.stop_requested())
    return base::fail(base::ErrorKind::stopped, std::string(async::kStoppedText));
  return install_package(package, game, major);
}

base::Result<fs::path> download_java_runtime(const http::Client& client,
                                             const endpoints::Endpoints& endpoints,
                                             const paths::GameDir& game, std::uint32_t major,
                                             async::MutexTable& locks,
                                             const async::JobContext& job) {
  auto lock = runtime_folder_lock(locks, bundled_java_dir(game.root(), major));
  std::lock_guard hold(*lock);
  return download_java_runtime_locked(client, endpoints, game, major, job);
}

base::Result<std::string> download_java(const http::Client& client,
                                        const endpoints::Endpoints& endpoints,
                                        const paths::GameDir& game, async::MutexTable& locks) {
  TM_ASSIGN_OR_RETURN(auto program,
                      download_java_runtime(client, endpoints, game, kCommandJavaMajor, locks));
  return base::utf8_lossy(program.string());
}

}  // namespace java
