#pragma once

// The composition root's pass to the process-wide facts
// (base/pass/root_pass.h). Only lib/, the programs and their tests include
// this header (scripts/check-layers holds to that).

#include "base/pass/root_pass.h"

namespace lib {

class Root {
 public:
  static base::RootPass pass() { return {}; }
};

}  // namespace lib
