// Stops a keyring test as it loads when it runs outside scripts/test-services,
// whose private session bus and keyring it needs (see test_services.h).
//
// Linked as an object library: nothing refers to this file, so an archive
// would leave it out.

#include "testing/test_services.h"

namespace {

struct RequireTestKeyring {
  RequireTestKeyring() {
    testkit::require_test_services("test keyring", "Keyring tests",
                                   "the private session bus and keyring");
  }
} require_at_load;

}  // namespace
