/*
 * Edits the two pack lists in options.txt, either to put one server pack on or to take the server
 * packs out. Both ways read the whole file, split it into lines, change the list lines and write
 * the joined text back if it differs. Lists go through read_pack_list and pack_line, so a
 * rewritten one comes out as compact JSON whatever its spacing was. The two ways part on trouble:
 * switching on reports a read error and replaces a malformed list, taking out passes over both.
 */
#include "launcher/src/launch/server_pack.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <system_error>
#include <vector>

#include "base/files/files.h"
#include "base/json/json.h"
#include "base/result/result.h"
#include "base/text/text.h"
#include "launcher/src/paths/paths.h"

namespace launch {

namespace fs = std::filesystem;
using base::json::Value;

namespace {

// The colon belongs to the key, so a longer option name such as "resourcePacksExtra" does not
// match the prefix test.
constexpr std::string_view kPacksKey = "resourcePacks:";
constexpr std::string_view kIncompatibleKey = "incompatibleResourcePacks:";

bool is_server_pack(std::string_view entry) {
  return base::to_lower(entry).starts_with("file/rattlemoor-pack");
}

// A JSON array of texts (white space allowed), or nothing.
std::optional<std::vector<std::string>> read_pack_list(std::string_view value) {
  auto parsed = base::json::parse(value);
  if (!parsed || !parsed->is_array()) return std::nullopt;
  std::vector<std::string> list;
  for (const Value& element : *parsed) {
    // One element of another kind spoils the whole list: ["a",1] gives nothing, not ["a"]. Callers
    // can so tell a malformed list from an empty one.
    if (!element.is_string()) return std::nullopt;
    list.push_back(element.get<std::string>());
  }
  return list;
}

std::string pack_line(std::string_view name_with_colon, const std::vector<std::string>& list) {
  Value array = Value::array();
  for (const std::string& entry : list) array.push_back(entry);
  return std::string(name_with_colon) + base::json::write(array);
}

void remove_server_packs(std::vector<std::string>& list) { std::erase_if(list, is_server_pack); }

// options.txt is the player's file; at most every start it gets the same
// lines again, which leave it as it is.
base::Result<void> write_options(const base::PathBelow& options, std::string_view text) {
  auto written = base::write_file_if_changed(options, text, base::FileAccess::player_file);
  if (!written) return base::fail(std::move(written));
  return {};
}

}  // namespace

base::Result<void> set_server_pack(const paths::GameDir& game, std::string_view pack_file_name) {
  const std::string entry = "file/" + std::string(pack_file_name);
  const base::PathBelow options = game.below("options.txt");

  // Never treat an unreadable file as empty: the player's options would go.
  auto bytes = base::read_file_or_empty(options);
  if (!bytes) return base::fail(bytes.error().with_lead("options.txt: "));
  std::string text = std::move(*bytes);

  std::vector<std::string> lines = base::split_lines(text);
  bool has_packs = false;
  bool has_incompatible = false;
  // The loop does not stop at the first match: a file that holds "resourcePacks" twice gets the
  // new pack in both lines.
  for (std::string& line : lines) {
    if (line.starts_with(kPacksKey)) {
      has_packs = true;
      std::vector<std::string> list =
          read_pack_list(std::string_view(line).substr(kPacksKey.size()))
              .value_or(std::vector<std::string>{});
      // An entry equal to the new one goes too, so a pack named outside the
      // server-pack prefix is not listed once more at every start.
      std::erase_if(list, [&](const std::string& e) {
        // "fabric" is compared exactly, so "Fabric" stays, while the server-pack test ignores
        // case.
        return is_server_pack(e) || e == "fabric" || e == entry;
      });
      // A "vanilla" already in the list keeps its place. With a.zip as the new pack,
      // ["fabric","file/other.zip"] becomes ["vanilla","file/other.zip","file/a.zip"].
      if (std::ranges::find(list, "vanilla") == list.end()) list.insert(list.begin(), "vanilla");
      list.push_back(entry);
      line = pack_line(kPacksKey, list);
    } else if (line.starts_with(kIncompatibleKey)) {
      has_incompatible = true;
      std::vector<std::string> list =
          read_pack_list(std::string_view(line).substr(kIncompatibleKey.size()))
              .value_or(std::vector<std::string>{});
      remove_server_packs(list);
      line = pack_line(kIncompatibleKey, list);
    }
  }
  // Decided only after the loop, as the line may stand anywhere in the file.
  if (!has_packs) lines.push_back(pack_line(kPacksKey, {"vanilla", entry}));
  if (!has_incompatible) lines.push_back(pack_line(kIncompatibleKey, {}));
  return write_options(options, base::join_lines(lines));
}

std::string strip_server_pack(std::string_view line) {
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return std::string(line);
  const std::string_view name = line.substr(0, colon);
  // The name up to the first colon is compared whole, so text that merely looks like a pack entry
  // elsewhere in a line changes nothing.
  if (name != "resourcePacks" && name != "incompatibleResourcePacks") return std::string(line);
  auto list = read_pack_list(line.substr(colon + 1));
  if (!list) return std::string(line);
  remove_server_packs(*list);
  return pack_line(line.substr(0, colon + 1), *list);
}

base::Result<void> strip_server_packs(const paths::GameDir& game) {
  const base::PathBelow options = game.below("options.txt");
  auto bytes = base::read_file_or_empty(options);
  // A missing file reads as empty too; returning here keeps an options.txt from being created by a
  // clean-up.
  if (!bytes || bytes->empty()) return {};
  std::vector<std::string> lines = base::split_lines(*bytes);
  for (std::string& line : lines) line = strip_server_pack(line);
  // Even when no list changed, a file with CR LF endings differs from the joined text and is
  // written once with LF.
  return write_options(options, base::join_lines(lines));
}

}  // namespace launch
