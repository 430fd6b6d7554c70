#pragma once

// The endpoint table's entries pointed at local fake services from a JSON
// file, for the test tools (tm-invoke, the launcher built with test hooks):
// an object whose keys name entries of the table (e.g. "modrinth_api") and
// whose values replace their addresses. Never part of a release build.

#include <filesystem>

#include "base/result/result.h"
#include "launcher/src/endpoints/endpoints.h"

namespace launcher_test {

// `table` with the file's addresses in place. Error: a text for the test's
// log naming the file and what is wrong with it.
base::Result<endpoints::Endpoints> endpoints_from_file(const std::filesystem::path& file,
                                                       endpoints::Endpoints table);

}  // namespace launcher_test
