#pragma once

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

// A property every input must keep; a broken one ends the run as a crash, so
// libFuzzer keeps the input.
inline void fuzz_check(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "fuzz: %s\n", what);
  std::abort();
}

// The input as text, and split at its first line feed into two texts.
inline std::string_view fuzz_text(const unsigned char* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}
inline std::pair<std::string_view, std::string_view> fuzz_halves(std::string_view text) {
  const std::size_t lf = text.find('\n');
  if (lf == std::string_view::npos) return {text, {}};
  return {text.substr(0, lf), text.substr(lf + 1)};
}

// A private folder in the temporary folder, made once per run of a target,
// for targets that read and write files.
inline const std::filesystem::path& fuzz_folder() {
  static const std::filesystem::path folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "tm-fuzz-XXXXXX").string();
    fuzz_check(::mkdtemp(pattern.data()) != nullptr, "no temporary folder");
    return std::filesystem::path(pattern);
  }();
  return folder;
}
