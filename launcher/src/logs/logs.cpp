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

// The log of the open logs folder, open for appending, as a regular file
// with no other name. A log above the size cap, or one that has a second
// name (a hard link would carry our lines into a file elsewhere), loses its
// name (only if it is still the file that was judged) and a new file takes
// its place; the other name's file stays as it was.
std::optional<base::UniqueFd> open_log(int folder) {
  for (int attempt = 0;; ++attempt) {
    auto fd = base::open_file_for_writing_at(folder, kLogName, base::WriteOpen::append, 0644);
    if (!fd) return std::nullopt;
    struct stat st {};
    if (::fstat(fd->get(), &st) != 0) return std::nullopt;
    const bool own = st.st_nlink == 1;
    if ((own && static_cast<unsigned long long>(st.st_size) <= kMaxLogBytes) || attempt > 0)
      return own ? std::optional(std::move(*fd)) : std::nullopt;
    const auto named = base::entry_status(folder, kLogName);
    const bool same = named && named->st_dev == st.st_dev && named->st_ino == st.st_ino;
    // A name that cannot go leaves an oversized log to take the line, and a
    // shared one without it.
    if (!same || ::unlinkat(folder, kLogName, 0) != 0)
      return own ? std::optional(std::move(*fd)) : std::nullopt;
  }
}

// The bidi control (U+202A..U+202E, U+2066..U+2069) that valid UTF-8 `s`
// starts with, 0 when it starts with anything else. Shown raw, one would
// turn the text after it around on the reader's screen.
unsigned bidi_control_at(std::string_view s) {
  if (s.size() < 3 || s[0] != '\xE2') return 0;
  const auto second = static_cast<unsigned char>(s[1]);
  const auto third = static_cast<unsigned char>(s[2]);
  if (second == 0x80 && third >= 0xAA && third <= 0xAE) return 0x2000 + third - 0x80;
  if (second == 0x81 && third >= 0xA6 && third <= 0xA9) return 0x2040 + third - 0x80;
  return 0;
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
    if (byte == '\\') {
      out += "\\\\";
    } else if (byte == '\n') {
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
    } else if (const unsigned bidi = bidi_control_at(std::string_view(valid).substr(i)); bidi) {
      append_hex(out, "\\u", bidi, 4);
      i += 2;
    } else {
      out.push_back(valid[i]);
    }
  }
  return out;
}

std::string escape_bidi_controls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (const unsigned bidi = bidi_control_at(text.substr(i)); bidi) {
      append_hex(out, "\\u", bidi, 4);
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

std::filesystem::path log_file_path() { return paths::logs_dir() / kLogName; }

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
