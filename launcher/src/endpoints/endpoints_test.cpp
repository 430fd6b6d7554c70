#include "launcher/src/endpoints/endpoints.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace endpoints {
namespace {

TEST(Endpoints, FieldListNamesEveryEntryOnce) {
  // The table holds only address texts, so its size counts its entries.
  EXPECT_EQ(fields().size() * sizeof(std::string), sizeof(Endpoints))
      << "an entry of Endpoints is missing from fields()";
  // Each name reaches its own entry: mark every entry through the list.
  Endpoints marked;
  std::set<std::string_view> names;
  for (const auto& f : fields()) {
    EXPECT_TRUE(names.insert(f.name).second) << f.name;
    marked.*f.member = "marked:" + std::string(f.name);
  }
  for (const auto& f : fields()) EXPECT_EQ(marked.*f.member, "marked:" + std::string(f.name));
}

}  // namespace
}  // namespace endpoints
