#pragma once

// The install lock: one per app, a managed state of its own. The play flow
// waits for it; a background pass takes it only when it is free; the
// game-folder move only tries it.

#include "base/async/runtime.h"

namespace install {

struct InstallLock : async::Mutex {};

}  // namespace install
