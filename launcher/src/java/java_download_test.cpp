/*
 * Runs the Java runtime download against an HTTP server inside the test process and checks both
 * the returned result and what is left on disk. Archives are built in memory with libarchive, or
 * by hand where a header has to lie, and FakeAdoptium offers them with a matching or deliberately
 * different checksum. A test offers a package first, then starts a download with the server's
 * endpoint table and a game folder below its own temporary root. Two tests skip the server and
 * call the path and unpacking functions directly, the latter with small limits. The downloads
 * share one lock table, so a lock left held by one case would block a later one on the same
 * folder.
 */
#include "launcher/src/java/java_download.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <locale.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "base/crypto/crypto.h"
#include "base/files/path_below.h"
#include "base/result/result.h"
#include "launcher/src/endpoints/endpoints.h"
#include "launcher/src/gamedir/game_dir.h"
#include "launcher/src/gamedir/game_dir_test_support.h"
#include "launcher/src/java/java_discovery.h"
#include "launcher/src/java/runtime_archive.h"
#include "testing/eventually.h"
#include "testing/fake_http_server.h"
#include "testing/temp_env.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testkit::read_text;
using testkit::TempEnv;
using testkit::write_text;

using gamedir::test_support::checked_game_dir;

namespace {

// The application state's table of runtime-folder locks.
async::MutexTable locks;

// One member of a test archive. The field order matters, because the tests fill it by position:
// {"top/fifo", 'p', ""} leaves the mode at 0644. For a hard link the target is a full archive path
// including the top folder; for a symbolic link it is relative to the link's own folder.
struct Entry {
  std::string name;
  char type = 'f';      // 'f' file, 'd' folder, 'l' symbolic link, 'h' hard link, 'p' fifo
  std::string content;  // file content, or the link's target
  int mode = 0644;
};

// Write callback for libarchive, whose client pointer is the output string. It reports the full
// size as written, since a string append takes the whole block or throws.
la_ssize_t append_to_string(archive*, void* out, const void* data, size_t size) {
  static_cast<std::string*>(out)->append(static_cast<const char*>(data), size);
  return static_cast<la_ssize_t>(size);
}

enum class Format { tar_gz, zip };

// An archive built in memory, entries written exactly as given.
std::string archive_of(const std::vector<Entry>& entries, Format format) {
  // Names are UTF-8 whatever the test's locale.
  locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  // libarchive reads entry names in the calling thread's locale, so without this switch the
  // non-ASCII name could fail to convert. uselocale changes this thread only, which leaves server
  // and download threads alone.
  locale_t previous = uselocale(utf8);
  std::string out;
  archive* a = archive_write_new();
  if (format == Format::zip) {
    archive_write_set_format_zip(a);
  } else {
    // Restricted pax writes plain ustar headers and adds extended ones only for entries that need
    // them, such as a name outside ASCII.
    archive_write_add_filter_gzip(a);
    archive_write_set_format_pax_restricted(a);
  }
  // No open or close callback is needed: the string exists before the archive and outlives it.
  archive_write_open(a, &out, nullptr, append_to_string, nullptr);
  for (const auto& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_copy_pathname(entry, e.name.c_str());
    archive_entry_set_perm(entry, e.mode);
    if (e.type == 'd') {
      archive_entry_set_filetype(entry, AE_IFDIR);
    } else if (e.type == 'l') {
      archive_entry_set_filetype(entry, AE_IFLNK);
      archive_entry_set_symlink(entry, e.content.c_str());
    } else if (e.type == 'p') {
      archive_entry_set_filetype(entry, AE_IFIFO);
    } else if (e.type == 'h') {
      // A hard link is a regular entry with a link target. It carries no size and no data, because
      // its bytes belong to the entry it names, which has to come earlier in the archive.
      archive_entry_set_filetype(entry, AE_IFREG);
      archive_entry_set_hardlink(entry, e.content.c_str());
    } else {
      archive_entry_set_filetype(entry, AE_IFREG);
      // The size has to be set before the header is written, as libarchive accepts only that many
      // bytes of data after it.
      archive_entry_set_size(entry, static_cast<la_int64_t>(e.content.size()));
    }
    archive_write_header(a, entry);
    if (e.type == 'f') archive_write_data(a, e.content.data(), e.content.size());
    archive_entry_free(entry);
  }
  // Closing writes what is still buffered, along with the tar end blocks or the zip directory, so
  // the string is complete only after this call.
  archive_write_close(a);
  archive_write_free(a);
  // The earlier locale goes back first, because a locale object must not be freed while a thread
  // still uses it.
  uselocale(previous);
  freelocale(utf8);
  return out;
}

std::string tar_gz(const std::vector<Entry>& entries) {
  return archive_of(entries, Format::tar_gz);
}

// A bare tar header that states `size` bytes for `name`, with none of them
// after it: an archive that claims a huge file in a few hundred bytes.
std::string tar_header_claiming(const std::string& name, std::uint64_t size) {
  // A tar header is one block of 512 bytes, and fields not set below stay zero. The helper
  // overwrites in place, so the block keeps its length as long as each text fits; a name has 100
  // bytes before the mode field begins.
  std::string header(512, '\0');
  auto put = [&header](std::size_t at, const std::string& text) {
    header.replace(at, text.size(), text);
  };
  // Tar numbers are octal text. The digit count is one less than the field's width, so the zero
  // byte already there ends the number. A size of 1 GiB becomes 10000000000, which exactly fills
  // the 11 digits.
  auto octal = [](std::uint64_t value, int digits) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%0*llo", digits, static_cast<unsigned long long>(value));
    return std::string(buffer);
  };
  put(0, name);
  put(100, octal(0644, 7));
  put(108, octal(0, 7));
  put(116, octal(0, 7));
  put(124, octal(size, 11));
  put(136, octal(0, 11));
  // The checksum is defined over the header with its own field read as eight spaces, so the spaces
  // go in before the sum is taken and the digits replace them afterwards.
  put(148, std::string(8, ' '));
  put(156, "0");
  // The explicit length of 6 keeps the zero byte that ends the magic; a plain string conversion
  // would stop before it and shift the version digits.
  put(257, std::string("ustar\0", 6) + "00");
  unsigned sum = 0;
  for (unsigned char c : header) sum += c;
  // Six octal digits, a zero byte and a space fill the eight bytes of the field. The length
  // argument again keeps the zero byte in the text.
  put(148, octal(sum, 6) + std::string("\0 ", 2));
  return header + std::string(512, '\0');
}

