#pragma once

// Test helper: a command's answer as the page receives it, or "error: " and
// the failure's text.

#include <string>

#include "base/result/result.h"
#include "launcher/src/command/command.h"

namespace command::test_support {

template <class R>
std::string answer_text(const base::Result<R>& r) {
  return r ? reply_answer(*r).dump() : "error: " + r.error().text();
}

}  // namespace command::test_support
