// The Java runtime archive as the install unpacks it: whatever it lists, the
// unpacking writes only below its runtime folder, only folders, files and
// links whose targets stay inside (through the links before them), no
// set-id bit and no hard link to a file outside; an entry name becomes a
// place inside or nothing.
// Input: a first line choosing the form, then one entry a line, written into
// an archive of that form: "tar", "pax", "zip" or "pax.gz"; the entries as
// "<kind><name>" or "<kind><name>\t<target or content>", the kind one of
// d (folder), f (file with the content), x (program), s (set-user-id
// program), l (symbolic link), h (hard link), p (FIFO). Any other first
// line: the bytes after it are the archive itself.

#include <archive.h>
#include <archive_entry.h>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/fuzzers/fuzz_check.h"
#include "launcher/src/java/runtime_archive.h"

namespace fs = std::filesystem;

namespace {

struct Scratch {
  fs::path root;     // private, in the temporary folder
  fs::path runtime;  // root/runtime: where the archive goes
  fs::path canary;   // root/outside/canary: must stay as it is
};

const Scratch& scratch() {
  static const Scratch s = [] {
    const fs::path& root = fuzz_folder();
    Scratch made{root, root / "runtime", root / "outside" / "canary"};
    fs::create_directories(made.canary.parent_path());
    std::ofstream(made.canary) << "canary";
    return made;
  }();
  return s;
}

struct ArchiveFree {
  void operator()(archive* a) const { archive_write_free(a); }
};
struct EntryFree {
  void operator()(archive_entry* e) const { archive_entry_free(e); }
};

struct Line {
  char kind = 'f';
  std::string name;
  std::string extra;  // a link's target or a file's content
};

std::vector<Line> entry_lines(std::string_view text) {
  std::vector<Line> lines;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (line.empty()) continue;
    const char kind = line.front();
    line.remove_prefix(1);
    const std::size_t tab = line.find('\t');
    lines.push_back(
        {kind, std::string(line.substr(0, tab)),
         tab == std::string_view::npos ? std::string() : std::string(line.substr(tab + 1))});
  }
  return lines;
}

// The archive the entry lines describe; none when the form is not one of
// the four.
std::optional<std::string> write_archive(std::string_view form, const std::vector<Line>& lines) {
  std::unique_ptr<archive, ArchiveFree> writer(archive_write_new());
  if (form == "tar") {
    archive_write_set_format_ustar(writer.get());
  } else if (form == "pax" || form == "pax.gz") {
    archive_write_set_format_pax_restricted(writer.get());
    if (form == "pax.gz") archive_write_add_filter_gzip(writer.get());
  } else if (form == "zip") {
    archive_write_set_format_zip(writer.get());
  } else {
    return std::nullopt;
  }
  std::size_t capacity = 64 * 1024;
  for (const auto& line : lines) capacity += 2048 + 2 * (line.name.size() + line.extra.size());
  std::string buffer(capacity, '\0');
  std::size_t used = 0;
  fuzz_check(
      archive_write_open_memory(writer.get(), buffer.data(), buffer.size(), &used) == ARCHIVE_OK,
      "cannot open an archive in memory");
  for (const auto& line : lines) {
    std::unique_ptr<archive_entry, EntryFree> entry(archive_entry_new());
    archive_entry_set_pathname(entry.get(), line.name.c_str());
    archive_entry_set_filetype(entry.get(), AE_IFREG);
    archive_entry_set_perm(entry.get(), 0644);
    bool content = false;
    switch (line.kind) {
      case 'd':
        archive_entry_set_filetype(entry.get(), AE_IFDIR);
        archive_entry_set_perm(entry.get(), 0755);
        break;
      case 'x':
      case 's':
        archive_entry_set_perm(entry.get(), line.kind == 's' ? 04755 : 0755);
        content = true;
        break;
      case 'l':
        archive_entry_set_filetype(entry.get(), AE_IFLNK);
        archive_entry_set_symlink(entry.get(), line.extra.c_str());
        break;
      case 'h':
        archive_entry_set_hardlink(entry.get(), line.extra.c_str());
        break;
      case 'p':
        archive_entry_set_filetype(entry.get(), AE_IFIFO);
        break;
      default:
        content = true;
    }
    archive_entry_set_size(entry.get(), content ? static_cast<la_int64_t>(line.extra.size()) : 0);
    if (archive_write_header(writer.get(), entry.get()) < ARCHIVE_WARN) continue;
    if (content) archive_write_data(writer.get(), line.extra.data(), line.extra.size());
  }
  archive_write_close(writer.get());
  buffer.resize(used);
  return buffer;
}