// Works as bin/java in the test packages: it prints a version line to standard error, as java
// -version does, so running it yields major 25. Its text also tells a newly unpacked program from
// an earlier one.
const std::string kJavaScript =
    "#!/bin/sh\nprintf '%s\\n' 'openjdk version \"25.0.1\" 2025-10-21' >&2\n";
// Spelled as UTF-8 bytes (two, two and three for the three characters), so the name does not
// depend on how the source file is encoded.
const std::string kNonAscii = "lib/fonts-\xC3\xBC\xC3\xB1\xE2\x82\xAC.txt";  // ü ñ €

// A small runtime of seven entries, a count the entry limits further down rely on. The folders lib
// and legal have no entry of their own, so unpacking has to create missing parents. The program
// stands before its hard link, which needs an existing target.
std::vector<Entry> runtime_entries(const std::string& top = "jdk-25.0.1+8-jre") {
  return {
      {top + "/", 'd', "", 0755},
      {top + "/bin/", 'd', "", 0755},
      {top + "/bin/java", 'f', kJavaScript, 0755},
      {top + "/bin/java-copy", 'h', top + "/bin/java"},
      {top + "/" + kNonAscii, 'f', "glyphs"},
      {top + "/legal/java.base/LICENSE", 'f', "license text"},
      {top + "/legal/java.xml/LICENSE", 'l', "../java.base/LICENSE"},
  };
}

// The distribution service and its packages on 127.0.0.1.
struct FakeAdoptium {
  testkit::FakeHttpServer server;
  // Guards the reply, the packages and the recorded queries, because httplib runs the handlers on
  // the server's own threads. Tests that touch these fields directly do so between downloads.
  std::mutex mutex;
  std::string reply;  // body of the query reply
  // Package bytes by name, the part of the address after /pkg/.
  std::map<std::string, std::string> packages;
  std::vector<std::string> queries;
  // Counts requests for packages, also those answered with 404, so a test can tell a refusal
  // before the fetch from one after it.
  std::atomic<int> package_fetches{0};
  endpoints::Endpoints table;  // the distribution service is this server

  FakeAdoptium() {
    // Answers with the same reply whatever major is asked for; a test that cares about the major
    // looks at the recorded query.
    server.server().Get(R"(/v3/assets/latest/(\d+)/hotspot)",
                        [this](const httplib::Request& req, httplib::Response& res) {
                          std::lock_guard lock(mutex);
                          // The target keeps the query string, which the path alone would lose.
                          queries.push_back(req.target);
                          res.status = 200;
                          res.set_content(reply, "application/json");
                        });
    server.server().Get(R"(/pkg/(.+))",
                        [this](const httplib::Request& req, httplib::Response& res) {
                          std::lock_guard lock(mutex);
                          ++package_fetches;
                          auto it = packages.find(req.matches[1]);
                          if (it == packages.end()) {
                            res.status = 404;
                            return;
                          }
                          res.set_content(it->second, "application/gzip");
                        });
    server.start();
    // Downloads reach this server only through this table. A test may point it elsewhere, as the
    // one with trickling replies does.
    table.java_distribution = server.base_url();
  }

  // Offers `archive` under `name` with its own SHA-256 as the checksum.
  void offer(const std::string& name, const std::string& archive, const std::string& link = "") {
    // The checksum is computed over whatever bytes are offered, so a damaged or refused archive
    // passes the comparison and the failure has to come from unpacking.
    offer_with_checksum(name, archive, crypto::sha256_hex(archive), link);
  }
  // The same with the given checksum; nullopt leaves the key out.
  void offer_with_checksum(const std::string& name, const std::string& archive,
                           std::optional<std::string> checksum, const std::string& link = "") {
    // The new offer replaces the whole reply, so the latest one is what the next download sees.
    // Earlier packages stay in the map under their names.
    std::lock_guard lock(mutex);
    packages[name] = archive;
    nlohmann::ordered_json package;
    package["link"] = link.empty() ? server.base_url() + "/pkg/" + name : link;
    // An absent key and an empty text are different cases for the download, so nullopt must not be
    // written as an empty value.
    if (checksum) package["checksum"] = *checksum;
    package["size"] = archive.size();
    // The service answers with an array of releases, and the download reads binary.package of an
    // element. One element is enough here.
    nlohmann::ordered_json element;
    element["binary"]["package"] = package;
    element["binary"]["os"] = "linux";
    element["release_name"] = "jdk-25.0.1+8";
    reply = nlohmann::ordered_json::array({element}).dump();
  }
};

