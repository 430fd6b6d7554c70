#pragma once

#include <string_view>

#include "base/json/json.h"

// The "rules" of a version-record element (a library or an argument): which
// operating system and architecture the element is meant for.
namespace versions {

// This machine as the version records name it: the operating system is
// always "linux"; the architecture follows the build ("x86_64", "arm64",
// "x86", "arm32").
std::string_view rules_os_name();
std::string_view rules_machine_arch();

// True when the element applies here. A value that is not an array allows.
// Otherwise the answer starts false and every rule that applies sets it to
// (action == "allow"), later rules winning. A rule that is not an object
// applies and disallows; one with "features" never applies; one without "os"
// applies; one with an "os" object applies when its text "name" is this
// operating system and its text "arch", when it names a known architecture,
// is this machine's.
bool rules_allow(const base::json::Value* rules);
bool rules_allow(const base::json::Value& rules);

}  // namespace versions
