/*
 * Hands out one process-wide mutex, built on the first call.
 */
#include "launcher/src/gamedir/folder_lock.h"

namespace gamedir {

std::mutex& game_folder_lock() {
  static std::mutex lock;
  return lock;
}

}  // namespace gamedir