// Uses the launcher's own client options, so these downloads run under the same limits as in the
// application.
http::Client client() {
  auto made = http::Client::create(http::launcher_client_options());
  EXPECT_TRUE(made);
  return *made;
}

// Names in a folder, hidden ones included, so a leftover .java-25.part- folder shows up in a
// comparison. Sorting is needed because directory order is unspecified. A missing folder gives an
// empty list instead of an exception.
std::vector<std::string> listing(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

// Follows one package all the way: query, progress reports, checksum, unpacking, running the
// program and finding it again.
TEST(JavaDownload, GoodPackageIsUnpackedWithoutItsTopFolderAndRuns) {
  TempEnv env;
  FakeAdoptium adoptium;
  const fs::path game = env.root() / "game";
  const std::string package = tar_gz(runtime_entries());
  adoptium.offer("good.tar.gz", package);

  // The package's bytes come as those of the step's one file: 0 of 1, with
  // what came of the length the reply announced.
  struct Bytes final : async::ProgressSink {
    void report(std::string_view stage, std::string_view, std::uint64_t done,
                std::uint64_t total) override {
      // Plain reports land in the same list as file reports, so a stray one at either end would
      // break the comparisons of the first and last report.
      seen.push_back(std::string(stage) + " " + std::to_string(done) + "/" + std::to_string(total));
    }
    void report_files(std::string_view stage, std::string_view label, std::uint64_t done,
                      std::uint64_t total, async::ByteCount bytes, bool) override {
      seen.push_back(std::string(stage) + " " + std::string(label) + " " + std::to_string(done) +
                     "/" + std::to_string(total) + " " + std::to_string(bytes.done) + " of " +
                     std::to_string(bytes.total));
    }
    std::vector<std::string> seen;
  } bytes;
  auto program = java::download_java_runtime(client(), adoptium.table, checked_game_dir(game), 25,
                                             locks, {.progress = &bytes});
  ASSERT_TRUE(program) << program.error();
  const fs::path runtime = game / "runtime" / "java-25";
  EXPECT_EQ(*program, runtime / "bin" / "java");
  const std::string size = std::to_string(package.size());
  ASSERT_FALSE(bytes.seen.empty());
  // The announced length must be known from the first report on. The file count stays 0/1 up to
  // the last byte, because the step is not finished when the bytes are in.
  EXPECT_EQ(bytes.seen.front(), "java Java 25 downloaden 0/1 0 of " + size);
  EXPECT_EQ(bytes.seen.back(), "java Java 25 downloaden 0/1 " + size + " of " + size);

  ASSERT_EQ(adoptium.queries.size(), 1u);
#if defined(__x86_64__)
  EXPECT_EQ(adoptium.queries[0],
            "/v3/assets/latest/25/hotspot?architecture=x64&image_type=jre&os=linux&vendor=eclipse");
#endif
  // Executable bits survive, so the runtime actually starts.
  EXPECT_EQ(java::probe_java_major(*program, 5s), 25u);
  EXPECT_EQ(read_text(runtime / kNonAscii), "glyphs");
  EXPECT_TRUE(fs::is_symlink(runtime / "legal/java.xml/LICENSE"));
  EXPECT_EQ(read_text(runtime / "legal/java.xml/LICENSE"), "license text");
  // Two names for one file: bin/java and bin/java-copy. A count of 1 would mean the hard link was
  // unpacked as a separate copy.
  EXPECT_EQ(fs::hard_link_count(runtime / "bin/java-copy"), 2u);
  // Nothing but the runtime itself is left in the runtime folder.
  EXPECT_EQ(listing(game / "runtime"), std::vector<std::string>{"java-25"});
  // Discovery takes it from now on, without a test.
  EXPECT_EQ(java::find_java(checked_game_dir(game), 25, {.system_roots = {}}), *program);
}

// A link in place of the runtime folder, or of the runtime itself, leads
// elsewhere: nothing is unpacked, cleaned or replaced there, the download is
// refused with the folder's sentence, and the link stays.
TEST(JavaDownload, ALinkInTheRuntimeFolderIsNotWrittenThrough) {
  TempEnv env;
  FakeAdoptium adoptium;
  adoptium.offer("good.tar.gz", tar_gz(runtime_entries()));
  // Discovery sees only the game folder.
  env.set("JAVA_HOME", std::nullopt);
  env.set("PATH", std::nullopt);
  const fs::path game = env.root() / "game";
  const fs::path outside = env.root() / "outside";
  // What a clean-up or a replacement through the link would take.
  write_text(outside / ".java-25.part-x1/kept", "a");
  write_text(outside / "java-25/bin/java", "someone else's");
  fs::create_directories(game);
  // The first round makes the runtime folder itself the link; the second has a real runtime folder
  // with the link one level down.
  for (const fs::path& link : {game / "runtime", game / "runtime/java-25"}) {
    SCOPED_TRACE(link);
    // remove_all deletes a symbolic link without following it, so the folder outside survives from
    // one round to the next.
    fs::remove_all(game / "runtime");
    fs::create_directories(link.parent_path());
    fs::create_directory_symlink(link == game / "runtime" ? outside : outside / "java-25", link);
    auto result =
        java::download_java_runtime(client(), adoptium.table, checked_game_dir(game), 25, locks);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), base::not_a_folder_error(link));
    EXPECT_TRUE(fs::is_symlink(link));
    // The outside folder holds a name that looks like a cut-off download and one that looks like a
    // runtime. Both must remain, which shows that neither the clean-up nor the replacement went
    // through the link.
    EXPECT_EQ(listing(outside), (std::vector<std::string>{".java-25.part-x1", "java-25"}));
    EXPECT_EQ(read_text(outside / "java-25/bin/java"), "someone else's");
    // Nor is a Java behind it taken as the launcher's own.
    EXPECT_EQ(java::find_java(checked_game_dir(game), 25, {.system_roots = {}}), std::nullopt);
  }
}

