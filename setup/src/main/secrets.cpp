#include <libsecret/secret.h>

#include "setup/src/main/jobs.h"

namespace setup {

void clear_launcher_secrets(const std::string& service) {
  // Every item whose "service" is the launcher's, whatever its entry name
  // (session, tokens, per-account entries and their chunks, the link token).
  static const SecretSchema schema = {"org.tavenmoor.Launcher.Credential",
                                      SECRET_SCHEMA_DONT_MATCH_NAME,
                                      {
                                          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                      },
                                      0,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr};
  GError* error = nullptr;
  // Clearing removes every matching item; it reports false when none was left.
  (void)secret_password_clear_sync(&schema, nullptr, &error, "service", service.c_str(), nullptr);
  if (error != nullptr) g_error_free(error);
}

}  // namespace setup
