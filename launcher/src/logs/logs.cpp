#include "launcher/src/logs/logs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "base/files/dir_fd.h"
#include "base/files/files.h"
#include "base/text/text.h"
#include "launcher/src/paths/paths.h"

namespace logs {

namespace {

constexpr char kLogName[] = "launcher.log";

void append_hex(std::string& out, std::string_view lead, unsigned value, int digits) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.append(lead);
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
    out.push_back(kHex[(value >> shift) & 0xF]);
}

// The log of the open logs folder, open for appending, when it is a regular
// file with no other name: a second hard link would carry our lines into a
// file elsewhere. Above the size cap the name goes (only if it is still the
// file that was judged) and a new file takes its place.
std::optional<base::UniqueFd> open_log(int folder) {
  for (int attempt = 0;; ++attempt) {
    auto fd = base::open_file_for_writing_at(folder, kLogName, base::WriteOpen::append, 0644);
    if (!fd) return std::nullopt;
    struct stat st {};
    if (::fstat(fd->get(), &st) != 0 || st.st_nlink > 1) return std::nullopt;
    if (static_cast<unsigned long long>(st.st_size) <= kMaxLogBytes || attempt > 0)
      return std::move(*fd);
    const auto named = base::entry_status(folder, kLogName);
    const bool same = named && named->st_dev == st.st_dev && named->st_ino == st.st_ino;
    // A delete that fails leaves the line to the old file.
    if (!same || ::unlinkat(folder, kLogName, 0) != 0) return std::move(*fd);
  }
}

}  // namespace

std::string one_line(std::string_view text) {
  const std::string valid = base::utf8_lossy(text);
  // The byte at `k`, 0 past the end.
  auto at = [&](std::size_t k) {
    return k < valid.size() ? static_cast<unsigned char>(valid[k]) : 0u;
  };
  std::string out;
  out.reserve(valid.size());
  for (std::size_t i = 0; i < valid.size(); ++i) {
    const unsigned byte = at(i);
    if (byte == '\n') {
      out += "\\n";
    } else if (byte == '\r') {
      out += "\\r";
    } else if (byte == '\t') {
      out += "\\t";
    } else if (byte < 0x20 || byte == 0x7F) {
      append_hex(out, "\\x", byte, 2);
    } else if (byte == 0xC2 && at(i + 1) < 0xA0) {
      // U+0080..U+009F are C2 80..C2 9F (valid UTF-8 by now).
      append_hex(out, "\\u", at(i + 1), 4);
      i += 1;
    } else if (byte == 0xE2 && at(i + 1) == 0x80 && (at(i + 2) == 0xA8 || at(i + 2) == 0xA9)) {
      append_hex(out, "\\u", at(i + 2) == 0xA8 ? 0x2028 : 0x2029, 4);
      i += 2;
    } else {
      out.push_back(valid[i]);
    }
  }
  return out;
}

void log_line(std::string_view text) { log_line(text, base::system_clock()); }

void log_line(std::string_view text, const base::Clock& clock) {
  // A link, FIFO or folder at the name, or a second name for the file, loses the line.
  const base::UniqueFd folder = base::open_folder_following_links(paths::logs_dir());
  if (!folder.valid()) return;
  auto fd = open_log(folder.get());
  if (!fd) return;

  const long long millis = clock.unix_millis();
  const long long seconds = millis < 0 ? 0 : millis / 1000;
  std::string line = "[" + std::to_string(seconds) + "] ";
  line += one_line(text);
  line.push_back('\n');
  (void)base::write_all(fd->get(), line);
}

}  // namespace logs
