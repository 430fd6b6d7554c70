// The file toolkit every module uses: the operating-system error text,
// whole-file reads, writing all of a buffer, the atomic write (with a private
// form for files that can hold a secret), private work folders and a
// recursive delete that never follows a symbolic link.
//
// Related: base/files/unique_fd.h (the descriptor owner),
// base/files/safe_path.h (relative paths from outside) and
// base/files/path_below.h (files below a folder that holds others' files
// too: the reads and writes here take one in place of a path).
//
// No function here throws; failures come back as a base::Error whose kind
// follows the system's error code and whose text is the os error text
// ("bestand of map niet gevonden (os error 2)") unless a function says otherwise.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "base/files/dir_fd.h"
#include "base/files/path_below.h"
#include "base/result/result.h"

namespace base {

// ---- Operating-system errors ----------------------------------------------

// The system's report of `err` in players' words, e.g. "schijf vol" for
// ENOSPC; "systeemfout" for a code without words of its own.
std::string_view os_error_message(int err);

// os_error_message(err) + " (os error " + err + ")", e.g.
// "bestand of map niet gevonden (os error 2)".
std::string os_error_text(int err);

// What kind of failure `err` is: ENOENT not found, EACCES no access, ENOSPC
// disk full, ETXTBSY busy, ...; other for a code without a kind of its own.
ErrorKind os_error_kind(int err);

// The failure of `err`: its kind, with os_error_text(err) as its text.
Error os_error(int err);

// The text of an I/O error: os_error_text for system/generic error codes,
// otherwise the error's own message. An empty (success) code gives "".
std::string io_error_text(const std::error_code& ec);
// The same as a failure, with the kind of a system code (other otherwise).
Error io_error(const std::error_code& ec);

// ---- Writing to a descriptor ------------------------------------------------

// Writes every byte, retrying short writes and EINTR. false with errno set on
// failure (EIO when the descriptor accepts nothing).
bool write_all(int fd, std::string_view bytes);

// ---- Whole files ------------------------------------------------------------

// Appends what is left to read of `fd` to `out`, retrying EINTR. 0 at the
// end, else the errno (EFBIG once `out` would pass `limit` bytes).
int read_to_end(int fd, std::string& out, std::size_t limit = static_cast<std::size_t>(-1));

// Reads `fd` until `limit` bytes have come or it ends, retrying EINTR; what
// came before a failure is kept.
std::string read_up_to(int fd, std::size_t limit);

inline constexpr std::string_view kNotRegularFileText = "geen gewoon bestand";
inline constexpr std::string_view kFileTooLargeText = "bestand te groot";

// Size caps of whole-file reads. Our own records and small text files
// (settings, link record, accounts, the cosmetics state):
inline constexpr std::size_t kRecordFileLimit = 4u << 20;
// Files another program writes too and that we edit (the game's options, the
// official launcher's profiles, properties files), and caches of documents
// from outside:
inline constexpr std::size_t kEditableFileLimit = 16u << 20;

// Reads the whole file at `path` when it is a regular file of at most
// `max_bytes` bytes. It is opened without blocking, so a FIFO at the name
// cannot hold the call, and (unless `link` is follow, for a file of the
// system's rather than ours) never through a link at the name. Errors: the
// os error text (ENOENT when nothing is there, EISDIR for a folder),
// kNotRegularFileText for a link, FIFO or device, kFileTooLargeText past the
// cap.
base::Result<std::string> read_file(const std::filesystem::path& path, std::size_t max_bytes,
                                    LinkStep link = LinkStep::refuse);

// For a file about to be edited: its bytes, "" when nothing is there, and an
// error when something is there that cannot be read, so the caller never
// replaces a file it could not read by less. read_file's rules with the cap
// kEditableFileLimit.
base::Result<std::string> read_file_or_empty(const std::filesystem::path& path);

// read_file and read_file_or_empty for the entry `name` of the open folder
// `dir` (AT_FDCWD for a path).
base::Result<std::string> read_file_at(int dir, const std::string& name, std::size_t max_bytes,
                                       LinkStep link = LinkStep::refuse);
base::Result<std::string> read_file_or_empty_at(int dir, const std::string& name);

// The same for a file below a root folder (path_below.h): every folder on the
// way is entered without following a link, and one that is no real folder
// fails with its refusal. read_file_or_empty takes a missing folder on the
// way as a missing file.
base::Result<std::string> read_file(const PathBelow& file, std::size_t max_bytes);
base::Result<std::string> read_file_or_empty(const PathBelow& file);

// The regular file at `path` (or `file`), opened for reading as read_file
// opens it, with the same errors: for a caller that reads it its own way,
// with a cap of its own.
base::Result<UniqueFd> open_regular_file(const std::filesystem::path& path);
base::Result<UniqueFd> open_regular_file(const PathBelow& file);

// open_file_for_writing_at for a path, as a failure: the os error text, or
// kNotRegularFileText for a link, FIFO or device at the name.
base::Result<UniqueFd> open_file_for_writing(const std::filesystem::path& path, WriteOpen how,
                                             mode_t mode);

enum class FileAccess {
  // A file of ours. An existing regular file keeps its permission bits; a new
  // file gets 0644 (less what the umask takes): no umask lets others write
  // it. Anything else at the name (a link, FIFO, device) is replaced by the
  // new file.
  usual,
  // As `usual`, but always 0600, whatever the file had before: for files that
  // can hold a token, a link secret or a webhook address.
  owner_only,
  // A file of the player's game folder that we edit (options.txt, a mod's
  // settings): mode as `usual`, but only a regular file is replaced. A link,
  // FIFO or device at the name is not ours: the write fails and it stays.
  player_file,
};

// Writes `bytes` to a hidden temporary file in the same folder
// (".tm-<pid>-<8 hex>.tmp", short whatever the target's name), flushes it to disk (fsync) and
// renames it over `path`. A link at `path` is never written through: the new file takes the
// link's place (or, for a player's file, the write fails). On any failure the temporary file is
// removed and an existing file at `path` is left untouched. Temporary files of `path` left by a
// process that no longer runs (killed mid-write) are removed first.
base::Result<void> write_file_atomic(const std::filesystem::path& path, std::string_view bytes,
                                     FileAccess access = FileAccess::usual);
// The same for a file below a root folder (path_below.h): a folder on the way
// that is no real folder fails the write with its refusal before anything is
// written; missing folders are made when `make` says so.
base::Result<void> write_file_atomic(const PathBelow& file, std::string_view bytes,
                                     FileAccess access = FileAccess::usual,
                                     MakeFolders make = MakeFolders::no);
// The same for the entry `name` of the open folder `dir`.
base::Result<void> write_file_atomic_at(int dir, const std::string& name, std::string_view bytes,
                                        FileAccess access = FileAccess::usual);

// write_file_atomic, unless `path` is already a regular file (not a link)
// that holds exactly `bytes` and, for owner_only, is ours with mode 0600: then
// nothing is written (no new inode, no new mtime, no flush to disk); only the
// stale temporaries of `path` are removed as the write would. True when the
// file was written. For files rewritten on every use with mostly the same
// content.
base::Result<bool> write_file_if_changed(const std::filesystem::path& path, std::string_view bytes,
                                         FileAccess access = FileAccess::usual);
base::Result<bool> write_file_if_changed(const PathBelow& file, std::string_view bytes,
                                         FileAccess access = FileAccess::usual,
                                         MakeFolders make = MakeFolders::no);
base::Result<bool> write_file_if_changed_at(int dir, const std::string& name,
                                            std::string_view bytes,
                                            FileAccess access = FileAccess::usual);

// Writes `bytes` into a new file at `path` that has `mode` (07777 bits) from
// its first byte: created with O_EXCL|O_NOFOLLOW, so nothing is written
// through a link or into a file someone else prepared. A regular file or a
// link left at `path` (an earlier write's leftover) is removed first; any
// other kind of entry there fails the write. The file is flushed to disk
// (fsync). On failure the new file is removed. For a caller that renames the
// file into place itself under a name of its own.
base::Result<void> write_fresh_file(const std::filesystem::path& path, std::string_view bytes,
                                    mode_t mode);

// Removes the temporary files of write_file_atomic in `path`'s folder (and
// those of older versions for `path` itself) whose writing process no longer
// runs, and only regular files of our own user. Returns how many
// went. write_file_atomic calls this itself; start-up may call it for files
// it does not write.
std::size_t remove_stale_atomic_temporaries(const std::filesystem::path& path);

// Removes the files in `folder` (not below it) whose name `is_ours` accepts,
// that are regular files of our own user and were last changed more than
// `age` ago. Returns how many went. Used for partial downloads left by a
// crash.
std::size_t remove_stale_files(const std::filesystem::path& folder,
                               const std::function<bool(std::string_view name)>& is_ours,
                               std::chrono::seconds age);
std::size_t remove_stale_files(const PathBelow& folder,
                               const std::function<bool(std::string_view name)>& is_ours,
                               std::chrono::seconds age);

// ---- Deleting trees -----------------------------------------------------------

// Removes `path` and, for a folder, everything in it. A symbolic link is
// removed as a link, wherever it appears: nothing outside the tree is ever
// touched, also when the tree changes while it is being deleted. Folders that
// were made read-only are opened up first. A missing `path` is no error. On
// failure the tree may be partly gone; the error is the first os error text.
base::Result<void> remove_tree(const std::filesystem::path& path);

// remove_tree for the entry `name` of the open folder `parent`.
base::Result<void> remove_tree_at(int parent, const std::string& name);

// ---- Making folders -------------------------------------------------------------

// Makes the folder `path` and every missing folder above it with `mode`, as
// std::filesystem::create_directories does with 0777 (links on the way are
// followed; folders that exist stay as they are). Asked with a mode that
// lets no group or others write (0700, 0755), what it makes stays so under
// any umask. Errors: the os error of the step that failed (ENOTDIR when
// something there is no folder).
base::Result<void> make_folders(const std::filesystem::path& path, mode_t mode);

// ---- Private work folders -------------------------------------------------------

// The error of PrivateFolder::create (kind no_access) when what mkdtemp made
// turns out not to be a private folder of ours.
inline constexpr std::string_view kFolderNotOursText = "map is niet van ons";

// A work folder only we can enter: made by mkdtemp (mode 0700) as
// `parent`/<prefix>XXXXXX, then checked to be a real folder of our own user
// that others cannot open. It is removed with its contents (remove_tree) when
// the owner goes, unless keep() was called.
class PrivateFolder {
 public:
  // Error: the os error text of mkdtemp, or kFolderNotOursText.
  static base::Result<PrivateFolder> create(const std::filesystem::path& parent,
                                            std::string_view prefix);

  PrivateFolder(PrivateFolder&& other) noexcept;
  PrivateFolder& operator=(PrivateFolder&& other) noexcept;
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;
  ~PrivateFolder();

  const std::filesystem::path& path() const { return path_; }
  // Leaves the folder in place when the owner goes.
  void keep() { keep_ = true; }

 private:
  explicit PrivateFolder(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
  bool keep_ = false;
};

// Whether `path` is a folder (not a link) of our own user with no access for
// group or others.
bool is_private_folder(const std::filesystem::path& path);

}  // namespace base