TEST(JavaDownload, ChecksumIsRequiredAndCompared) {
  TempEnv env;
  FakeAdoptium adoptium;
  const fs::path game = env.root() / "game";
  const std::string package = tar_gz(runtime_entries());
  // An earlier runtime of the same major must survive every refusal.
  write_text(game / "runtime/java-25/bin/java", "earlier runtime");

  // The last field tells whether the package may be requested at all. Without a usable checksum
  // the download has to refuse before fetching; a wrong one shows only once the bytes are there.
  struct Case {
    const char* what;
    std::optional<std::string> checksum;
    bool fetched;
  };
  const Case refused[] = {
      {"wrong", std::string(64, '0'), true},
      {"missing", std::nullopt, false},
      {"empty", std::string(), false},
  };
  for (const auto& c : refused) {
    // Reset each round, so the comparison below sees only this case's requests.
    adoptium.package_fetches = 0;
    adoptium.offer_with_checksum("p.tar.gz", package, c.checksum);
    auto result =
        java::download_java_runtime(client(), adoptium.table, checked_game_dir(game), 25, locks);
    ASSERT_FALSE(result) << c.what;
    EXPECT_EQ(result.error().text(), "Checksum van de Java-download klopt niet.") << c.what;
    EXPECT_EQ(adoptium.package_fetches > 0, c.fetched) << c.what;
    EXPECT_EQ(read_text(game / "runtime/java-25/bin/java"), "earlier runtime") << c.what;
    EXPECT_EQ(listing(game / "runtime"), std::vector<std::string>{"java-25"}) << c.what;
  }

  // Capital hexadecimal letters match the computed digest.
  std::string upper = crypto::sha256_hex(package);
  // toupper is defined only for values of unsigned char, hence the inner cast.
  for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  adoptium.offer_with_checksum("p.tar.gz", package, upper);
  auto result =
      java::download_java_runtime(client(), adoptium.table, checked_game_dir(game), 25, locks);
  ASSERT_TRUE(result) << result.error();
  // After the refusals above, a matching package does replace the earlier runtime.
  EXPECT_EQ(read_text(game / "runtime/java-25/bin/java"), kJavaScript);
}

TEST(JavaDownload, RepliesWithoutAPackage) {
  TempEnv env;
  FakeAdoptium adoptium;
  const fs::path game = env.root() / "game";
  struct Case {
    std::string reply;
    std::string error;
  };
  // Two kinds of failure. The first four replies are valid JSON without a usable link, either
  // outside an array, in an empty one, as a number or without a package, and count as no runtime
  // found. The last two do not parse as a whole and count as unreadable; text after a complete
  // object is enough for that.
  const Case cases[] = {
      {R"({"binary":{"package":{"link":"x","checksum":"y"}}})",
       "Geen Java 21 gevonden bij Adoptium"},
      {"[]", "Geen Java 21 gevonden bij Adoptium"},
      {R"([{"binary":{"package":{"link":7}}}])", "Geen Java 21 gevonden bij Adoptium"},
      {R"([{"binary":{}}])", "Geen Java 21 gevonden bij Adoptium"},
      {R"({"errorMessage":"Not found"} trailing)", "antwoord niet leesbaar"},
      {"<html>Bad gateway</html>", "antwoord niet leesbaar"},
  };
  for (const auto& c : cases) {
    adoptium.reply = c.reply;
    auto result =
        java::download_java_runtime(client(), adoptium.table, checked_game_dir(game), 21, locks);
    ASSERT_FALSE(result) << c.reply;
    EXPECT_EQ(result.error().text(), c.error) << c.reply;
  }
  EXPECT_FALSE(fs::exists(game / "runtime/java-21"));
}

