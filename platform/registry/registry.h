#pragma once

// A small stand-in for the per-user registry: keys such as
// "Software\Microsoft\Windows\CurrentVersion\Uninstall\TavenMoor Launcher"
// whose values are texts or unsigned numbers. The launcher and the setup
// program share it.
//
// Storage: $XDG_CONFIG_HOME (else $HOME/.config) + "tavenmoor-registry/
// HKEY_CURRENT_USER". A key is a folder holding "values.json" (one JSON
// object: a string is a text value, a non-negative integer a number value);
// its subkeys lie in its sub-folder "keys". Writes replace values.json
// atomically under a lock shared by all writers of the hive. Key and value
// names compare exactly (case matters).
//
// There is no machine-wide hive on this system: opening a key under
// Hive::local_machine fails as a missing key does.
//
// Errors are texts: the system's "<message> (os error N)" or a Dutch text
// for a damaged key file.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result/result.h"

namespace platform::registry {

enum class Hive { current_user, local_machine };
enum class Access { read, write };

using Value = std::variant<std::string, std::uint64_t>;

// The folder of the current user's hive; none when neither XDG_CONFIG_HOME
// nor HOME gives an absolute path.
std::optional<std::filesystem::path> hive_dir(Hive hive);

class Key {
 public:
  // Opens an existing key. Access::write also checks that its file may be
  // replaced. A missing key (or hive) fails with the system's text for a
  // missing file.
  static base::Result<Key> open(Hive hive, std::string_view path, Access access);
  // Opens the key, creating it and every missing parent (empty).
  static base::Result<Key> create(Hive hive, std::string_view path);

  // The value, none when the key has no value of that name.
  base::Result<std::optional<Value>> get(std::string_view name) const;
  // A text value; none when missing; an error when the value is a number.
  base::Result<std::optional<std::string>> get_text(std::string_view name) const;

  base::Result<void> set(std::string_view name, const Value& value);
  base::Result<void> set_text(std::string_view name, std::string_view text) {
    return set(name, Value(std::string(text)));
  }
  base::Result<void> set_number(std::string_view name, std::uint64_t number) {
    return set(name, Value(number));
  }
  // Removing a missing value is no error.
  base::Result<void> remove_value(std::string_view name);

  // Names of the direct subkeys, in byte order.
  base::Result<std::vector<std::string>> subkeys() const;

  const std::filesystem::path& folder() const { return folder_; }

 private:
  Key(std::filesystem::path hive, std::filesystem::path folder)
      : hive_(std::move(hive)), folder_(std::move(folder)) {}
  std::filesystem::path hive_;
  std::filesystem::path folder_;
};

// Deletes the key with all its values and subkeys. A missing key is no error.
base::Result<void> delete_key_tree(Hive hive, std::string_view path);

// The text given when a value has another type than text.
inline constexpr std::string_view kNotTextError = "De registerwaarde is geen tekst.";

}  // namespace platform::registry
