/*
 * Keeps a JSON record of the files the launcher placed in a game folder, and uses it to tell those
 * files from others. A record is found by a hash of the folder's path, but its entries count only
 * while the folder and its followed links are the same ones on the file system. Reading goes
 * through read_record and then holding; update_placed_content changes that filtered set and writes
 * it back. Functions that open a record file hold one mutex for their whole run, while the file
 * checks at the end work on a record the caller has already read.
 */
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
using base::json::Value;

namespace {

constexpr std::uint64_t kFormat = 2;

std::mutex& records_mutex() {
  static std::mutex mutex;
  return mutex;
}

// Where the game folder and each followed link led when it was opened: the
// folders a record is kept for.
struct Standing {
  FileId folder;
  // The transparent std::less<> lets holding look up a string_view without building a string
  // first.
  std::map<std::string, FileId, std::less<>> links;
  bool operator==(const Standing&) const = default;
};

std::optional<FileId> folder_id(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::nullopt;
  return FileId{st.st_dev, st.st_ino};
}

// Asks the descriptors that `game` already holds, not the paths, so a link turned elsewhere since
// the opening does not show here. A name without a link target gets no entry, which holding reads
// as "no link".
std::optional<Standing> standing_of(const paths::GameDir& game) {
  auto folder = folder_id(game.fd());
  if (!folder) return std::nullopt;
  Standing standing{*folder, {}};
  for (const std::string& name : paths::kMovableContentFolders) {
    const auto* target = game.folder_root()->link_at(name);
    if (!target || !*target) continue;
    if (auto id = folder_id((*target)->get())) standing.links.emplace(name, *id);
  }
  return standing;
}

// A record as its file holds it.
struct Record {
  // An older record has no folder id, and its entries are not read: it shows that a record exists
  // but proves no single file.
  enum class Kind { none, older, current } kind = Kind::none;
  Standing kept_for;
  PlacedContent files;
  bool synced = false;
};

std::optional<std::uint64_t> unsigned_member(const Value& object, std::string_view key) {
  const Value* v = base::json::member(object, key);
  if (v && v->is_number_unsigned()) return v->get<std::uint64_t>();
  return std::nullopt;
}

std::optional<FileId> read_folder_id(const Value* object) {
  if (!object) return std::nullopt;
  const auto device = unsigned_member(*object, "device");
  const auto inode = unsigned_member(*object, "inode");
  if (!device || !inode) return std::nullopt;
  return FileId{static_cast<dev_t>(*device), static_cast<ino_t>(*inode)};
}

Value folder_id_value(const FileId& id) {
  return {{"device", static_cast<std::uint64_t>(id.device)},
          {"inode", static_cast<std::uint64_t>(id.inode)}};
}

std::optional<PlacedFile> read_placed_file(const Value& entry) {
  const auto sha1 = base::json::text_member(entry, "sha1");
  const auto device = unsigned_member(entry, "device");
  const auto inode = unsigned_member(entry, "inode");
  const auto size = unsigned_member(entry, "size");
  const auto modified = unsigned_member(entry, "modified");
  // The time is kept as a signed count, so a number above INT64_MAX cannot be taken over as it
  // stands and the entry is left out.
  if (!sha1 || !device || !inode || !size || !modified || *modified > INT64_MAX)
    return std::nullopt;
  return PlacedFile{base::ascii_lower(*sha1), *device, *inode, *size,
                    static_cast<std::int64_t>(*modified)};
}

// An older version's record (an object of texts) is a record all the same;
// anything else that is not this version's form is none. An entry of this
// form that cannot be read is left out.
Record read_record(const fs::path& file) {
  Record record;
  auto bytes = base::read_file(file, kPlacedContentMaxBytes);
  if (!bytes) return record;
  auto value = base::json::parse(*bytes);
  if (!value || !value->is_object()) return record;
  // A missing "format" differs from kFormat too, which is how an older record gets here. An object
  // with "format": 3 also comes here, but the number is not a text, so it ends as none. An empty
  // object passes the loop and counts as older.
  if (unsigned_member(*value, "format") != kFormat) {
    for (const auto& [path, sha1] : value->items())
      if (!sha1.is_string()) return record;
    record.kind = Record::Kind::older;
    return record;
  }
  const auto folder = read_folder_id(base::json::member(*value, "folder"));
  if (!folder) return record;
  // Set only once the folder id is read, so a current record always names the folder it was kept
  // for.
  record.kind = Record::Kind::current;
  record.kept_for.folder = *folder;
  if (const Value* links = base::json::member(*value, "links"); links && links->is_object())
    for (const auto& [name, id] : links->items())
      if (auto target = read_folder_id(&id)) record.kept_for.links.emplace(name, *target);
  if (const Value* files = base::json::member(*value, "files"); files && files->is_object())
    for (const auto& [path, entry] : files->items())
      if (auto placed = read_placed_file(entry)) record.files.emplace(path, std::move(*placed));
  record.synced = base::json::bool_member(*value, "synced").value_or(false);
  return record;
}

// The path found the record; device and inode tell whether the folder there is still the one it
// was written for. When the folder's present identity is unknown, the answer is no.
bool kept_for_this_folder(const Record& record, const std::optional<Standing>& now) {
  return record.kind == Record::Kind::current && now && record.kept_for.folder == now->folder;
}

// The entries of `record` that hold for the folder standing as `now`: below a
// movable folder only while that name leads where it led when they were
// written (the same link target, or no link then and now).
PlacedContent holding(const Record& record, const std::optional<Standing>& now) {
  PlacedContent files;
  if (!kept_for_this_folder(record, now)) return files;
  for (const auto& [path, placed] : record.files) {
    // "mods/a.jar" gives "mods"; a path without "/" gives the whole path, since substr stops at
    // the end of the text.
    const std::string_view first = std::string_view(path).substr(0, path.find('/'));
    const auto then = record.kept_for.links.find(first);
    const auto there = now->links.find(first);
    const bool was_link = then != record.kept_for.links.end();
    const bool is_link = there != now->links.end();
    // A name that led to inode 7 and now leads to inode 9 is skipped, and so is a link that has
    // become a plain folder or the other way round. A name found in neither map passes.
    if (was_link != is_link || (was_link && then->second != there->second)) continue;
    files.emplace(path, placed);
  }
  return files;
}

// Compact layout and keys in byte order give the same contents the same text, which the comparison
// in write_record depends on.
std::string record_text(const Standing& standing, const PlacedContent& files, bool synced) {
  Value object = Value::object();
  object["format"] = kFormat;
  object["folder"] = folder_id_value(standing.folder);
  Value links = Value::object();
  for (const auto& [name, id] : standing.links) links[name] = folder_id_value(id);
  object["links"] = std::move(links);
  Value entries = Value::object();
  for (const auto& [path, placed] : files)
    entries[path] = {{"sha1", placed.sha1},
                     {"device", placed.device},
                     {"inode", placed.inode},
                     {"size", placed.size},
                     {"modified", static_cast<std::uint64_t>(placed.modified_ns)}};
  object["files"] = std::move(entries);
  object["synced"] = synced;
  return base::json::write(object, base::json::Layout::compact, base::json::KeyOrder::byte_order);
}

base::Result<void> write_record(const fs::path& file, const std::string& text) {
  // An update that changes nothing ends here and leaves the file as it is.
  if (auto bytes = base::read_file(file, kPlacedContentMaxBytes); bytes && *bytes == text)
    return {};
  // The records decide what may be deleted in the game folder: only the
  // player may write them.
  TM_RETURN_IF_ERROR(base::make_folders(file.parent_path(), 0700));
  return base::write_file_atomic(file, text);
}

fs::path record_of(const fs::path& game_real) {
  return placed_content_file(paths::app_data_dir(), game_real);
}

// The regular file `name` of `dir`, opened, and its status.
std::optional<std::pair<base::UniqueFd, struct stat>> open_file(int dir, const std::string& name) {
  auto fd = base::open_regular_file_at(dir, name);
  struct stat st {};
  if (!fd || ::fstat(fd->get(), &st) != 0) return std::nullopt;
  return std::make_pair(std::move(*fd), st);
}

std::optional<std::string> sha1_of(int fd) {
  auto sha1 =
      crypto::hash_open_file_hex(crypto::HashAlgorithm::Sha1, fd, static_cast<std::uint64_t>(-1));
  if (!sha1) return std::nullopt;
  return std::move(*sha1);
}

}  // namespace

