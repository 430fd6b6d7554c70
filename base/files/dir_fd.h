// Working inside a folder through its descriptor. Every step below a folder
// that was opened is taken with openat/fstatat/unlinkat and never follows a
// link, so a link found in the folder, or one put there while we work, can
// lead no listing, read or delete out of it.
//
// Related: base/files/files.h (remove_tree, which works the same way) and
// base/files/unique_fd.h.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/files/unique_fd.h"
#include "base/result/result.h"

namespace base {

// "/proc/self/fd/<fd>": a path that leads to what `fd` has open, whatever its
// name has become, for a call that takes only a path (chmod of a folder we
// cannot open for reading); its link text says where that is now.
std::filesystem::path descriptor_path(int fd);

// Opens the folder at `path` as its name leads there now, every link on the
// way and at its end followed; a bare descriptor, invalid with errno set when
// there is no folder. For folders of the launcher's own (the data folder, a
// private work folder): a folder below which others' files lie is opened as
// a base::PathBelow (path_below.h), which refuses links.
UniqueFd open_folder_following_links(const std::filesystem::path& path);

enum class LinkStep {
  // A link is refused (the usual case below a folder we opened).
  refuse,
  // A link to a folder is followed at this one step: a folder the player
  // moved to another disk and left a link to in its place.
  follow,
};

// Opens the folder `name` of the open folder `parent`. Invalid, with errno
// set, when `name` is missing or is no folder (or is a link and `link` is
// refuse). Never blocks, also when `name` is a FIFO.
UniqueFd open_folder_at(int parent, const std::string& name, LinkStep link = LinkStep::refuse);

// Opens the folder reached from `root` through `parts`, every step without
// following a link. Empty `parts` give a second descriptor of `root`.
UniqueFd open_folder_below(int root, std::span<const std::string> parts);

// The status of `name` in `parent` itself (a link is not followed); none when
// it cannot be read.
std::optional<struct stat> entry_status(int parent, const std::string& name);

// The names in the open folder `dir` ("." and ".." left out) in listing
// order, or the errno of a listing that failed. `dir` itself is not read
// from, so it can be listed again.
base::Result<std::vector<std::string>, int> folder_names(int dir);

// Visits everything below `dir` that is not a real folder (files, links,
// FIFOs, ...) depth first in listing order, entering every real folder and
// never a link. `parts` is the entry's path below `dir`, `status` its own
// status. Folders that cannot be opened or listed are passed over.
void for_each_file_below(int dir, const std::function<void(const std::vector<std::string>& parts,
                                                           const struct stat& status)>& visit);

// Removes the non-folder entry at `parts` below `root` (a link goes itself,
// never what it points to), every folder step taken without following a
// link. Empty `parts` remove nothing. True when it went.
bool remove_file_below(int root, std::span<const std::string> parts);

// Opens `name` of `parent` for reading when it is a regular file. The open
// never blocks (a FIFO there cannot hold it) and, unless `link` is follow,
// never goes through a link at the name. The errno otherwise (ELOOP for a
// link, EISDIR for a folder, EINVAL for a FIFO, device or socket).
base::Result<UniqueFd, int> open_regular_file_at(int parent, const std::string& name,
                                                 LinkStep link = LinkStep::refuse);

// How open_file_for_writing_at treats what is already in the file.
enum class WriteOpen {
  // Written after its end; a missing file is created.
  append,
  // Emptied first; a missing file is created.
  replace,
  // Kept as it is, written from its start (a lock file); a missing file is
  // created.
  keep,
  // Only a new file: anything at the name fails with EEXIST.
  create_new,
};

// Opens `name` of `parent` (AT_FDCWD for a path) for writing, with `mode`
// for a file it creates. The reader's rule holds for every file written: the
// open never blocks (a FIFO there cannot hold it), never goes through a link
// at the name, and only a regular file is written. The errno otherwise
// (ELOOP for a link, EISDIR for a folder, EINVAL for a FIFO, device or
// socket, ENXIO for a FIFO nobody reads). The descriptor blocks as usual.
base::Result<UniqueFd, int> open_file_for_writing_at(int parent, const std::string& name,
                                                     WriteOpen how, mode_t mode);

// Reads `name` of `parent` whole when open_regular_file_at opens it and it
// holds at most `max_bytes`: the errno otherwise (EFBIG when it is larger).
base::Result<std::string, int> read_regular_file_at(int parent, const std::string& name,
                                                    std::size_t max_bytes,
                                                    LinkStep link = LinkStep::refuse);

}  // namespace base
