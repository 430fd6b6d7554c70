#pragma once

// What the running launcher hands every piece of its work, whoever starts it
// (a page command, or the program itself at start-up), and the one answer
// for work that comes before the launcher has it.

#include <string>
#include <string_view>

#include "base/result/error.h"

namespace facts {

inline constexpr std::string_view kNoStateText = "De launcher is nog niet klaar met starten.";

// The failure of work that needs the launcher's shared state before start-up
// has registered it: busy, with kNoStateText.
inline base::Error not_ready() {
  return base::Error(base::ErrorKind::busy, std::string(kNoStateText));
}

}  // namespace facts
