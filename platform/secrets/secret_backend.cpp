/*
 * Builds the error values of the credential layer, joining a fault code to its text, with the
 * caller's detail added where there is one. Callers should branch on the fault: damaged and
 * failure begin with the same words, so text alone can mislead.
 */
#include "platform/secrets/secret_backend.h"

namespace platform {

SecretError secret_not_found() {
  return {SecretFault::not_found, "No matching entry found in secure storage"};
}

SecretError secret_no_access(const std::string& detail) {
  return {SecretFault::no_access, "Couldn't access platform secure storage: " + detail};
}

SecretError secret_failure(const std::string& detail) {
  return {SecretFault::failure, "Platform secure storage failure: " + detail};
}

SecretError secret_too_long(const std::string& attribute, std::size_t limit) {
  return {SecretFault::too_long, "Attribute '" + attribute + "' is longer than platform limit of " +
                                     std::to_string(limit) + " chars"};
}

SecretError secret_damaged() {
  return {SecretFault::damaged, "Platform secure storage failure: stored value is not valid UTF-8"};
}

}  // namespace platform
