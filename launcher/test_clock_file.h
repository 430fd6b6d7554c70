#pragma once

// The windows' page clock moved by a test from outside, for the launcher
// built with test hooks: the clock stands at the seconds written in a file
// (0 while there is none) and moves on when the test writes a later figure.
// A window test then decides when a page's time to get ready or to answer
// runs out, and a busy machine can neither hasten nor delay it. Never part
// of a release build.

#include <filesystem>
#include <memory>

#include "webshell/core/page_clock.h"

namespace launcher_test {

// Follows `file` on the UI thread's loop, a few times a second.
std::shared_ptr<webshell::PageClock> page_clock_from_file(std::filesystem::path file);

}  // namespace launcher_test
