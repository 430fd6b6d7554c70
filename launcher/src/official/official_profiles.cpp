/*
 * Edits the official launcher's profiles files and reads the active player's id from its accounts
 * files. A profile write reads the whole document, backs up its bytes, changes our entry in memory
 * and replaces the file by a rename, so a failure before the rename leaves the old file in place.
 * Removal takes the same path in reverse and reports only success or not. The accounts side only
 * reads: it picks one account and returns its id in dashed form, or nothing.
 */
#include "launcher/src/official/official_profiles.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <system_error>

#include "base/crypto/crypto.h"
#include "base/files/files.h"
#include "base/result/result.h"
#include "base/text/text.h"
#include "launcher/src/launch/command_line.h"
#include "launcher/src/official/official_launcher.h"
#include "platform/folders/folders.h"

// The icon's bytes are linked into the program. Its size is a separate symbol because sizeof does
// not work on an array declared without a length.
extern const std::uint8_t tm_official_profile_icon_png[];
extern const std::size_t tm_official_profile_icon_png_size;

namespace official {

namespace fs = std::filesystem;
using base::json::Value;

namespace {

// Passes a missing folder on as a missing file, so the four lookups below need no check of their
// own.
std::optional<fs::path> in(const std::optional<fs::path>& dir, std::string_view name) {
  if (!dir) return std::nullopt;
  return *dir / name;
}

// A Linux path may hold bytes that are not UTF-8, which JSON text cannot carry.
std::string path_text(const fs::path& path) { return base::utf8_lossy(path.native()); }

// Appends to the file name itself: "p.json" becomes "p.json.tavenmoor-tmp", where the path
// operator / would make a child of it.
fs::path with_suffix(const fs::path& path, std::string_view suffix) {
  return fs::path(path.native() + std::string(suffix));
}

std::string join(const std::vector<std::string>& parts, char separator) {
  std::string out;
  for (const std::string& part : parts) {
    if (!out.empty()) out += separator;
    out += part;
  }
  return out;
}

// The same form as the outfit file's player ids.
std::optional<std::string> normalize_uuid(std::string_view id) {
  // Dashes are dropped wherever they stand, so only the digits count.
  std::string hex;
  for (char c : id) {
    if (c == '-') continue;
    // The cast matters: isxdigit and tolower are undefined for a negative char, which a byte above
    // 127 can be.
    if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    hex += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  // 8, 4, 4, 4 and 12 digits make 32, so the cuts below stay within the string.
  if (hex.size() != 32) return std::nullopt;
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
         hex.substr(16, 4) + "-" + hex.substr(20);
}

fs::path backup_path(const fs::path& profiles_path) {
  // Older versions of that launcher kept sign-in data in this file too.
  return with_suffix(profiles_path, ".tavenmoor-backup");
}

// Writes `document` through "<file>.tavenmoor-tmp" and renames it over the
// profiles file; the new file keeps `old_mode` when the old file had one and
// is private otherwise. The temporary file has that mode from its first byte:
// the document may hold that launcher's access tokens.
base::Result<void> replace_profiles_file(const fs::path& profiles_path, const Value& document,
                                         std::optional<mode_t> old_mode) {
  // The temporary file stands beside the profiles file because a rename cannot cross file systems.
  const fs::path temp = with_suffix(profiles_path, ".tavenmoor-tmp");
  const std::string text =
      base::json::write(document, base::json::Layout::pretty, base::json::KeyOrder::byte_order);
  if (auto written = base::write_fresh_file(temp, text, old_mode.value_or(0600)); !written)
    return base::fail(written);
  std::error_code ec;
  // A rename within one file system swaps the file in one step, so a reader sees the old document
  // or the new one, not half of one.
  fs::rename(temp, profiles_path, ec);
  if (ec) return std::unexpected(base::io_error(ec));
  return {};
}

}  // namespace

std::optional<fs::path> official_launcher_dir() { return platform::minecraft_launcher_folder(); }

std::optional<fs::path> store_launcher_dir() { return platform::minecraft_flatpak_folder(); }

std::optional<fs::path> profiles_file() { return in(official_launcher_dir(), kProfilesFileName); }
std::optional<fs::path> store_profiles_file() {
  return in(store_launcher_dir(), kStoreProfilesFileName);
}
std::optional<fs::path> accounts_file() { return in(official_launcher_dir(), kAccountsFileName); }
std::optional<fs::path> store_accounts_file() {
  return in(store_launcher_dir(), kStoreAccountsFileName);
}

std::string profile_time_text(const base::Clock& clock) {
  const std::int64_t millis = clock.unix_millis();
  // Whole seconds only, so 1'772'874'302'999 becomes 1'772'874'302. A negative clock is held at 0.
  const std::time_t seconds = millis > 0 ? static_cast<std::time_t>(millis / 1000) : 0;
  std::tm utc{};
  ::gmtime_r(&seconds, &utc);
  char text[32];
  // The milliseconds are literal text, since strftime has no field for them.
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S.000Z", &utc);
  return text;
}

std::string profile_icon_data_url() {
  const std::string_view png(reinterpret_cast<const char*>(tm_official_profile_icon_png),
                             tm_official_profile_icon_png_size);
  return "data:image/png;base64," + crypto::base64_encode(png, crypto::Base64::Standard);
}

base::Result<void> write_official_profile(const fs::path& profiles_path,
                                          const OfficialProfile& profile,
                                          const base::Clock& clock) {
  const std::string shown = path_text(profiles_path);
  std::optional<mode_t> old_mode;
  Value document;

  struct stat st {};
  // ENOTDIR means that a parent in the path is a file, so the profiles file cannot exist either.
  // With other errors, such as a refused permission, the file may exist, so they go to the branch
  // that has to read it.
  if (::stat(profiles_path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR)) {
    document = Value::object();
    document["profiles"] = Value::object();
    document["settings"] = Value::object();
    document["version"] = 3;
  } else {
    // Only a file that is not there starts empty; one we cannot read must
    // never be replaced by our profile alone.
    auto bytes = base::read_file(profiles_path, base::kEditableFileLimit);
    if (!bytes)
      return base::fail(bytes.error().with_text(shown + " is niet te lezen (" +
                                                bytes.error().text() + "); niets aangepast"));
    // The mask drops the file type bits of st_mode and keeps the permission bits, for the new file
    // to take over.
    old_mode = st.st_mode & 07777;
    // Copied before parsing, so a file that turns out not to be JSON has a backup as well. A later
    // write replaces this backup with the bytes it finds then.
    if (auto backup = base::write_file_atomic(backup_path(profiles_path), *bytes,
                                              base::FileAccess::owner_only);
        !backup)
      return base::fail(backup.error().with_lead("Back-up maken mislukt: "));
    auto parsed = base::json::parse(*bytes, {.duplicates = base::json::Duplicates::last_wins});
    if (!parsed)
      return base::fail(base::ErrorKind::invalid, shown + " is geen geldige JSON (" +
                                                      parsed.error().text() + "); niets aangepast");
    if (!parsed->is_object())
      return base::fail(base::ErrorKind::invalid, shown + " heeft een onverwacht formaat");
    document = std::move(*parsed);
  }

  // Indexing adds a null member when "profiles" is missing, and the next line turns that, or a
  // value of another type, into an object. The reference points into document, so changes made
  // through it are what gets written.
  Value& profiles = document["profiles"];
  if (!profiles.is_object()) profiles = Value::object();

  const std::string now = profile_time_text(clock);
  Value entry = Value::object();
  // An existing object is copied whole, so members we do not set survive. An entry of another type
  // is replaced by an empty object, which gets its "created" further down.
  if (auto existing = profiles.find(kProfileKey); existing != profiles.end()) {
    if (existing->is_object()) entry = *existing;
  } else {
    entry["created"] = now;
  }
  entry["name"] = "ZELK";
  entry["type"] = "custom";
  entry["icon"] = profile_icon_data_url();
  entry["lastVersionId"] = profile.version_id;
  std::error_code ec;
  // The official launcher need not run in our working folder, so a relative path would lead
  // elsewhere. When it cannot be resolved, the path is written as given.
  const fs::path game_dir = fs::absolute(profile.game_dir, ec);
  entry["gameDir"] = path_text(ec ? profile.game_dir : game_dir);
  entry["javaArgs"] = join(launch::jvm_flags(profile.ram_mb), ' ');
  if (profile.window) {
    Value resolution = Value::object();
    resolution["height"] = profile.window->height;
    resolution["width"] = profile.window->width;
    entry["resolution"] = std::move(resolution);
  } else {
    // The copied entry may still hold the size of an earlier write, which would otherwise stay in
    // force.
    entry.erase("resolution");
  }
  entry["lastUsed"] = now;
  // Catches an existing entry that was not an object or had no "created". Only presence counts, so
  // a "created" of an odd type, such as 7, is kept.
  if (!entry.contains("created")) entry["created"] = now;
  profiles[std::string(kProfileKey)] = std::move(entry);

  // A bare file name has no parent, and there is no folder to make then.
  if (profiles_path.has_parent_path())
    TM_RETURN_IF_ERROR(base::make_folders(profiles_path.parent_path(), 0755));
  // The profiles file itself changes only here; the returns above leave it as it was.
  return replace_profiles_file(profiles_path, document, old_mode);
}

// Works on a parsed copy: the entry is erased in memory, and the file changes only with the final
// rename. The result is a plain bool, so a caller cannot tell "nothing to remove" from a failed
// write.
bool remove_official_profile(const fs::path& profiles_path) {
  struct stat st {};
  if (::stat(profiles_path.c_str(), &st) != 0) return false;
  auto bytes = base::read_file(profiles_path, base::kEditableFileLimit);
  if (!bytes) return false;
  auto document = base::json::parse(*bytes, {.duplicates = base::json::Duplicates::last_wins});
  if (!document || !document->is_object()) return false;
  auto profiles = document->find("profiles");
  if (profiles == document->end() || !profiles->is_object()) return false;
  // A file without our entry is left before the backup, so an older backup is not overwritten for
  // nothing.
  if (profiles->erase(std::string(kProfileKey)) == 0) return false;
  (void)base::write_file_atomic(backup_path(profiles_path), *bytes, base::FileAccess::owner_only);
  return replace_profiles_file(profiles_path, *document, st.st_mode & 07777).has_value();
}

// Looks up the account first and its id second. Once an account is chosen there is no second try:
// if its id is missing or malformed the answer is nullopt, even when another account has a good
// one.
std::optional<std::string> official_active_uuid(const Value& accounts_document) {
  if (!accounts_document.is_object()) return std::nullopt;
  auto accounts = accounts_document.find("accounts");
  if (accounts == accounts_document.end() || !accounts->is_object() || accounts->empty())
    return std::nullopt;

  const Value* account = nullptr;
  // An active id that is not a string, or names no account, leaves account null and so leads to
  // the smallest key.
  if (auto active = accounts_document.find("activeAccountLocalId");
      active != accounts_document.end() && active->is_string()) {
    if (auto named = accounts->find(active->get_ref<const std::string&>());
        named != accounts->end())
      account = &*named;
  }
  if (!account) {
    // The smallest key in byte order, whatever order the file has them in.
    auto first = accounts->items().begin();
    // Keys compare by bytes, so "B" comes before "a". The map is known not to be empty here, which
    // makes first valid.
    for (auto it = accounts->items().begin(); it != accounts->items().end(); ++it)
      if (it.key() < first.key()) first = it;
    account = &first.value();
  }

  if (!account->is_object()) return std::nullopt;
  auto mc = account->find("minecraftProfile");
  if (mc == account->end() || !mc->is_object()) return std::nullopt;
  auto id = mc->find("id");
  if (id == mc->end() || !id->is_string()) return std::nullopt;
  return normalize_uuid(id->get_ref<const std::string&>());
}

// A missing, unreadable or broken file gives nullopt like a file without a player. The parsed
// document lives only for this call.
std::optional<std::string> read_official_active_uuid(const fs::path& accounts_path) {
  auto bytes = base::read_file(accounts_path, base::kEditableFileLimit);
  if (!bytes) return std::nullopt;
  auto parsed = base::json::parse(*bytes, {.duplicates = base::json::Duplicates::last_wins});
  if (!parsed) return std::nullopt;
  return official_active_uuid(*parsed);
}

}  // namespace official