// Seconds are widened to 64 bits before the multiplication; 2 s and 5 ns become 2000000005.
PlacedFile PlacedFile::of(const struct stat& status, std::string sha1) {
  return PlacedFile{std::move(sha1), static_cast<std::uint64_t>(status.st_dev),
                    static_cast<std::uint64_t>(status.st_ino),
                    static_cast<std::uint64_t>(status.st_size),
                    std::int64_t{status.st_mtim.tv_sec} * 1'000'000'000 + status.st_mtim.tv_nsec};
}

// Passes its own hash along so that this part compares equal and only device, inode, size and time
// decide. No bytes are read, so a yes says nothing about the contents.
bool PlacedFile::same_file(const struct stat& status) const {
  const PlacedFile now = of(status, sha1);
  return now == *this;
}

// The hash turns a path of any length, slashes included, into one flat file name. The same folder
// at a new path therefore has a new record name, and move_placed_content has to carry the record
// over.
fs::path placed_content_file(const fs::path& data_dir, const fs::path& game_real) {
  return data_dir / kPlacedContentFolder / (crypto::sha256_hex(game_real.native()) + ".json");
}

// An older record counts by its path alone; a current one must name this very folder. Neither
// needs any entries.
bool has_placed_record(const paths::GameDir& game) {
  std::lock_guard lock(records_mutex());
  const Record record = read_record(record_of(game.real()));
  return record.kind == Record::Kind::older || kept_for_this_folder(record, standing_of(game));
}

PlacedContent read_placed_content(const paths::GameDir& game) {
  std::lock_guard lock(records_mutex());
  return holding(read_record(record_of(game.real())), standing_of(game));
}

bool content_synced(const paths::GameDir& game) {
  std::lock_guard lock(records_mutex());
  const Record record = read_record(record_of(game.real()));
  return kept_for_this_folder(record, standing_of(game)) && record.synced;
}

base::Result<void> update_placed_content(const paths::GameDir& game,
                                         const std::function<void(PlacedContent&)>& change,
                                         ContentSync sync) {
  std::lock_guard lock(records_mutex());
  const fs::path file = record_of(game.real());
  const auto now = standing_of(game);
  // standing_of gives none only when fstat on the game folder fails, so errno is still that
  // call's; keep other calls from coming in between.
  if (!now) return base::fail(base::os_error(errno));
  const Record record = read_record(file);
  // Starts from the entries that still hold. The others are not in `files`, so a successful write
  // below drops them for good.
  PlacedContent files = holding(record, now);
  // Runs with records_mutex held, and that mutex is not recursive: `change` must not call a
  // function here that takes it.
  change(files);
  // Once set, the flag stays set for the same folder whatever `sync` later says. A record of
  // another folder or an older one does not pass it on.
  const bool synced =
      sync == ContentSync::completed || (kept_for_this_folder(record, now) && record.synced);
  return write_record(file, record_text(*now, files, synced));
}

void move_placed_content(const fs::path& from_real, const fs::path& to_real) {
  std::lock_guard lock(records_mutex());
  const fs::path from = record_of(from_real);
  const fs::path to = record_of(to_real);
  struct stat st {};
  // lstat does not follow a link, so only a regular file in the record's own place is moved;
  // without one there is nothing to do.
  if (::lstat(from.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  const Record record = read_record(from);
  auto old_dir = open_game_dir_if_present(from_real);
  auto new_dir = open_game_dir(to_real, base::MakeFolders::no);
  // A rename within one file system keeps device and inode, so the record's text stays true and
  // only its name, made from the path, has to change.
  if (record.kind != Record::Kind::current || !old_dir || !*old_dir || !new_dir) {
    // Renamed whole (or nothing to prove): the folder and its files are the
    // ones the record names.
    (void)::rename(from.c_str(), to.c_str());
    return;
  }
  // A copy: what the old folder's record proves there is the launcher's in
  // the copy too, where the copy holds the same bytes.
  PlacedContent copied;
  for (const auto& [path, placed] : holding(record, standing_of(**old_dir))) {
    const base::PathBelow was = (*old_dir)->below(path);
    const base::PathBelow is = new_dir->below(path);
    auto was_in = base::open_parent(was);
    auto is_in = base::open_parent(is);
    // The old file is proved first, by status and hash, against a record of just this entry. An
    // entry that fails is left out and the loop goes on with the rest.
    if (!was_in || !is_in || !was_placed({{path, placed}}, path, was_in->get(), was.name()))
      continue;
    // The copy has its own inode and perhaps another time, so a fresh entry is made from its
    // status; only the hash is carried over.
    if (auto copy = placed_file_at(is_in->get(), is.name(), placed.sha1))
      copied.emplace(path, std::move(*copy));
  }
  const auto now = standing_of(*new_dir);
  // The old record goes only after the new one is written. When that fails, the old one stays
  // where it was.
  if (now && write_record(to, record_text(*now, copied, record.synced)))
    (void)::unlink(from.c_str());
}

std::optional<std::string> file_sha1_at(int dir, const std::string& name) {
  auto fd = base::open_regular_file_at(dir, name);
  if (!fd) return std::nullopt;
  return sha1_of(fd->get());
}

std::optional<PlacedFile> placed_file_at(int dir, const std::string& name, std::string_view sha1,
                                         const PlacedFile* known) {
  auto file = open_file(dir, name);
  if (!file) return std::nullopt;
  const auto& [fd, before] = *file;
  // With the status unchanged and the wanted hash already known, the file is not read again.
  // Callers that need the bytes checked leave `known` null.
  if (known && known->same_file(before) && base::equals_ignore_ascii_case(known->sha1, sha1))
    return *known;
  const auto actual = sha1_of(fd.get());
  // A file that changed while it was read is not taken for what was read.
  struct stat after {};
  if (!actual || !base::equals_ignore_ascii_case(*actual, sha1) || ::fstat(fd.get(), &after) != 0 ||
      !PlacedFile::of(before, *actual).same_file(after))
    return std::nullopt;
  return PlacedFile::of(before, *actual);
}

// `relative` is only the key in the record; the file itself is reached through `dir` and `name`.
// The status is compared first because it is cheap and spares the hash on a mismatch. The hash
// still has to follow, since changed bytes can keep the same size and time.
bool was_placed(const PlacedContent& record, const std::string& relative, int dir,
                const std::string& name) {
  const auto placed = record.find(relative);
  if (placed == record.end()) return false;
  auto file = open_file(dir, name);
  if (!file || !placed->second.same_file(file->second)) return false;
  const auto sha1 = sha1_of(file->first.get());
  return sha1 && base::equals_ignore_ascii_case(*sha1, placed->second.sha1);
}

// Files below a followed link lie where that link leads, so the launcher having made the game
// folder proves nothing about them; they need an entry in the record.
bool owns_all_below(const paths::GameDir& game, std::string_view relative) {
  const std::string_view first = relative.substr(0, relative.find('/'));
  return !game.follows(first) && made_by_launcher(game);
}

// The type check comes first, so anything but a regular file is refused even in a folder the
// launcher made. The file is hashed only when owns_all_below says no.
bool is_ours(const paths::GameDir& game, const PlacedContent& record, const std::string& relative,
             int dir, const std::string& name) {
  const auto status = base::entry_status(dir, name);
  if (!status || !S_ISREG(status->st_mode)) return false;
  return owns_all_below(game, relative) || was_placed(record, relative, dir, name);
}

// Names the folder and the file apart, both turned into valid UTF-8, so a name with invalid bytes
// can still be shown to the player.
base::Error not_placed_refusal(const paths::GameDir& game, const std::string& relative) {
  const base::PathBelow file = game.below(relative);
  return base::folder_refusal(
      base::ErrorKind::no_access,
      "In " + path_text(file.parent().path()) + " staat al een " + base::utf8_lossy(file.name()) +
          " die de launcher daar niet heeft neergezet; die laat de launcher staan. Verplaats of "
          "verwijder dat bestand zelf en probeer het opnieuw.");
}

}  // namespace gamedir
