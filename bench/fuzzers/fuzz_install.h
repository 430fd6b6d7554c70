#pragma once

#include <functional>
#include <optional>

#include "bench/fuzzers/fuzz_check.h"
#include "bench/fuzzers/fuzz_game_dir.h"

// The version documents' readers and the planning of what they name are
// internal to the install; the targets over them compile them with their own
// file.
#include "launcher/src/install/game_install.cpp"

// Whether `path` lies strictly below `folder`, by its text alone.
inline bool fuzz_below(const std::filesystem::path& path, const std::filesystem::path& folder) {
  const std::filesystem::path relative = path.lexically_relative(folder);
  if (relative.empty() || relative == "." || relative.is_absolute()) return false;
  for (const auto& part : relative) {
    if (part == ".." || part.empty()) return false;
  }
  return path.lexically_normal() == path;
}

// The libraries a document names, planned by `plan_libraries` into a fresh
// plan; none when the plan is refused. Every planned code file (each one goes
// on the class path) lies below the libraries folder; each library key was
// planned once.
inline std::optional<install::Plan> fuzz_plan_libraries(
    const std::function<base::Result<void>(install::Plan&)>& plan_libraries) {
  install::Plan plan;
  if (!plan_libraries(plan)) return std::nullopt;
  fuzz_check(plan.keys.size() == plan.items.size(), "a library planned twice or not at all");
  for (std::size_t i = 0; i < plan.items.size(); ++i) {
    fuzz_check(fuzz_below(plan.items[i].dest.path(), fuzz_game_dirs().libraries),
               "a library outside the libraries folder");
  }
  return plan;
}
