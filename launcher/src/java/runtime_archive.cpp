#include "launcher/src/java/runtime_archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <locale.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/files/files.h"
#include "base/result/result.h"

namespace java {

namespace fs = std::filesystem;

namespace {

using Parts = std::vector<std::string>;

// Splits a name at "/" and "\", dropping empty and "." parts.
Parts split_name(std::string_view name) {
  Parts parts;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = name.size();
    std::string_view part = name.substr(start, end - start);
    if (!part.empty() && part != ".") parts.emplace_back(part);
    start = end + 1;
  }
  return parts;
}

// Resolves ".." against the parts before it; none when it would climb
// above the start.
std::optional<Parts> resolve_dots(const Parts& parts) {
  Parts out;
  for (const auto& part : parts) {
    if (part == "..") {
      if (out.empty()) return std::nullopt;
      out.pop_back();
    } else {
      out.push_back(part);
    }
  }
  return out;
}

bool is_rooted(std::string_view name) {
  if (name.empty()) return true;
  if (name.front() == '/' || name.front() == '\\') return true;
  bool drive = name.size() >= 2 && name[1] == ':' &&
               ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
  return drive;
}

std::optional<Parts> runtime_entry_parts(std::string_view name) {
  if (is_rooted(name) || name.find('\0') != std::string_view::npos) return std::nullopt;
  Parts parts = split_name(name);
  if (!resolve_dots(parts)) return std::nullopt;
  if (parts.empty()) return std::nullopt;
  parts.erase(parts.begin());  // the package's top folder
  auto inside = resolve_dots(parts);
  if (!inside || inside->empty()) return std::nullopt;
  return inside;
}

fs::path join(const Parts& parts) {
  fs::path path;
  for (const auto& part : parts) path /= part;
  return path;
}

// Whether a symbolic link at `link_parts` with this target stays inside,
// whatever the links it passes through. The target must climb first and
// then only descend: a ".." after a name would climb from wherever that
// name leads on disk (another link), not from where the text says.
bool link_stays_inside(const Parts& link_parts, std::string_view target) {
  if (is_rooted(target)) return false;
  std::size_t ups = 0;
  bool descended = false;
  for (const auto& part : split_name(target)) {
    if (part != "..") {
      descended = true;
    } else if (descended) {
      return false;
    } else {
      ++ups;
    }
  }
  // The link's own folder is a real one: nothing is written through a link.
  return ups < link_parts.size();
}

struct ReaderFree {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct WriterFree {
  void operator()(archive* a) const { archive_write_free(a); }
};

// Runs the unpacking with a UTF-8 character type on this thread only, so
// names beyond ASCII come through whatever the process's locale is.
class Utf8ThreadLocale {
 public:
  Utf8ThreadLocale() {
    for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
      utf8_ = newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(0));
      if (utf8_ != static_cast<locale_t>(0)) break;
    }
    if (utf8_ != static_cast<locale_t>(0)) previous_ = uselocale(utf8_);
  }
  ~Utf8ThreadLocale() {
    if (utf8_ != static_cast<locale_t>(0)) {
      uselocale(previous_);
      freelocale(utf8_);
    }
  }
  Utf8ThreadLocale(const Utf8ThreadLocale&) = delete;
  Utf8ThreadLocale& operator=(const Utf8ThreadLocale&) = delete;

 private:
  locale_t utf8_ = static_cast<locale_t>(0);
  locale_t previous_ = static_cast<locale_t>(0);
};

std::string error_of(archive* a, std::string_view fallback) {
  const char* text = archive_error_string(a);
  return text != nullptr ? std::string(text) : std::string(fallback);
}

// A package that does not read is not the package we asked for.
std::unexpected<base::Error> read_failure(archive* reader, std::string_view fallback) {
  return base::fail(base::ErrorKind::server, error_of(reader, fallback));
}

// A write that fails says why through errno when the system refused it (a
// full disk, no access).
std::unexpected<base::Error> write_failure(archive* writer) {
  const int err = archive_errno(writer);
  return base::fail(err > 0 ? base::os_error_kind(err) : base::ErrorKind::other,
                    error_of(writer, "cannot write entry"));
}

std::string size_text(std::uint64_t bytes) {
  constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
  if (bytes >= kMiB && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
  return std::to_string(bytes) + " bytes";
}

std::string too_large_text(std::uint64_t max_bytes) {
  return "Uitgepakte Java is groter dan " + size_text(max_bytes) + "; er is niets geïnstalleerd.";
}

std::string too_many_entries_text(std::uint64_t max_entries) {
  return "Het Java-pakket bevat meer dan " + std::to_string(max_entries) +
         " onderdelen; er is niets geïnstalleerd.";
}

const char* entry_name(archive_entry* entry) {
  const char* name = archive_entry_pathname(entry);
  return name != nullptr ? name : archive_entry_pathname_utf8(entry);
}

}  // namespace

std::optional<fs::path> runtime_entry_path(std::string_view entry_name) {
  auto parts = runtime_entry_parts(entry_name);
  if (!parts) return std::nullopt;
  return join(*parts);
}

