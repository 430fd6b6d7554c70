#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result/result.h"

// Relative paths that come from outside (the launcher manifest, version
// records, the asset index, the loader profile, managed-files.json, mod and
// pack archives, gallery names) are parsed once into SafeRelativePath.
// Everything that joins such a path to a folder of ours takes this type, so a
// path that climbs out of the folder cannot be represented at all.
namespace base {

// "Onveilig pad in manifest geweigerd: {path}"
std::string unsafe_path_text(std::string_view path);

class SafeRelativePath {
 public:
  // Both "/" and "\" separate parts. Refused, with unsafe_path_text(text):
  // an empty path (nothing left after dropping empty and "." parts), an
  // absolute path (a leading "/" or "\"), a NUL anywhere, a ":" anywhere
  // (drive letters, alternate streams, "file:" addresses) and any ".." part.
  static base::Result<SafeRelativePath> parse(std::string_view text);

  // The parts in order: never empty, none of them "", "." or "..", none
  // holding a separator, ":" or NUL.
  const std::vector<std::string>& parts() const { return parts_; }
  // The parts joined with "/".
  std::string text() const;
  // The last part.
  const std::string& file_name() const { return parts_.back(); }
  // `root` with the parts appended: always inside `root`.
  std::filesystem::path under(const std::filesystem::path& root) const;

  bool operator==(const SafeRelativePath&) const = default;

 private:
  explicit SafeRelativePath(std::vector<std::string> parts) : parts_(std::move(parts)) {}
  std::vector<std::string> parts_;
};

// True when some part of `path` (split at "/" and "\") is exactly "..".
bool has_parent_step(std::string_view path);

}  // namespace base
