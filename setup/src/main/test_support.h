#pragma once

// Shared pieces of the setup's job tests: a fake installer package (a shell
// script) carried as a Blob, and reading the uninstall entry.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/crypto/crypto.h"
#include "base/result/result.h"
#include "platform/registry/registry.h"
#include "setup/src/common/blob.h"
#include "setup/src/common/install_dir.h"
#include "setup/src/common/names.h"
#include "setup/src/main/jobs.h"
#include "setup/src/main/steps.h"

namespace setup::test_support {

namespace fs = std::filesystem;

// A package whose bytes live as long as the object.
struct HeldBlob {
  std::string bytes;
  std::uint64_t payload_size = 0;
  std::string digest;
  Blob blob() const {
    return {
        {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, digest, payload_size};
  }
};

inline HeldBlob hold(std::string bytes, std::uint64_t payload_size) {
  HeldBlob held{std::move(bytes), payload_size, {}};
  held.digest = crypto::sha256_hex(held.bytes);
  return held;
}

inline std::string entry_path() {
  return std::string(kUninstallRoot) + "\\" + std::string(kEntryKeyName);
}

// The shell-quoted form of a path for the fake scripts.
inline std::string sh_quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

struct FakePackage {
  int exit_code = 0;
  // Files of 100,000 bytes written one by one, `pause` seconds apart.
  int files = 3;
  std::string pause = "0.2";
  bool write_launcher = true;
  bool write_entry = true;
  // What it writes on standard error before it ends; a signal it then
  // ends by (0: none).
  std::string said;
  int signal = 0;
  // Padding, so the package is written in several chunks.
  std::size_t size = 600'000;
};

// A package that installs into `dir` and writes the entry the way the real
// one does (InstallLocation, UninstallString) under `entry_folder`.
inline HeldBlob fake_package(const FakePackage& f, const fs::path& dir,
                             const fs::path& entry_folder) {
  std::string script = "#!/bin/sh\nset -e\n";
  script += "[ \"$1\" = /S ] || exit 97\n";
  script += "dir=" + sh_quote(dir.string()) + "\nmkdir -p \"$dir\"\n";
  for (int i = 0; i < f.files; ++i) {
    script += "head -c 100000 /dev/zero > \"$dir/part" + std::to_string(i) + "\"\nsleep " +
              f.pause + "\n";
  }
  if (f.write_launcher) script += "printf 'launcher' > \"$dir/tavenmoor-launcher\"\n";
  if (f.write_entry) {
    script += "mkdir -p " + sh_quote(entry_folder.string()) + "\n";
    script +=
        "printf '{\"InstallLocation\":\"%s\",\"UninstallString\":\"\\\\\"%s/uninstall\\\\\"\"}' "
        "\"$dir\" \"$dir\" > " +
        sh_quote((entry_folder / "values.json").string()) + "\n";
  }
  if (!f.said.empty()) script += "printf '%s' " + sh_quote(f.said) + " >&2\n";
  if (f.signal != 0) script += "kill -" + std::to_string(f.signal) + " $$\n";
  script += "exit " + std::to_string(f.exit_code) + "\n";
  if (script.size() < f.size) {
    script += "#";
    script.append(f.size - script.size(), 'x');
  }
  return hold(std::move(script), 3 * 100'000 + 8);
}

// The folder that holds the values of key `path` under the current user.
inline fs::path key_folder(const std::string& path) {
  fs::path folder = *platform::registry::hive_dir(platform::registry::Hive::current_user);
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('\\', start);
    if (end == std::string::npos) end = path.size();
    folder = folder / "keys" / path.substr(start, end - start);
    start = end + 1;
  }
  return folder;
}

inline std::optional<std::string> entry_value(const std::string& key_path,
                                              const std::string& name) {
  auto key = platform::registry::Key::open(platform::registry::Hive::current_user, key_path,
                                           platform::registry::Access::read);
  if (!key) return std::nullopt;
  auto value = key->get_text(name);
  if (!value || !*value) return std::nullopt;
  return **value;
}

// The jobs as the commands run them: their steps go to `app` as "step" events.
inline base::Result<void> install_reporting_to(const webshell::AppHandlePtr& app,
                                               const InstallJobOptions& options) {
  StepEvents steps(app);
  return run_install(steps, options);
}
inline base::Result<void> uninstall_reporting_to(const webshell::AppHandlePtr& app,
                                                 bool remove_data,
                                                 const UninstallJobOptions& options) {
  StepEvents steps(app);
  return run_uninstall(steps, remove_data, options);
}

}  // namespace setup::test_support