TEST(JavaDownload, PackageAddressMustBeHttps) {
  TempEnv env;
  FakeAdoptium adoptium;
  const fs::path game = env.root() / "game";
  const std::string package = tar_gz(runtime_entries());
  for (const std::string link : {"http://example.invalid/pkg/p.tar.gz", "ftp://127.0.0.1/p.tar.gz",
                                 "http://127.0.0.1@example.invalid/p.tar.gz"}) {
    adoptium.offer("p.tar.gz", package, link);
    auto result =
        java::download_java_runtime(client(), adoptium.table, checked_game_dir(game), 25, locks);
    ASSERT_FALSE(result) << link;
    EXPECT_EQ(result.error().text(), "Java-download geweigerd: geen https-adres") << link;
  }
  EXPECT_EQ(adoptium.package_fetches, 0);
}

// Entries that would land outside the runtime are left out one by one, while the rest of the
// package still installs.
TEST(JavaDownload, EscapingEntriesAreSkipped) {
  TempEnv env;
  FakeAdoptium adoptium;
  const fs::path game = env.root() / "game";
  const fs::path outside_abs = env.root() / "absolute-escape.txt";
  auto entries = runtime_entries("top");
  // Order matters: each link comes before the entry that tries to write through it. By its text
  // x/up/../.. ends at the runtime's top, but x/up leads to that top on disk, so the two steps up
  // end in the game folder. Likewise ../.. stays inside when read from a/b, but a copy of that
  // link at the top would lead to the game folder.
  const std::vector<Entry> hostile = {
      {"top/../../climbs-above-the-archive.txt", 'f', "x"},
      {"top/../lands-in-runtime-folder.txt", 'f', "x"},
      {outside_abs.string(), 'f', "x"},
      {"C:/drive.txt", 'f', "x"},
      {"top/..\\..\\backslash.txt", 'f', "x"},
      {"top/link-out", 'l', "../../.."},
      {"top/link-abs", 'l', env.root().string()},
      {"top/link-out/through-link.txt", 'f', "x"},
      {"top/link-in", 'l', "lib"},
      {"top/link-in/through-inside-link.txt", 'f', "x"},
      {"top/hard-out", 'h', "top/../../secret"},
      {"top/fifo", 'p', ""},
      // A chain that stays inside by its text but not on disk, then a folder
      // entry of the same name that would make it writable.
      {"top/x/up", 'l', ".."},
      {"top/esc", 'l', "x/up/../.."},
      {"top/esc/", 'd', ""},
      {"top/esc/chain-escape.txt", 'f', "x"},
      // A folder entry over an inside link, then a file through it.
      {"top/link-dir", 'l', "lib"},
      {"top/link-dir/", 'd', ""},
      {"top/link-dir/through-folder-entry.txt", 'f', "x"},
      // A hard link to a link: the copy's relative target climbs further.
      {"top/a/b/up", 'l', "../.."},
      {"top/hard-to-link", 'h', "top/a/b/up"},
      {"top/hard-to-link/hard-escape.txt", 'f', "x"},
      {"top/lib/../bin/kept.txt", 'f', "kept"},
  };
  // Appended after the normal entries, so lib and bin already exist as real folders when the links
  // to them arrive.
  entries.insert(entries.end(), hostile.begin(), hostile.end());
  write_text(env.root() / "secret", "secret");
  adoptium.offer("evil.tar.gz", tar_gz(entries));

  auto result =
      java::download_java_runtime(client(), adoptium.table, checked_game_dir(game), 25, locks);
  ASSERT_TRUE(result) << result.error();
  const fs::path runtime = game / "runtime/java-25";
  EXPECT_EQ(read_text(runtime / "bin/kept.txt"), "kept");
  // Comparing whole listings catches a file that landed beside the runtime under any name,
  // including a leftover private folder.
  EXPECT_EQ(listing(game / "runtime"), std::vector<std::string>{"java-25"});
  EXPECT_EQ(listing(game), std::vector<std::string>{"runtime"});
  EXPECT_FALSE(fs::exists(outside_abs));
  EXPECT_FALSE(fs::exists(env.root() / "climbs-above-the-archive.txt"));
  EXPECT_FALSE(fs::exists(env.root() / "backslash.txt"));
  EXPECT_FALSE(fs::exists(runtime / "drive.txt"));
  // Only a link is ruled out here, since a later entry below the same name may have made a real
  // folder of it. The same holds for esc and hard-to-link.
  EXPECT_FALSE(fs::is_symlink(runtime / "link-out"));
  // symlink_status looks at the link itself. A plain exists would follow it, and so report on the
  // target and miss a dangling link.
  EXPECT_FALSE(fs::exists(fs::symlink_status(runtime / "link-abs")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(runtime / "hard-out")));
  // A link that stays inside is kept, yet nothing is written through it, so the file sent by way
  // of link-in must not appear in lib.
  EXPECT_TRUE(fs::is_symlink(runtime / "link-in"));
  EXPECT_FALSE(fs::exists(runtime / "lib/through-inside-link.txt"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(runtime / "fifo")));
  EXPECT_TRUE(fs::is_symlink(runtime / "x/up"));
  EXPECT_FALSE(fs::is_symlink(runtime / "esc"));
  EXPECT_TRUE(fs::is_symlink(runtime / "link-dir"));
  EXPECT_FALSE(fs::exists(runtime / "lib/through-folder-entry.txt"));
  EXPECT_TRUE(fs::is_symlink(runtime / "a/b/up"));
  EXPECT_FALSE(fs::is_symlink(runtime / "hard-to-link"));
  EXPECT_FALSE(fs::exists(game / "chain-escape.txt"));
  EXPECT_FALSE(fs::exists(game / "hard-escape.txt"));
}

