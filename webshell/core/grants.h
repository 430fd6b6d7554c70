#pragma once

// The framework calls that both programs' pages are granted, and a helper to
// grant more.

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "webshell/core/config.h"

namespace webshell {

// Grants "plugin:<plugin>|<name>" for each of `names`.
void grant(GrantTable& grants, std::string_view plugin,
           std::initializer_list<std::string_view> names);

// The default set for our own pages in the windows labelled `windows`: events,
// the read-only queries of the application, paths, images, web views and
// windows (plus the maximize toggle a double click on a drag area uses), and
// closing resources. Nothing that moves, sizes, closes or creates a window.
GrantTable default_grants(std::vector<std::string> windows);

}  // namespace webshell
