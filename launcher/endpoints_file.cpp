/*
 * Parses a JSON object and overwrites the matching members of an endpoint table, looking each key
 * up by name and stopping at the first problem.
 */
#include "launcher/endpoints_file.h"

#include <string>

#include "base/files/files.h"
#include "base/json/json.h"

namespace launcher_test {

base::Result<endpoints::Endpoints> endpoints_from_file(const std::filesystem::path& file,
                                                       endpoints::Endpoints table) {
  const std::string name = file.string();
  auto text = base::read_file(file, base::kRecordFileLimit);
  if (!text) return base::fail(base::ErrorKind::not_found, "cannot read " + name);
  auto object = base::json::parse(*text);
  if (!object) return base::fail(base::ErrorKind::invalid, name + ": " + object.error().text());
  if (!object->is_object())
    return base::fail(base::ErrorKind::invalid, name + ": not a JSON object");
  // `table` is this function's own copy, so an error halfway leaves the caller's untouched; an
  // empty object returns it unchanged.
  for (const auto& [key, value] : object->items()) {
    const endpoints::Field* field = nullptr;
    for (const auto& f : endpoints::fields())
      if (f.name == key) field = &f;
    // Skipping a misspelled key would silently leave that entry at its old address.
    if (!field)
      return base::fail(base::ErrorKind::invalid, name + ": no endpoint named \"" + key + "\"");
    if (!value.is_string())
      return base::fail(base::ErrorKind::invalid, name + ": \"" + key + "\" is not a text");
    // `->` binds before `.*`, so this assigns the member that `field` points to.
    table.*field->member = value.get<std::string>();
  }
  return table;
}

}  // namespace launcher_test
