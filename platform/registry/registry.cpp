/*
 * Keeps a registry-like tree of keys on disk: a key is a folder with a JSON object of its values,
 * and its subkeys are folders nested below it. Key paths are split and checked before they become
 * file paths, and open and create turn them into a Key that remembers its own folder and that of
 * its hive. Changes take a lock file in the hive folder and hold it from load to store; reads take
 * no lock and rely on the values file being replaced as a whole. A missing value is an empty
 * result, while a missing key is an error except when deleting.
 */
#include "platform/registry/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "base/files/dir_fd.h"
#include "base/files/unique_fd.h"
#include "base/json/json.h"
#include "base/result/result.h"
#include "base/text/text.h"

namespace platform::registry {

namespace fs = std::filesystem;

namespace {

// Its presence as a regular file is what makes a folder a key; a key without values still holds an
// empty object.
constexpr const char* kValuesFile = "values.json";
// This extra level keeps subkey names apart from values.json and .lock, so a subkey may bear
// either name.
constexpr const char* kSubkeysFolder = "keys";

std::string missing_key_text() { return base::os_error_text(ENOENT); }

// The key's path below the hive as folder names; none for a path that could
// leave its folder or that names nothing.
std::optional<std::vector<std::string>> split_key_path(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  // With <= the empty part after a trailing backslash is still seen: for "A\" start becomes 2,
  // equal to the size, and the path is refused. An empty path is refused the same way, so the hive
  // itself can't be opened or deleted as a key.
  while (start <= path.size()) {
    std::size_t end = path.find('\\', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(start, end - start);
    if (part.empty() || part == "." || part == ".." || part.find('/') != std::string_view::npos ||
        part.find('\0') != std::string_view::npos) {
      return std::nullopt;
    }
    parts.emplace_back(part);
    start = end + 1;
  }
  return parts;
}

// "Software\Game" becomes <hive>/keys/Software/keys/Game.
fs::path key_folder(const fs::path& hive, const std::vector<std::string>& parts) {
  fs::path folder = hive;
  for (const auto& p : parts) folder = folder / kSubkeysFolder / p;
  return folder;
}

// The path is checked before the hive, so a malformed one is reported as invalid even without a
// hive. hive_folder is set on success only.
base::Result<fs::path> locate(Hive hive, std::string_view path, fs::path& hive_folder) {
  auto parts = split_key_path(path);
  if (!parts)
    return base::fail(base::ErrorKind::invalid, "Ongeldige registersleutel: " + std::string(path));
  auto dir = hive_dir(hive);
  if (!dir) return base::fail(base::ErrorKind::not_found, missing_key_text());
  hive_folder = *dir;
  return key_folder(*dir, *parts);
}

// One writer at a time per hive (launcher and setup may both write).
class HiveLock {
 public:
  // The hive folder must exist by now, as the lock file is made inside it. A constructor can't
  // return a failure, so callers must check error() before they touch any values. Closing the
  // descriptor at the end of the scope releases the lock.
  explicit HiveLock(const fs::path& hive) {
    auto fd = base::open_file_for_writing_at(AT_FDCWD, (hive / ".lock").string(),
                                             base::WriteOpen::keep, 0600);
    if (!fd) {
      error_ = fd.error();
      return;
    }
    fd_ = std::move(*fd);
    while (::flock(fd_.get(), LOCK_EX) != 0) {
      // A signal may interrupt the wait for another writer; only other errors give up.
      if (errno != EINTR) {
        error_ = errno;
        break;
      }
    }
  }
  HiveLock(const HiveLock&) = delete;
  HiveLock& operator=(const HiveLock&) = delete;
  int error() const { return error_; }

 private:
  base::UniqueFd fd_;
  int error_ = 0;
};

base::Result<void> make_folders(const fs::path& folder) {
  fs::path so_far;
  for (const auto& part : folder) {
    so_far /= part;
    if (so_far == so_far.root_path()) continue;
    // A folder that is already there is fine, also when another process made it a moment ago.
    if (::mkdir(so_far.c_str(), 0700) != 0 && errno != EEXIST)
      return std::unexpected(base::os_error(errno));
  }
  return {};
}

using Object = base::json::Value;

// A key whose values file is gone gives a read error here, so set can't bring a deleted key back.
base::Result<Object> load_values(const fs::path& folder) {
  TM_ASSIGN_OR_RETURN(auto text, base::read_file(folder / kValuesFile, base::kRecordFileLimit));
  auto value = base::json::parse(text);
  if (!value) {
    return base::fail(base::ErrorKind::invalid, "Registersleutel " + folder.string() +
                                                    " is beschadigd: " + value.error().text());
  }
  if (!value->is_object()) {
    return base::fail(base::ErrorKind::invalid,
                      "Registersleutel " + folder.string() + " is beschadigd: geen object");
  }
  return std::move(*value);
}

// Call this with the HiveLock held since before load_values. Otherwise two writers could load the
// same object, each add a value, and the later store would drop the earlier one.
base::Result<void> store_values(const fs::path& folder, const Object& values) {
  return base::write_file_atomic(folder / kValuesFile,
                                 base::json::write(values, base::json::Layout::pretty) + "\n");
}

bool exists_key(const fs::path& folder) {
  struct stat st {};
  return ::stat((folder / kValuesFile).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::optional<fs::path> hive_dir(Hive hive) {
  if (hive != Hive::current_user) return std::nullopt;
  fs::path config;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // An unset, empty or relative XDG_CONFIG_HOME falls back to $HOME/.config; a relative HOME
  // leaves no hive at all.
  if (xdg && xdg[0] == '/') {
    config = xdg;
  } else {
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') return std::nullopt;
    config = fs::path(home) / ".config";
  }
  return config / "tavenmoor-registry" / "HKEY_CURRENT_USER";
}

base::Result<Key> Key::open(Hive hive, std::string_view path, Access access) {
  fs::path hive_folder;
  TM_ASSIGN_OR_RETURN(auto folder, locate(hive, path, hive_folder));
  if (!exists_key(folder)) return base::fail(base::ErrorKind::not_found, missing_key_text());
  if (access == Access::write) {
    // Replacing values.json needs the right to write its folder.
    if (::access(folder.c_str(), W_OK) != 0 ||
        ::access((folder / kValuesFile).c_str(), W_OK) != 0) {
      return std::unexpected(base::os_error(errno));
    }
  }
  return Key(hive_folder, folder);
}

base::Result<Key> Key::create(Hive hive, std::string_view path) {
  fs::path hive_folder;
  TM_ASSIGN_OR_RETURN(auto folder, locate(hive, path, hive_folder));
  if (auto made = make_folders(hive_folder); !made) return base::fail(made);
  HiveLock lock(hive_folder);
  if (lock.error() != 0) return std::unexpected(base::os_error(lock.error()));
  // Every level becomes a key of its own, as the registry does.
  fs::path level = hive_folder;
  // locate has accepted this same path, so parts holds a value.
  auto parts = split_key_path(path);
  for (const auto& part : *parts) {
    level = level / kSubkeysFolder / part;
    if (auto made = make_folders(level); !made) return base::fail(made);
    // A level that exists keeps its values, so creating a key twice changes nothing.
    if (!exists_key(level)) {
      if (auto stored = store_values(level, Object::object()); !stored) return base::fail(stored);
    }
  }
  return Key(hive_folder, folder);
}

base::Result<std::optional<Value>> Key::get(std::string_view name) const {
  TM_ASSIGN_OR_RETURN(auto values, load_values(folder_));
  auto it = values.find(std::string(name));
  if (it == values.end()) return std::optional<Value>();
  if (it->is_string()) return std::optional<Value>(Value(it->get<std::string>()));
  // Of the numbers only unsigned integers count: 5 is returned, while -1, 1.5 or true ends in the
  // error below.
  if (it->is_number_unsigned()) return std::optional<Value>(Value(it->get<std::uint64_t>()));
  return base::fail(base::ErrorKind::invalid,
                    "Registerwaarde " + std::string(name) + " heeft een onbekend type.");
}

// A missing value stays empty as in get; a number is an error, not converted to text.
base::Result<std::optional<std::string>> Key::get_text(std::string_view name) const {
  TM_ASSIGN_OR_RETURN(auto value, get(name));
  if (!value) return std::optional<std::string>();
  if (auto* text = std::get_if<std::string>(&*value)) return std::optional<std::string>(*text);
  return base::fail(base::ErrorKind::invalid, std::string(kNotTextError));
}

base::Result<void> Key::set(std::string_view name, const Value& value) {
  HiveLock lock(hive_);
  if (lock.error() != 0) return std::unexpected(base::os_error(lock.error()));
  TM_ASSIGN_OR_RETURN(auto values, load_values(folder_));
  if (auto* text = std::get_if<std::string>(&value)) {
    values[std::string(name)] = *text;
  } else {
    values[std::string(name)] = std::get<std::uint64_t>(value);
  }
  return store_values(folder_, values);
}

base::Result<void> Key::remove_value(std::string_view name) {
  HiveLock lock(hive_);
  if (lock.error() != 0) return std::unexpected(base::os_error(lock.error()));
  TM_ASSIGN_OR_RETURN(auto values, load_values(folder_));
  // Removing an absent name succeeds without rewriting the file.
  if (values.erase(std::string(name)) == 0) return {};
  return store_values(folder_, values);
}

base::Result<std::vector<std::string>> Key::subkeys() const {
  std::vector<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(folder_ / kSubkeysFolder, ec);
  // The keys folder first appears with the first subkey, so its absence means an empty list.
  if (ec == std::errc::no_such_file_or_directory) return names;
  if (ec) return std::unexpected(base::io_error(ec));
  // A failed step ends the iteration as if the folder had no more entries;
  // ec is what tells the two apart.
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    if (exists_key(it->path())) names.push_back(it->path().filename().string());
  }
  if (ec) return std::unexpected(base::io_error(ec));
  // Directory order is unspecified; sorting gives callers a stable one.
  std::sort(names.begin(), names.end());
  return names;
}

base::Result<void> delete_key_tree(Hive hive, std::string_view path) {
  fs::path hive_folder;
  auto folder = locate(hive, path, hive_folder);
  if (!folder) {
    // locate fails for a bad path as well as for a missing hive; splitting again tells them apart,
    // and only the bad path is an error.
    if (!split_key_path(path)) return base::fail(folder);
    return {};  // no hive: nothing to delete
  }
  if (!exists_key(*folder)) return {};
  HiveLock lock(hive_folder);
  if (lock.error() != 0) return std::unexpected(base::os_error(lock.error()));
  std::error_code ec;
  // Subkeys lie inside the key's folder, so they go with it.
  fs::remove_all(*folder, ec);
  if (ec) return std::unexpected(base::io_error(ec));
  return {};
}

}  // namespace platform::registry