TEST(JavaDownload, EntryPathsInsideTheRuntime) {
  struct Case {
    std::string name;
    std::optional<std::string> path;
  };
  // The first component is dropped and the rest is resolved as text: jdk/lib/../bin/java loses
  // jdk, lib and .. cancel out, and bin/java remains. Backslashes separate like slashes. No path
  // results when nothing is left after the top folder, when the name climbs out of it, or when it
  // is absolute or starts with a drive.
  const Case cases[] = {
      {"jdk/bin/java", "bin/java"},
      {"./jdk/./bin//java", "bin/java"},
      {"jdk\\bin\\java", "bin/java"},
      {"jdk/lib/../bin/java", "bin/java"},
      {"jdk/", std::nullopt},
      {"jdk", std::nullopt},
      {"jdk/..", std::nullopt},
      {"jdk/../x", std::nullopt},
      {"../x", std::nullopt},
      {"/etc/passwd", std::nullopt},
      {"\\share\\x", std::nullopt},
      {"C:\\x", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto path = java::runtime_entry_path(c.name);
    EXPECT_EQ(path ? std::optional(path->string()) : std::nullopt, c.path) << c.name;
  }
}

TEST(JavaDownload, FailedUnpackKeepsTheEarlierRuntime) {
  TempEnv env;
  FakeAdoptium adoptium;
  const fs::path game = env.root() / "game";
  write_text(game / "runtime/java-25/bin/java", "earlier runtime");
  // Cut off in the middle of a large entry that does not compress.
  auto entries = runtime_entries();
  // A generator with a fixed seed gives the same noise on each run. The unsigned product wraps at
  // 32 bits, and the high byte is used because the low bits of such a generator repeat quickly.
  std::string noise(256 * 1024, '\0');
  std::uint32_t state = 12345;
  for (auto& byte : noise) {
    state = state * 1664525u + 1013904223u;
    byte = static_cast<char>(state >> 24);
  }
  entries.push_back({"jdk-25.0.1+8-jre/lib/modules", 'f', noise});
  std::string damaged = tar_gz(entries);
  // The 256 KiB of noise make up nearly all of the compressed package, so cutting it in half ends
  // inside that entry.
  damaged.resize(damaged.size() / 2);
  // Past the real caps: a few hundred bytes that claim a 1 GiB file, and
  // more entries than any runtime has.
  auto many = runtime_entries();
  // The loop alone adds as many entries as the limit allows, and the runtime's own seven take it
  // over. Fifos are not unpacked but do count.
  for (std::uint64_t i = 0; i < java::kMaxRuntimeEntries; ++i)
    many.push_back({"jdk-25.0.1+8-jre/p" + std::to_string(i), 'p', ""});

  struct Case {
    const char* what;
    std::string archive;
    std::string error;  // empty: any reader text
  };
  // In the first case bin is taken for the top folder and dropped, which leaves java at the root
  // and no bin/java. The claimed file states 1024 MiB against a limit of 768 MiB, so the stated
  // size alone must lead to the refusal.
  const Case cases[] = {
      {"no top folder", tar_gz({{"bin/java", 'f', kJavaScript, 0755}}),
       "Uitgepakte Java bevat geen javaw.exe"},
      {"no entries", tar_gz({}), "Uitgepakte Java bevat geen javaw.exe"},
      {"damaged", damaged, ""},
      {"not an archive", "plain text, no archive at all", ""},
      {"claims 1 GiB", tar_header_claiming("jdk-25.0.1+8-jre/lib/modules", std::uint64_t{1} << 30),
       "Uitgepakte Java is groter dan 768 MiB; er is niets geïnstalleerd."},
      {"too many entries", tar_gz(many),
       "Het Java-pakket bevat meer dan 100000 onderdelen; er is niets geïnstalleerd."},
  };
  for (const auto& c : cases) {
    adoptium.offer("p.tar.gz", c.archive);
    auto result =
        java::download_java_runtime(client(), adoptium.table, checked_game_dir(game), 25, locks);
    ASSERT_FALSE(result) << c.what;
    if (c.error.empty()) {
      EXPECT_FALSE(result.error().text().empty()) << c.what;
    } else {
      EXPECT_EQ(result.error().text(), c.error) << c.what;
    }
    EXPECT_EQ(read_text(game / "runtime/java-25/bin/java"), "earlier runtime") << c.what;
    EXPECT_EQ(listing(game / "runtime"), std::vector<std::string>{"java-25"}) << c.what;
  }
}

// `archive` with every stated size of `from` bytes made `to` (4-byte
// little-endian fields, as zip writes its sizes).
std::string restate_sizes(std::string archive, std::uint32_t from, std::uint32_t to) {
  // Lowest byte first: 100000 is 0x000186A0 and becomes A0 86 01 00.
  auto le = [](std::uint32_t v) {
    return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 24)};
  };
  const std::string old_field = le(from), new_field = le(to);
  // Fields are found by value, not by position, so the old size should be a number unlikely to
  // occur elsewhere in the archive. The replacement is also four bytes long, which keeps the
  // offsets stored in the zip valid, and the search resumes behind it.
  for (auto at = archive.find(old_field); at != std::string::npos;
       at = archive.find(old_field, at + 4))
    archive.replace(at, 4, new_field);
  return archive;
}

