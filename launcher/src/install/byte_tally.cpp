/*
 * Starts a pool's tally from the stated sizes alone, so a plan and a running download share one
 * way of counting.
 */
#include "launcher/src/install/byte_tally.h"

namespace install {

ByteTally::ByteTally(const std::vector<DownloadItem>& items) : files_(items.size()) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    files_[i].stated = items[i].size;
    apply(files_[i], true);
  }
}

async::ByteCount planned_bytes(const std::vector<DownloadItem>& items) {
  return ByteTally(items).count();
}

}  // namespace install
