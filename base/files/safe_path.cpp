/*
 * Cuts a path text into parts, refuses the dangerous forms and joins the accepted parts again.
 * parse and has_parent_step use the same splitter, so both treat "\" as a separator on every
 * platform. The checks happen once, in parse; text and under rely on what it left in parts_ and
 * test nothing again.
 */
#include "base/files/safe_path.h"

#include "base/result/result.h"

namespace base {

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

std::vector<std::string_view> split_parts(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // The loop runs one step past the end so that the last part is pushed too: "a//b" gives "a", ""
  // and "b", and an empty text gives one empty part.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || is_separator(text[i])) {
      parts.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

}  // namespace

std::string unsafe_path_text(std::string_view path) {
  return "Onveilig pad in manifest geweigerd: " + std::string(path);
}

base::Result<SafeRelativePath> SafeRelativePath::parse(std::string_view text) {
  auto refuse = [&] { return base::fail(base::ErrorKind::invalid, unsafe_path_text(text)); };
  if (text.empty() || is_separator(text.front())) return refuse();
  if (text.find('\0') != std::string_view::npos) return refuse();
  if (text.find(':') != std::string_view::npos) return refuse();
  std::vector<std::string> parts;
  for (std::string_view part : split_parts(text)) {
    if (part == "..") return refuse();
    // "mods//a.jar" and "./mods/a.jar" name the same file as "mods/a.jar".
    if (part.empty() || part == ".") continue;
    parts.emplace_back(part);
  }
  if (parts.empty()) return refuse();
  return SafeRelativePath(std::move(parts));
}

std::string SafeRelativePath::text() const {
  std::string out;
  for (const auto& part : parts_) {
    if (!out.empty()) out.push_back('/');
    out += part;
  }
  return out;
}

std::filesystem::path SafeRelativePath::under(const std::filesystem::path& root) const {
  std::filesystem::path out = root;
  // An absolute part would make /= replace the root; parse lets no separator or ":" into a part.
  for (const auto& part : parts_) out /= part;
  return out;
}

bool has_parent_step(std::string_view path) {
  for (std::string_view part : split_parts(path))
    if (part == "..") return true;
  return false;
}

}  // namespace base
