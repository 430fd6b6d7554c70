// The end of this test program. The launcher ends with _Exit; a test program
// returns from main, and exit() then tears down static objects while work
// that the tests' applications left on the shared runtime (timers, reads of
// hostile files still within their bounds) may still run against them. Once
// a test passed, the program crashed that way once in a busy run. The runtime
// is ended first, as its own notes ask.

#include <gtest/gtest.h>

#include "base/async/runtime.h"

namespace {

class RuntimeEnd : public ::testing::Environment {
 public:
  void TearDown() override { async::Runtime::shared().shutdown(); }
};

[[maybe_unused]] ::testing::Environment* const kRuntimeEnd =
    ::testing::AddGlobalTestEnvironment(new RuntimeEnd);

}  // namespace
