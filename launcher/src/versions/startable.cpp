/*
 * Turns a version record away when a library that applies here lists natives for this system. The
 * libraries are walked in order and the first match ends the walk with an error naming the version
 * id; a record without a library array passes.
 */
#include "launcher/src/versions/startable.h"

#include <string>

#include "launcher/src/versions/rules.h"

namespace versions {

namespace {

// A library that brings its natives for this system as a classifier.
bool has_classifier_natives(const base::json::Value& library) {
  // Rules come first: a library they exclude here does not count, even with a "linux" entry under
  // "natives".
  if (!library.is_object() || !rules_allow(base::json::member(library, "rules"))) return false;
  const base::json::Value* natives = base::json::member(library, "natives");
  return natives && natives->is_object() && natives->contains(std::string(rules_os_name()));
}

}  // namespace

base::Result<void> check_startable(const base::json::Value& record, std::string_view id) {
  const base::json::Value* libraries = base::json::member(record, "libraries");
  if (!libraries || !libraries->is_array()) return {};
  for (const auto& library : *libraries) {
    if (has_classifier_natives(library)) {
      return base::fail(base::Error(base::ErrorKind::other,
                                    "Deze launcher ondersteunt Minecraft " + std::string(id) +
                                        " niet. Meld het bij de beheerders van de server.")
                            .because(base::Reason::unsupported_version));
    }
  }
  return {};
}

}  // namespace versions
