/*
 * Renames legacy desktop entries, corrects the uninstall values and records in brand.json that
 * this was done. rebrand_install drives it: the shortcut step and then the registry step fill one
 * shared Run, and the marker is written only when that Run holds no errors. The marker does not
 * switch the steps off: both look again on each call, so a legacy entry that returns is handled
 * too. Failures are collected and logged at the end, so trouble with one shortcut does not keep
 * the others or the registry from being handled.
 */
#include "launcher/src/rebrand/rebrand.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "base/files/files.h"
#include "base/json/json.h"
#include "base/result/result.h"
#include "base/text/text.h"
#include "launcher/src/logs/logs.h"
#include "launcher/src/paths/paths.h"
#include "platform/folders/folders.h"

namespace rebrand {

namespace fs = std::filesystem;
using platform::registry::Access;
using platform::registry::Hive;
using platform::registry::Key;

namespace {

// Legacy desktop-entry names, in the order they are handled.
constexpr std::string_view kLegacyNames[] = {"TavenMoor Launcher", "ZELK Launcher"};

// Desktop, the programs sub-folder "TavenMoor", the programs folder; each
// only when it can be found.
std::vector<fs::path> shortcut_folders() {
  // The folders need not exist: fix_shortcuts tests each legacy file itself and skips what is not
  // there.
  std::vector<fs::path> folders;
  if (auto desktop = platform::desktop_dir()) folders.push_back(*desktop);
  if (auto apps = platform::applications_dir()) {
    folders.push_back(*apps / "TavenMoor");
    folders.push_back(*apps);
  }
  return folders;
}

// Whether a desktop-entry line sets Name, plain or localised ("Name[nl]").
bool is_name_line(std::string_view line) {
  // The text has to start the line, so "GenericName=" does not match. "NameX=" fails at the last
  // check, since after the four letters only a [..] part and spaces may come before the =.
  if (!line.starts_with("Name")) return false;
  line.remove_prefix(4);
  if (line.starts_with('[')) {
    const std::size_t close = line.find(']');
    if (close == std::string_view::npos) return false;
    line.remove_prefix(close + 1);
  }
  while (line.starts_with(' ')) line.remove_prefix(1);
  return line.starts_with('=');
}

// The entry's text with every Name line of its [Desktop Entry] group set to
// the current title (one added after the group's header when it has none).
// Other groups, keys, comments and line ends stay as they are.
std::string with_current_name(std::string_view text) {
  std::string out;
  // insert_at is an offset into `out`, not into `text`: the two drift apart once a replaced line
  // has another length.
  bool in_entry = false, named = false;
  std::size_t insert_at = std::string::npos;
  while (!text.empty()) {
    const std::size_t lf = text.find('\n');
    // The line keeps its LF, and a last line without one is taken whole, so copying lines
    // unchanged gives back the same bytes.
    std::string_view line = text.substr(0, lf == std::string_view::npos ? text.size() : lf + 1);
    text.remove_prefix(line.size());
    std::string_view body = line;
    if (body.ends_with('\n')) body.remove_suffix(1);
    // `end` holds the exact line end for putting back. For "Name=x\r\n" the body loses LF and then
    // CR, and `end` grows from "\n" to "\r\n".
    std::string_view end = line.substr(body.size());
    if (body.ends_with('\r')) {
      body.remove_suffix(1);
      end = line.substr(body.size());
    }
    // Each group header decides anew, so the Name of "[Desktop Action play]" is left alone.
    if (body.starts_with('[')) {
      in_entry = body == "[Desktop Entry]";
      out += line;
      if (in_entry) insert_at = out.size();
      continue;
    }
    if (in_entry && is_name_line(body)) {
      // The key is kept up to the first space or =, which is_name_line has shown to be present.
      // "Name = Old" becomes "Name=ZELK RP Launcher".
      out += std::string(body.substr(0, body.find_first_of(" ="))) + "=" +
             std::string(kProductTitle) + std::string(end);
      named = true;
      continue;
    }
    out += line;
  }
  // Only after the last line is it certain that no Name line exists. Text without a [Desktop
  // Entry] header leaves insert_at unset and comes out unchanged.
  if (!named && insert_at != std::string::npos) {
    out.insert(insert_at, "Name=" + std::string(kProductTitle) + "\n");
  }
  return out;
}

// Runs after the file has its new file name. A failure here lands in the shared errors and so
// holds back the brand.json marker.
void rename_inside(const fs::path& entry, std::vector<std::string>& errors) {
  auto text = base::read_file(entry, base::kRecordFileLimit);
  if (!text) {
    errors.push_back(entry.string() + ": " + text.error().text());
    return;
  }
  const std::string renamed = with_current_name(*text);
  // Equal text means there is nothing to change, so the file is not rewritten.
  if (renamed == *text) return;
  if (auto written = base::write_file_atomic(entry, renamed); !written) {
    errors.push_back(entry.string() + ": " + written.error().text());
  }
}

// What one run did. `moved` holds new paths and `removed` old ones; the summary adds the two
// counts. An empty `errors` is the condition for writing brand.json.
struct Run {
  std::vector<fs::path> moved, removed;
  std::vector<std::string> errors;
  bool registry_changed = false;
};

// The order of kLegacyNames decides which entry survives. With both in one folder the first is
// renamed to the current title; the second then finds that name taken and is deleted, giving one
// moved and one removed.
void fix_shortcuts(Run& run) {
  const std::string current = std::string(kProductTitle) + ".desktop";
  for (const auto& folder : shortcut_folders()) {
    for (auto name : kLegacyNames) {
      fs::path old_path = folder / (std::string(name) + ".desktop");
      fs::path new_path = folder / current;
      std::error_code ec;
      // A folder with a legacy name, or no file at all, is passed over and is not an error.
      if (!fs::is_regular_file(old_path, ec)) continue;
      // Never replaces an entry that is already there, even one that
      // appears while we look.
      bool replace = fs::exists(fs::symlink_status(new_path, ec));
      // symlink_status does not follow links, so even a link that leads nowhere counts as an
      // existing entry.
      if (!replace) {
        int renamed =
            ::renameat2(AT_FDCWD, old_path.c_str(), AT_FDCWD, new_path.c_str(), RENAME_NOREPLACE);
        // Some file systems lack the no-replace form; the check above then has to do.
        if (renamed != 0 && errno == EINVAL) renamed = ::rename(old_path.c_str(), new_path.c_str());
        if (renamed == 0) {
          run.moved.push_back(new_path);
          rename_inside(new_path, run.errors);
          continue;
        }
        // EEXIST means that an entry appeared after the check. It is treated like one that was
        // there before: control falls through to the unlink. Other errors leave the old file in
        // place.
        if (errno != EEXIST) {
          run.errors.push_back(old_path.string() + ": " + base::os_error_text(errno));
          continue;
        }
      }
      // Reached only when the folder already has an entry under the current title, so the legacy
      // one is surplus.
      if (::unlink(old_path.c_str()) == 0) {
        run.removed.push_back(old_path);
      } else {
        run.errors.push_back(old_path.string() + ": " + base::os_error_text(errno));
      }
    }
  }
}

// Writes `wanted` under `name`; false (with the error collected) on failure.
bool write_value(Run& run, std::string_view name, std::string_view wanted) {
  if (auto written = write_uninstall_value(name, wanted); !written) {
    run.errors.push_back(std::string(name) + ": " + written.error().text());
    return false;
  }
  // Set only after a successful write, because the log line reports it as a change.
  run.registry_changed = true;
  return true;
}

// DisplayName is the gate: when it is missing, unreadable or cannot be written, the other two
// values are not touched. After that Publisher and DisplayIcon are handled independently of each
// other.
void fix_registry(Run& run, const fs::path& exe) {
  auto name = read_uninstall_value("DisplayName");
  if (!name) {
    run.errors.push_back("register lezen: " + name.error().text());
    return;
  }
  if (!*name) return;  // no entry: the setup program did not register us
  if (**name != kProductTitle && !write_value(run, "DisplayName", kProductTitle)) return;

  auto publisher = read_uninstall_value("Publisher");
  if (!publisher) {
    run.errors.push_back("register lezen: " + publisher.error().text());
  } else if (!*publisher || **publisher != kPublisher) {
    write_value(run, "Publisher", kPublisher);
  }

  // The quotes belong to the stored value, so a bare path counts as different and is rewritten,
  // while a difference in ASCII letter case alone is accepted.
  const std::string icon = "\"" + exe.string() + "\"";
  auto current_icon = read_uninstall_value("DisplayIcon");
  if (!current_icon) {
    run.errors.push_back("register lezen: " + current_icon.error().text());
  } else if (!*current_icon || !base::equals_ignore_ascii_case(**current_icon, icon)) {
    write_value(run, "DisplayIcon", icon);
  }
}

}  // namespace

std::uint64_t read_brand_version(const fs::path& brand_json) {
  auto text = base::read_file(brand_json, base::kRecordFileLimit);
  if (!text) return 1;
  auto value = base::json::parse(*text);
  if (!value || !value->is_object()) return 1;
  auto it = value->find("brandVersion");
  // Only an unsigned integer passes: "2", 2.0 and -2 all give 1. A stored 0 or 5 is returned as it
  // is.
  if (it == value->end() || !it->is_number_unsigned()) return 1;
  return it->get<std::uint64_t>();
}

// A failed open moves on to the next hive whatever the cause, and the cause is dropped. That is
// why write_uninstall_value has a fixed text to report.
std::optional<Key> open_uninstall_key(Access access) {
  for (Hive hive : {Hive::current_user, Hive::local_machine}) {
    if (auto key = Key::open(hive, kUninstallKey, access)) return std::move(*key);
  }
  return std::nullopt;
}

base::Result<std::optional<std::string>> read_uninstall_value(std::string_view name) {
  auto key = open_uninstall_key(Access::read);
  // No entry is a success holding nothing, which lets fix_registry stop without logging an error.
  if (!key) return std::optional<std::string>();
  return key->get_text(name);
}

base::Result<void> write_uninstall_value(std::string_view name, std::string_view text) {
  auto key = open_uninstall_key(Access::write);
  if (!key) return base::fail(base::ErrorKind::no_access, std::string(kNoWriteAccess));
  return key->set_text(name, text);
}

// Without the path of the executable nothing is done or logged, since the icon value is built from
// it.
void rebrand_install() {
  auto exe = platform::executable_path();
  if (!exe) return;
  const fs::path brand_json = paths::app_data_dir() / "brand.json";
  // Read before any work, because the marker write below would hide from the summary that the
  // rebrand was still due.
  const std::uint64_t start_version = read_brand_version(brand_json);

  Run run;
  fix_shortcuts(run);
  fix_registry(run, *exe);

  // Only an error-free run counts as done, so a failed one repeats at the next start.
  if (run.errors.empty() && read_brand_version(brand_json) < 2) {
    paths::app_data_dir();  // creates the data folder again if it went missing
    // Reached only for a stored version below 2, so a 5 is not lowered. If this write fails, the
    // old version stays and the next start tries again.
    if (auto written = base::write_file_atomic(brand_json, kBrandFile); !written) {
      run.errors.push_back(brand_json.string() + ": " + written.error().text());
    }
  }

  for (const auto& error : run.errors) logs::log_line("naam bijwerken: " + error);
  // With version 2 or higher and nothing changed, the run stays silent. Below 2 the line appears
  // even with zero shortcuts, also after errors.
  if (run.registry_changed || !run.moved.empty() || !run.removed.empty() || start_version < 2) {
    logs::log_line("naam bijgewerkt naar " + std::string(kProductTitle) + ": " +
                   std::to_string(run.moved.size() + run.removed.size()) +
                   " snelkoppeling(en), register " +
                   (run.registry_changed ? "aangepast" : "ongewijzigd"));
  }
}

}  // namespace rebrand
