#include "launcher/src/logs/logs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "base/files/dir_fd.h"
#include "base/files/files.h"
#include "launcher/src/paths/paths.h"

namespace logs {

void log_line(std::string_view text) { log_line(text, base::system_clock()); }

void log_line(std::string_view text, const base::Clock& clock) {
  const std::string file = (paths::logs_dir() / "launcher.log").string();

  // Only a log file of ours starts anew; a link there goes as a link.
  struct stat st {};
  if (::lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
      static_cast<unsigned long long>(st.st_size) > kMaxLogBytes)
    ::unlink(file.c_str());

  // A link, FIFO or folder at the name loses the line.
  auto fd = base::open_file_for_writing_at(AT_FDCWD, file, base::WriteOpen::append, 0644);
  if (!fd) return;

  const long long millis = clock.unix_millis();
  const long long seconds = millis < 0 ? 0 : millis / 1000;
  std::string line = "[" + std::to_string(seconds) + "] ";
  line.append(text);
  line.push_back('\n');
  (void)base::write_all(fd->get(), line);
}

}  // namespace logs
