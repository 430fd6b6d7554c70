#include "launcher/src/properties/properties.h"

#include <mutex>
#include <set>
#include <system_error>

#include "base/result/result.h"
#include "base/text/text.h"

namespace properties {

namespace fs = std::filesystem;

namespace {

// Lines split at LF; a CR right before the LF belongs to the line end. A
// final LF ends the last line rather than starting an empty one.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t lf = text.find('\n', start);
    if (lf == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    size_t end = lf;
    if (end > start && text[end - 1] == '\r') --end;
    lines.push_back(text.substr(start, end - start));
    start = lf + 1;
  }
  return lines;
}

// The key of a line for updating: the trimmed text before the first "=" or
// ":", or the whole trimmed line when it has neither.
std::string_view line_key(std::string_view line) {
  size_t sep = line.find_first_of("=:");
  return base::trim(sep == std::string_view::npos ? line : line.substr(0, sep));
}

bool has_line_break(std::string_view s) {
  return s.find_first_of("\r\n") != std::string_view::npos;
}

// Two updates of one file in this process must not undo each other.
std::mutex& upsert_mutex() {
  static std::mutex m;
  return m;
}

}  // namespace

std::map<std::string, std::string> read_properties(const base::PathBelow& file) {
  std::map<std::string, std::string> out;
  auto bytes = base::read_file(file, base::kEditableFileLimit);
  if (!bytes || !base::is_valid_utf8(*bytes)) return out;
  for (std::string_view raw : split_lines(*bytes)) {
    std::string_view line = base::trim(raw);
    if (line.empty() || line.front() == '#' || line.front() == '!') continue;
    size_t sep = line.find_first_of("=:");
    if (sep == std::string_view::npos) continue;
    out[std::string(base::trim(line.substr(0, sep)))] =
        std::string(base::trim(line.substr(sep + 1)));
  }
  return out;
}

base::Result<void> upsert_properties(const base::PathBelow& file,
                                     const std::vector<std::pair<std::string, std::string>>& pairs,
                                     base::FileAccess access) {
  for (const auto& [key, value] : pairs) {
    if (has_line_break(key) || has_line_break(value))
      return base::fail(base::ErrorKind::invalid,
                        "Instelling \"" + single_line(key, '\r', '\n') +
                            "\" kan niet worden opgeslagen: een sleutel of waarde mag geen "
                            "regeleinde bevatten.");
  }

  std::lock_guard lock(upsert_mutex());

  // The folder is opened once for the read and the write; one that is no
  // real folder fails with its own refusal.
  TM_ASSIGN_OR_RETURN(auto folder, base::open_parent(file, base::MakeFolders::yes));
  // Whatever is at the name and cannot be read (a link, FIFO or folder too)
  // stays as it is rather than be replaced by our keys alone.
  auto bytes = base::read_file_or_empty_at(folder.get(), file.name());
  if (!bytes)
    return base::fail(bytes.error().with_lead("Kan " + file.path().string() + " niet lezen: "));
  if (!base::is_valid_utf8(*bytes))
    return base::fail(
        base::ErrorKind::invalid,
        file.path().string() + " is geen geldige UTF-8-tekst; het bestand blijft ongewijzigd.");
  const std::string text = std::move(*bytes);

  // The value a key gets: the last pair with that key, as a reader would see it.
  auto value_of = [&](std::string_view key) -> const std::string* {
    const std::string* found = nullptr;
    for (const auto& [k, v] : pairs)
      if (k == key) found = &v;
    return found;
  };

  std::string out;
  std::set<std::string_view> written;  // keys already given their new value
  for (std::string_view line : split_lines(text)) {
    std::string_view key = line_key(line);
    if (const std::string* v = value_of(key)) {
      out.append(key).append("=").append(*v);
      written.insert(key);
    } else {
      out.append(line);
    }
    out.push_back('\n');
  }
  for (const auto& [key, unused] : pairs) {
    if (written.insert(key).second)
      out.append(key).append("=").append(*value_of(key)).push_back('\n');
  }

  // Most upserts set what is already there: such a file is left as it is.
  if (auto w = base::write_file_if_changed_at(folder.get(), file.name(), out, access); !w)
    return base::fail(w);
  return {};
}

std::string single_line(std::string_view text, char a, char b) {
  std::string out(text);
  for (char& c : out)
    if (c == a || c == b) c = ' ';
  return out;
}

}  // namespace properties