void check_entry_names(const std::vector<Line>& lines) {
  for (const auto& line : lines) {
    for (const std::string& name : {line.name, line.extra}) {
      auto place = java::runtime_entry_path(name);
      if (!place) continue;
      fuzz_check(!place->empty() && place->is_relative(), "an entry placed at no relative path");
      for (const auto& part : *place) {
        fuzz_check(part != ".." && part != "." && !part.empty(), "an entry place that climbs");
      }
    }
  }
}

bool inside(const fs::path& path, const fs::path& folder) {
  const auto relative = path.lexically_relative(folder);
  return !relative.empty() && *relative.begin() != "..";
}

struct Written {
  fs::path path;
  mode_t mode = 0;  // as the unpacking left it
};

// Everything below `folder`, each folder opened up to its owner once looked
// at (an archive may leave one closed), so that links through it resolve.
void list_below(const fs::path& folder, std::vector<Written>& out) {
  std::vector<fs::path> here;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (const dirent* e = ::readdir(dir)) {
      const std::string_view name = e->d_name;
      if (name != "." && name != "..") here.push_back(folder / name);
    }
    ::closedir(dir);
  }
  for (auto& path : here) {
    struct stat st {};
    fuzz_check(::lstat(path.c_str(), &st) == 0, "an entry that cannot be looked at");
    out.push_back({std::move(path), st.st_mode});
    if (S_ISDIR(st.st_mode)) {
      const fs::path& sub = out.back().path;
      fuzz_check(::chmod(sub.c_str(), 0700) == 0, "cannot open up a folder");
      list_below(sub, out);
    }
  }
}

void check_written(const fs::path& runtime) {
  fuzz_check(::chmod(runtime.c_str(), 0700) == 0, "cannot open up the runtime folder");
  std::vector<Written> written;
  list_below(runtime, written);
  const fs::path real_runtime = fs::canonical(runtime);
  for (const auto& [path, mode] : written) {
    fuzz_check(S_ISREG(mode) || S_ISDIR(mode) || S_ISLNK(mode), "a special file written");
    fuzz_check((mode & (S_ISUID | S_ISGID)) == 0, "a set-id bit written");
    if (!S_ISLNK(mode)) continue;
    // Where the link leads, through the links it meets on the way; the part
    // that does not exist (yet) is read by its text.
    const fs::path target = fs::read_symlink(path);
    fuzz_check(target.is_relative(), "a link to an absolute path");
    std::error_code ec;
    const fs::path leads_to = fs::weakly_canonical(path.parent_path() / target, ec);
    // A loop of links, or one through a file, leads nowhere: not outside either.
    fuzz_check(ec || inside(leads_to, real_runtime), "a link leading outside the runtime");
  }
}

void check_outside(const Scratch& s) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(s.root)) names.push_back(e.path().filename());
  for (const auto& e : fs::directory_iterator(s.canary.parent_path()))
    names.push_back(e.path().filename());
  std::ranges::sort(names);
  fuzz_check(names == std::vector<std::string>{"canary", "outside", "runtime"},
             "something written outside the runtime");
  struct stat st {};
  fuzz_check(::lstat(s.canary.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 &&
                 st.st_size == 6,
             "the file outside was touched");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const auto [form, rest] = fuzz_halves(fuzz_text(data, size));
  const std::vector<Line> lines = entry_lines(rest);
  const std::optional<std::string> written = write_archive(form, lines);
  if (written) check_entry_names(lines);

  const Scratch& s = scratch();
  fs::create_directory(s.runtime);
  (void)java::unpack_runtime_archive(written ? *written : rest, s.runtime);
  check_outside(s);
  check_written(s.runtime);
  fs::remove_all(s.runtime);
  return 0;
}
