#include "launcher/src/logs/logs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "launcher/src/paths/paths.h"

namespace logs {

void log_line(std::string_view text) { log_line(text, base::system_clock()); }

void log_line(std::string_view text, const base::Clock& clock) {
  const std::string file = (paths::logs_dir() / "launcher.log").string();

  struct stat st {};
  if (::stat(file.c_str(), &st) == 0 && static_cast<unsigned long long>(st.st_size) > kMaxLogBytes)
    ::unlink(file.c_str());

  const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;

  const long long millis = clock.unix_millis();
  const long long seconds = millis < 0 ? 0 : millis / 1000;
  std::string line = "[" + std::to_string(seconds) + "] ";
  line.append(text);
  line.push_back('\n');

  size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
}

}  // namespace logs
