#include "launcher/src/gamedir/placed_record.h"

#include <sys/stat.h>

#include <cstdio>
#include <mutex>
#include <system_error>

#include "base/crypto/crypto.h"
#include "base/files/dir_fd.h"
#include "base/files/files.h"
#include "base/json/json.h"
#include "base/text/text.h"
#include "launcher/src/gamedir/folder_check.h"
#include "launcher/src/gamedir/folders.h"
#include "launcher/src/paths/paths.h"

namespace gamedir {

namespace fs = std::filesystem;

namespace {

std::mutex& records_mutex() {
  static std::mutex mutex;
  return mutex;
}

fs::path record_of(const paths::GameDir& game) {
  return placed_content_file(paths::app_data_dir(), game.real());
}

PlacedContent read_record(const fs::path& file) {
  PlacedContent placed;
  auto bytes = base::read_file(file, kPlacedContentMaxBytes);
  if (!bytes) return placed;
  auto value = base::json::parse(*bytes);
  if (!value || !value->is_object()) return placed;
  for (const auto& [path, sha1] : value->items()) {
    if (!sha1.is_string()) return {};
    placed.emplace(path, sha1.get<std::string>());
  }
  return placed;
}

}  // namespace

fs::path placed_content_file(const fs::path& data_dir, const fs::path& game_real) {
  return data_dir / kPlacedContentFolder / (crypto::sha256_hex(game_real.native()) + ".json");
}

bool has_placed_record(const paths::GameDir& game) {
  struct stat st {};
  return ::lstat(record_of(game).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

PlacedContent read_placed_content(const paths::GameDir& game) {
  std::lock_guard lock(records_mutex());
  return read_record(record_of(game));
}

base::Result<void> update_placed_content(const paths::GameDir& game,
                                         const std::function<void(PlacedContent&)>& change) {
  std::lock_guard lock(records_mutex());
  const fs::path file = record_of(game);
  const PlacedContent before = read_record(file);
  PlacedContent after = before;
  change(after);
  if (after == before && has_placed_record(game)) return {};
  base::json::Value object = base::json::Value::object();
  for (const auto& [path, sha1] : after) object[path] = sha1;
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (ec) return base::fail(base::io_error(ec));
  return base::write_file_atomic(file, base::json::write(object, base::json::Layout::compact,
                                                         base::json::KeyOrder::byte_order));
}

void move_placed_content(const fs::path& from_real, const fs::path& to_real) {
  std::lock_guard lock(records_mutex());
  const fs::path data = paths::app_data_dir();
  const fs::path from = placed_content_file(data, from_real);
  const fs::path to = placed_content_file(data, to_real);
  struct stat st {};
  if (::lstat(from.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  (void)::rename(from.c_str(), to.c_str());
}

std::optional<std::string> file_sha1_at(int dir, const std::string& name) {
  auto fd = base::open_regular_file_at(dir, name);
  if (!fd) return std::nullopt;
  auto sha1 = crypto::hash_open_file_hex(crypto::HashAlgorithm::Sha1, fd->get(),
                                         static_cast<std::uint64_t>(-1));
  if (!sha1) return std::nullopt;
  return std::move(*sha1);
}

bool holds_placed_bytes(const PlacedContent& record, const std::string& relative, int dir,
                        const std::string& name) {
  const auto placed = record.find(relative);
  if (placed == record.end()) return false;
  const auto sha1 = file_sha1_at(dir, name);
  return sha1 && base::equals_ignore_ascii_case(*sha1, placed->second);
}

bool owns_all_below(const paths::GameDir& game, std::string_view relative) {
  const std::string_view first = relative.substr(0, relative.find('/'));
  return !game.follows(first) && made_by_launcher(game);
}

bool is_ours(const paths::GameDir& game, const PlacedContent& record, const std::string& relative,
             int dir, const std::string& name) {
  const auto status = base::entry_status(dir, name);
  if (!status || !S_ISREG(status->st_mode)) return false;
  return owns_all_below(game, relative) || holds_placed_bytes(record, relative, dir, name);
}

base::Error not_placed_refusal(const paths::GameDir& game, const std::string& relative) {
  const base::PathBelow file = game.below(relative);
  return base::folder_refusal(
      base::ErrorKind::no_access,
      "In " + path_text(file.parent().path()) + " staat al een " + base::utf8_lossy(file.name()) +
          " die de launcher daar niet heeft neergezet; die laat de launcher staan. Verplaats of "
          "verwijder dat bestand zelf en probeer het opnieuw.");
}

}  // namespace gamedir
