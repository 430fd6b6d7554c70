#pragma once

// Test helper: key pairs and signatures made with the real minisign tool.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/process/process.h"
#include "testing/temp_env.h"

namespace updater::test_support {

struct MinisignKeyPair {
  std::filesystem::path public_file, secret_file;
  std::string public_text() const { return testkit::read_text(public_file); }
};

inline void run_minisign(std::vector<std::string> args) {
  platform::ProcessOptions options;
  options.program = "/usr/bin/minisign";
  options.args = std::move(args);
  options.stdout_to = platform::Output::capture;
  options.stderr_to = platform::Output::capture;
  auto result = platform::run_process(options, {.time_limit = std::chrono::seconds(30)});
  ASSERT_TRUE(result.has_value()) << result.error();
  ASSERT_TRUE(result->status.success()) << result->stderr_text << result->stdout_text;
}

// A key pair without password in `folder` (created).
inline MinisignKeyPair make_key_pair(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  MinisignKeyPair pair{folder / "update.pub", folder / "update.key"};
  run_minisign({"-G", "-W", "-p", pair.public_file.string(), "-s", pair.secret_file.string()});
  return pair;
}

// The signature file's text for `file`; `legacy` signs the whole file
// instead of its digest.
inline std::string sign_file(const MinisignKeyPair& pair, const std::filesystem::path& file,
                             const std::string& trusted_comment, bool legacy = false) {
  auto sig = std::filesystem::path(file.string() + ".minisig");
  std::vector<std::string> args{"-S",         "-s",          pair.secret_file.string(),
                                "-m",         file.string(), "-x",
                                sig.string(), "-t",          trusted_comment};
  if (legacy) args.push_back("-l");
  run_minisign(args);
  return testkit::read_text(sig);
}

}  // namespace updater::test_support
