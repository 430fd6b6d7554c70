#pragma once

// Pieces that the download files share: the current-file checks on
// destinations and the failure of a task that threw.

#include <sys/stat.h>

#include <cstddef>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "base/files/path_below.h"
#include "base/files/unique_fd.h"
#include "base/result/result.h"
#include "launcher/src/install/downloads.h"

namespace async {
class Runtime;
}

namespace install {

// The failure of a task that threw, in players' words where the system has them.
base::Error exception_error(std::exception_ptr error);

// Opens a destination for reading, still a regular file when it is open (a
// FIFO put there meanwhile neither blocks the open nor gets read). Invalid,
// with errno set (EINVAL for another kind of entry), otherwise.
base::UniqueFd open_regular(const base::PathBelow& dest, struct stat* status = nullptr);

// Steps 1 and 2 of a pool before its filter: the path check, then the clean-up.
base::Result<void> prepare_pool(const std::vector<DownloadItem>& items);

// The items whose file is not in place yet, in the given order.
base::Result<void> keep_not_current(async::Runtime& runtime, std::vector<DownloadItem>& items);

// The bytes of a regular file of at most `max_bytes`; the os error text
// otherwise (a larger file is not read at all).
base::Result<std::string> read_capped(const base::PathBelow& path, std::size_t max_bytes);

// The bytes of a current file of at most `max_bytes`; none when it is not
// current, not readable or larger.
std::optional<std::string> current_bytes(const DownloadItem& item, std::size_t max_bytes);

}  // namespace install