base::Result<void> unpack_runtime_archive(std::string_view data, const fs::path& dest,
                                          const UnpackLimits& limits) {
  Utf8ThreadLocale locale;
  std::unique_ptr<archive, ReaderFree> reader(archive_read_new());
  std::unique_ptr<archive, WriterFree> writer(archive_write_disk_new());
  if (!reader || !writer) return base::fail(base::ErrorKind::other, "out of memory");
  archive_read_support_filter_gzip(reader.get());
  archive_read_support_filter_xz(reader.get());
  archive_read_support_format_tar(reader.get());
  archive_read_support_format_zip(reader.get());
  // Owners are not restored: the runtime belongs to the user who runs us.
  // The checks below skip every entry that could leave `dest`; the writer's
  // own link and ".." checks stand behind them.
  archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME |
                                                   ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                   ARCHIVE_EXTRACT_SECURE_NODOTDOT);
  std::error_code ec;
  const fs::path root = fs::absolute(dest, ec).lexically_normal();
  if (ec) return std::unexpected(base::io_error(ec));
  // Nothing is written at or through a link written earlier, so a link
  // cannot carry a later entry anywhere else; a link stays recorded for the
  // whole run.
  std::set<Parts> links;
  auto at_or_under_link = [&links](const Parts& parts) {
    for (std::size_t n = 1; n <= parts.size(); ++n) {
      if (links.contains(Parts(parts.begin(), parts.begin() + static_cast<std::ptrdiff_t>(n))))
        return true;
    }
    return false;
  };

  if (archive_read_open_memory(reader.get(), data.data(), data.size()) != ARCHIVE_OK) {
    return read_failure(reader.get(), "archive cannot be opened");
  }

  std::uint64_t entries = 0;
  std::uint64_t unpacked = 0;  // the files' sizes so far
  for (;;) {
    archive_entry* entry = nullptr;
    int r = archive_read_next_header(reader.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    if (r < ARCHIVE_WARN) return read_failure(reader.get(), "archive entry cannot be read");
    if (++entries > limits.max_entries)
      return base::fail(base::ErrorKind::server, too_many_entries_text(limits.max_entries));

    const char* name = entry_name(entry);
    auto parts = name != nullptr ? runtime_entry_parts(name) : std::nullopt;
    const auto type = archive_entry_filetype(entry);
    const char* hardlink = archive_entry_hardlink(entry);
    bool keep = parts.has_value() && !at_or_under_link(*parts);
    if (keep && hardlink != nullptr) {
      // A hard link to a symbolic link would be a second link whose
      // relative target means something else at its own place.
      auto link_parts = runtime_entry_parts(hardlink);
      keep = link_parts.has_value() && !at_or_under_link(*link_parts);
      if (keep) archive_entry_set_hardlink(entry, (root / join(*link_parts)).c_str());
    } else if (keep && type == AE_IFLNK) {
      const char* target = archive_entry_symlink(entry);
      keep = target != nullptr && link_stays_inside(*parts, target);
      if (keep) links.insert(*parts);
    } else if (keep) {
      keep = type == AE_IFREG || type == AE_IFDIR;
    }
    if (!keep) continue;  // the reader skips the entry's data by itself

    // What the entry states is judged before any byte of it is written.
    const std::uint64_t stated =
        static_cast<std::uint64_t>(std::max<la_int64_t>(0, archive_entry_size(entry)));
    if (stated > limits.max_bytes - unpacked)
      return base::fail(base::ErrorKind::server, too_large_text(limits.max_bytes));
    archive_entry_set_pathname(entry, (root / join(*parts)).c_str());
    // Only the player writes in the game's Java, whatever the archive says.
    archive_entry_set_perm(entry, archive_entry_perm(entry) & 0755);
    r = archive_write_header(writer.get(), entry);
    if (r < ARCHIVE_WARN) return write_failure(writer.get());

    // The file's end as its blocks reach it (holes of a sparse entry count):
    // a body longer than stated is cut off at the cap.
    std::uint64_t end = 0;
    if (archive_entry_size(entry) > 0) {
      const void* block = nullptr;
      size_t size = 0;
      la_int64_t offset = 0;
      for (;;) {
        r = archive_read_data_block(reader.get(), &block, &size, &offset);
        if (r == ARCHIVE_EOF) break;
        if (r < ARCHIVE_WARN) return read_failure(reader.get(), "archive entry cannot be read");
        const std::uint64_t block_end =
            static_cast<std::uint64_t>(std::max<la_int64_t>(0, offset)) + size;
        if (block_end > limits.max_bytes - unpacked)
          return base::fail(base::ErrorKind::server, too_large_text(limits.max_bytes));
        end = std::max(end, block_end);
        if (archive_write_data_block(writer.get(), block, size, offset) < ARCHIVE_WARN) {
          return write_failure(writer.get());
        }
      }
    }
    unpacked += std::max(stated, end);
    if (archive_write_finish_entry(writer.get()) < ARCHIVE_WARN) {
      return write_failure(writer.get());
    }
  }
  // Folder permissions and times are set last, once their contents exist.
  if (archive_write_close(writer.get()) < ARCHIVE_WARN) {
    return write_failure(writer.get());
  }
  return {};
}

}  // namespace java
