#include "platform/secrets/keyring_backend.h"
#include "setup/src/main/jobs.h"

namespace setup {

void clear_launcher_secrets(const std::string& service) {
  // Every item of the launcher's service, whatever its entry name (session,
  // tokens, per-account entries and their chunks, the link token). Removing
  // the data goes on when the keyring cannot be reached.
  (void)platform::clear_keyring_service(service);
}

}  // namespace setup