// A package that unpacks past the caps, in size or in entries, is refused,
// also when it states less than it holds.
TEST(JavaDownload, UnpackingPastTheCapsIsRefused) {
  TempEnv env;
  const std::string top = "jdk-25.0.1+8-jre/";
  // These cases call the unpacking function directly, because only there can the limits be set low
  // enough for small archives.
  struct Case {
    std::string name;
    std::string archive;
    java::UnpackLimits limits;
    std::string error;
  };
  // Zip has no hard links: its runtime leaves the copy out.
  auto files = [&](int count, std::size_t size, Format format = Format::tar_gz) {
    // Adds files of one repeated letter to the normal runtime. They compress to very little, so
    // the limit has to apply to the unpacked bytes and not to the package's size.
    std::vector<Entry> entries = runtime_entries();
    if (format == Format::zip) std::erase_if(entries, [](const Entry& e) { return e.type == 'h'; });
    for (int i = 0; i < count; ++i)
      entries.push_back({top + "lib/f" + std::to_string(i), 'f', std::string(size, 'z')});
    return entries;
  };
  // The byte limit is 65536. One file of 100000 bytes passes it alone, and twenty of 4000 pass it
  // together with 80000. The restated zip claims 10 bytes but still delivers 100000, so the bytes
  // really written must be counted too. The zip with five extra files has 6 + 5 = 11 entries
  // against a limit of 10.
  const std::vector<Case> cases = {
      {"one large entry, tar.gz",
       tar_gz(files(1, 100'000)),
       {.max_bytes = 64 * 1024},
       "Uitgepakte Java is groter dan 65536 bytes; er is niets geïnstalleerd."},
      {"one large entry, zip",
       archive_of(files(1, 100'000, Format::zip), Format::zip),
       {.max_bytes = 64 * 1024},
       "Uitgepakte Java is groter dan 65536 bytes; er is niets geïnstalleerd."},
      {"many entries together",
       tar_gz(files(20, 4000)),
       {.max_bytes = 64 * 1024},
       "Uitgepakte Java is groter dan 65536 bytes; er is niets geïnstalleerd."},
      {"more than it states, zip",
       restate_sizes(archive_of(files(1, 100'000, Format::zip), Format::zip), 100'000, 10),
       {.max_bytes = 64 * 1024},
       "Uitgepakte Java is groter dan 65536 bytes; er is niets geïnstalleerd."},
      {"too many entries, zip",
       archive_of(files(5, 1, Format::zip), Format::zip),
       {.max_entries = 10},
       "Het Java-pakket bevat meer dan 10 onderdelen; er is niets geïnstalleerd."},
      {"too many skipped entries",
       [&] {
         // Seven runtime entries and ten fifos make 17. Counting only unpacked entries would give
         // 7 and let the package through.
         auto entries = runtime_entries();
         for (int i = 0; i < 10; ++i) entries.push_back({top + "p" + std::to_string(i), 'p', ""});
         return tar_gz(entries);
       }(),
       {.max_entries = 10},
       "Het Java-pakket bevat meer dan 10 onderdelen; er is niets geïnstalleerd."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dest = env.root() / "unpacked";
    // Each case starts with an empty folder, so files of a refused package cannot affect the next
    // one.
    fs::remove_all(dest);
    fs::create_directories(dest);
    auto unpacked = java::unpack_runtime_archive(c.archive, dest, c.limits);
    ASSERT_FALSE(unpacked);
    EXPECT_EQ(unpacked.error().text(), c.error);
  }
  // Within the caps the same archives unpack.
  const fs::path dest = env.root() / "within";
  fs::create_directories(dest);
  // The same 11 entries that a limit of 10 refused pass with 12.
  ASSERT_TRUE(java::unpack_runtime_archive(archive_of(files(5, 1, Format::zip), Format::zip), dest,
                                           {.max_entries = 12}));
  EXPECT_EQ(read_text(dest / "bin/java"), kJavaScript);
}

TEST(JavaDownload, CommandReplacesJava25) {
  TempEnv env;
  FakeAdoptium adoptium;
  const fs::path game = env.data_home() / ".zelk";  // the default game folder
  // A file the new package does not contain. Its absence afterwards shows that the folder was
  // replaced as a whole and not unpacked over.
  write_text(game / "runtime/java-25/bin/old-marker", "from the last download");
  // Left behind by a download that was cut off.
  write_text(game / "runtime/.java-25.part-AbC123/bin/java", "half");
  adoptium.offer("good.tar.gz", tar_gz(runtime_entries()));

  auto answer = java::download_java(client(), adoptium.table,
                                    checked_game_dir(gamedir::resolve_game_dir()), locks);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, (game / "runtime/java-25/bin/java").string());
  EXPECT_FALSE(fs::exists(game / "runtime/java-25/bin/old-marker"));
  EXPECT_EQ(listing(game / "runtime"), std::vector<std::string>{"java-25"});
}

TEST(JavaDownload, DownloadsOfOneFolderTakeTurns) {
  TempEnv env;
  FakeAdoptium adoptium;
  const fs::path game = env.root() / "game";
  adoptium.offer("good.tar.gz", tar_gz(runtime_entries()));
  // Equal pointers mean one lock. Both spellings name the same folder once x/.. is resolved; x
  // does not have to exist. Without this, two callers could replace one folder at the same time.
  EXPECT_EQ(java::runtime_folder_lock(locks, game / "runtime/java-25"),
            java::runtime_folder_lock(locks, game / "runtime/x/../java-25"));
  EXPECT_NE(java::runtime_folder_lock(locks, game / "runtime/java-25"),
            java::runtime_folder_lock(locks, game / "runtime/java-21"));

  // While the install code holds the folder, a download waits for it.
  auto lock = java::runtime_folder_lock(locks, java::bundled_java_dir(game, 25));
  // Taken and released on the test's own thread, as a mutex requires, and before the downloads
  // start, so none of them can slip in first.
  lock->lock();
  std::atomic<bool> done{false};
  std::vector<std::thread> downloads;
  // Sized before the threads start, so each one writes its own element and the vector never moves.
  // The results are read only after the joins.
  std::vector<base::Result<fs::path>> results(3);
  for (int i = 0; i < 3; ++i) {
    downloads.emplace_back([&, i] {
      results[i] =
          java::download_java_runtime(client(), adoptium.table, checked_game_dir(game), 25, locks);
      done = true;
    });
  }
  // Any download that finishes, or a runtime folder that appears, during these 200 ms means the
  // lock was ignored.
  EXPECT_TRUE(testkit::holds_throughout(
      [&] { return !done && !fs::exists(game / "runtime/java-25"); }, 200ms));
  lock->unlock();
  for (auto& t : downloads) t.join();
  // Waiting must not turn into a failure: all three succeed, whatever order they got the lock in.
  for (const auto& r : results) EXPECT_TRUE(r) << r.error();
  EXPECT_EQ(listing(game / "runtime"), std::vector<std::string>{"java-25"});
  EXPECT_EQ(java::probe_java_major(java::java_program_in(game / "runtime/java-25"), 5s), 25u);
}

// A service that drips its bytes: the query (a small reply) ends at the
// client's whole-request limit; the package, which has no such limit, at
// the minimum rate, or at the shared rate when it keeps just above the
// minimum. Either way nothing is kept and the folder's lock is free.
TEST(JavaDownload, TricklingRepliesEnd) {
  TempEnv env;
  FakeAdoptium adoptium;
  const fs::path game = env.root() / "game";
  testkit::FakeHttpServer slow;
  // One route takes any path, so this server can act as the distribution service and as the
  // package host.
  slow.server().Get(R"(/.*)", [](const httplib::Request& req, httplib::Response& res) {
    // Above the minimum rate, but far too slow for its size.
    if (req.path == "/steady.tar.gz")
      return testkit::set_trickling_content(res, 100ms, 1 << 20, 15);
    testkit::set_trickling_content(res, 100ms);
  });
  slow.start();
  auto options = http::launcher_client_options();
  options.timeout = 3s;  // the real service's answer must fit in it too
  // Long enough that a pause between bytes does not end the request; the whole-request limit or
  // one of the two rates has to do it.
  options.read_timeout = 20s;
  options.min_rate = {100, 2s};
  // Its window outlasts the whole-request limit, so the query still ends there.
  options.shared_rate = {2000, 4s};
  const auto dripped = *http::Client::create(options);

  struct Case {
    std::string what;
    std::function<void()> arrange;
    std::string error;
  };
  // The order counts: the first case points the query at the slow server, the second points it
  // back, and the third relies on that.
  const Case cases[] = {
      {"query", [&] { adoptium.table.java_distribution = slow.base_url(); },
       "127.0.0.1 antwoordde niet op tijd"},
      {"package",
       [&] {
         adoptium.table.java_distribution = adoptium.server.base_url();
         adoptium.offer("slow.tar.gz", tar_gz(runtime_entries()), slow.base_url() + "/slow.tar.gz");
       },
       "verbinding met 127.0.0.1 te traag"},
      {"package just above the minimum rate",
       [&] {
         adoptium.offer("steady.tar.gz", tar_gz(runtime_entries()),
                        slow.base_url() + "/steady.tar.gz");
       },
       "verbinding met 127.0.0.1 te traag"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.arrange();
    const auto start = std::chrono::steady_clock::now();
    auto result =
        java::download_java_runtime(dripped, adoptium.table, checked_game_dir(game), 25, locks);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(), c.error);
    // A request ended by nothing but the read timeout would take the full 20 seconds and miss this
    // bound.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
    EXPECT_FALSE(fs::exists(game / "runtime/java-25"));
    auto lock = java::runtime_folder_lock(locks, java::bundled_java_dir(game, 25));
    // Shows that the failed download released the folder. The unlock that follows is needed, or
    // the next case's download would wait forever.
    EXPECT_TRUE(lock->try_lock());
    lock->unlock();
  }
}
