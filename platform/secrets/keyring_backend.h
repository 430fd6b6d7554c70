#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <string>

#include "base/result/result.h"
#include "platform/secrets/secret_backend.h"

namespace platform {

// The user's Secret Service keyring (gnome-keyring, KWallet, ...) through
// libsecret: one item per entry in the default collection, found by the
// attributes "service" and "entry".
//
// Every call is served on one private worker thread with its own GLib main
// context and waits for its answer at most `time_limit`; a call that runs out
// of time is cancelled and reported as no_access, so a missing or hung
// keyring daemon never blocks the caller for longer. A locked keyring is
// reported as no_access too: nothing here asks the user to unlock it.
//
// The calls block for up to the time limit, so they refuse to run on a thread
// that is running the default GLib main loop (the UI thread).
std::shared_ptr<SecretBackend> make_keyring_backend(
    std::string service, std::chrono::milliseconds time_limit = std::chrono::seconds(10));

// Removes every item of `service` from the keyring, whatever its entry name
// (sessions, tokens, chunks of long values), as removing the program's data
// does. Nothing to remove is success; bounded and refused on the UI thread
// like the backend's calls, and no_access when items stay behind locked.
base::Result<void, SecretError> clear_keyring_service(
    const std::string& service, std::chrono::milliseconds time_limit = std::chrono::seconds(10));

}  // namespace platform
