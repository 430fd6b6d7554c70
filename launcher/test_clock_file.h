#pragma once

// The launcher's clock moved by a test from outside, for the launcher built
// with test hooks: it stands at the seconds written in a file (0 while there
// is none) and moves on when the test writes a later figure. The windows'
// page lives (a page's time to get ready or to answer) and the HTTP client's
// time rules (the read time-out and the minimum rates) run on it, so a
// window test decides when their time runs out: a busy machine can neither
// hasten nor delay them, and a test that holds a reply still to read the
// page is never cut off by them. Never part of a release build.

#include <filesystem>
#include <memory>

#include "base/clock/clock.h"
#include "webshell/core/page_clock.h"

namespace launcher_test {

struct TestClock {
  std::shared_ptr<webshell::PageClock> pages;
  std::shared_ptr<const base::Clock> http;
};

// Follows `file` on the UI thread's loop, a few times a second; both clocks
// stand at the same figure.
TestClock test_clock_from_file(std::filesystem::path file);

}  // namespace launcher_test
