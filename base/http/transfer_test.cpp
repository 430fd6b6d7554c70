/*
 * Runs HTTP transfers against a server on this machine and checks what reaches the sink, or the
 * kind and text of the error. The network tests each build their own Served, so no server state
 * passes between them. A file download goes through open, transfer and commit in that order;
 * without the commit, the destination does not appear and the temporary file goes when the sink is
 * destroyed. One test feeds chunks to a Delivery by hand, without a server, and the last one
 * checks just the naming rule for temporary files.
 */
#include "base/http/transfer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "base/files/folder_root_test_support.h"
#include "testing/fake_http_server.h"
#include "testing/temp_env.h"

namespace {

namespace fs = std::filesystem;
using testkit::FakeHttpServer;
using testkit::read_text;
using testkit::TempEnv;

// Both the route handler and the expectations read this constant, and its static storage lets the
// handler use it without a capture. At 300,000 bytes, one percent is exactly 3,000 bytes.
const std::string kBody(300'000, 'z');

struct Served {
  FakeHttpServer server;
  // Both routes are registered before start(), so no request can arrive ahead of its handler.
  Served() {
    server.server().Get("/file", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(kBody, "application/octet-stream");
    });
    server.server().Get("/missing", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content("not here", "text/plain");
    });
    server.start();
  }
  std::string url(const char* path) const { return server.base_url() + path; }
};

// Directory iteration has no fixed order, so the names are sorted to make them comparable with a
// literal list. The iterator throws when the folder does not exist, so an empty result means a
// folder that is there and holds nothing.
std::vector<std::string> entries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

http::Client client() { return http::Client::create({}).value(); }

TEST(Transfer, ValidatorsJudgeTheStreamedBytes) {
  Served served;
  // The expected digests come from the one-shot functions over the whole body, so a match shows
  // that hashing chunk by chunk gives the same result.
  const std::string sha1 = crypto::sha1_hex(kBody);
  const std::string sha256 = crypto::sha256_hex(kBody);
  const std::string sha512 = crypto::sha512_hex(kBody);
  struct Case {
    const char* name;
    crypto::HashAlgorithm algorithm;
    std::string expected;
    std::optional<std::uint64_t> size;
    std::string error;  // empty: accepted
  };
  // An empty expected digest has to be refused, not taken to mean that no check is wanted. The
  // wrong size comes with a correct SHA-512, so that refusal can come from the size validator
  // alone.
  const Case cases[] = {
      {"sha1", crypto::HashAlgorithm::Sha1, sha1, std::nullopt, ""},
      {"sha256 and size", crypto::HashAlgorithm::Sha256, sha256, kBody.size(), ""},
      {"sha512", crypto::HashAlgorithm::Sha512, sha512, std::nullopt, ""},
      {"wrong sha1", crypto::HashAlgorithm::Sha1, std::string(40, '0'), std::nullopt,
       "SHA1 klopt niet (verwacht " + std::string(40, '0') + ", kreeg " + sha1 + ")"},
      {"empty expectation", crypto::HashAlgorithm::Sha256, "", std::nullopt,
       "SHA256 klopt niet (verwacht , kreeg " + sha256 + ")"},
      {"wrong size", crypto::HashAlgorithm::Sha512, sha512, 12,
       "Grootte klopt niet (verwacht 12 bytes, kreeg 300000)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    http::MemorySink sink;
    http::HashValidator hash(c.algorithm, c.expected);
    // The options hold plain pointers to the validators, so this optional lives outside the `if`
    // below and lasts until the transfer has returned.
    std::optional<http::SizeValidator> size;
    http::TransferOptions options;
    options.validators.push_back(&hash);
    if (c.size) options.validators.push_back(&size.emplace(*c.size));
    auto done = http::transfer(client(), http::Request::get(served.url("/file")), sink, options);
    if (c.error.empty()) {
      // The streamed message is evaluated only when the assertion fails, so error() is not called
      // on a result that holds a value.
      ASSERT_TRUE(done.has_value()) << done.error().text;
      EXPECT_EQ(done->status, 200);
      EXPECT_EQ(sink.bytes(), kBody);
    } else {
      ASSERT_FALSE(done.has_value());
      EXPECT_EQ(done.error().kind, http::TransferError::Kind::Validator);
      EXPECT_EQ(done.error().text, c.error);
    }
  }
  // Upper-case hex is the same digest.
  std::string upper = sha1;
  // The cast to unsigned char is needed because toupper is undefined for negative values other
  // than EOF, and plain char may be signed.
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  http::MemorySink sink;
  http::HashValidator hash(crypto::HashAlgorithm::Sha1, upper);
  auto done = http::transfer(client(), http::Request::get(served.url("/file")), sink,
                             {.validators = {&hash}});
  EXPECT_TRUE(done.has_value());
}

TEST(Transfer, FileSinkCommitsOnlyWhenAskedAndNeverLeavesItsPartFile) {
  Served served;
  TempEnv env;
  const fs::path dest = env.root() / "dl" / "sub" / "file.bin";
  {
    // The block ends the sink's life without a commit, so the folder check after it sees what the
    // destructor leaves behind.
    http::FileSink sink(dest);
    ASSERT_TRUE(sink.open().has_value());
    EXPECT_TRUE(http::FileSink::is_part_file_name(sink.temp_path().filename().string()));
    http::HashValidator wrong(crypto::HashAlgorithm::Sha1, std::string(40, 'a'));
    auto refused = http::transfer(client(), http::Request::get(served.url("/file")), sink,
                                  {.validators = {&wrong}});
    ASSERT_FALSE(refused.has_value());
  }
  // Passing needs two things: open() made the missing folders dl/sub, or listing them would throw,
  // and the refused download left nothing in them.
  EXPECT_TRUE(entries(dest.parent_path()).empty());

  {
    http::FileSink sink(dest, base::FileAccess::owner_only);
    ASSERT_TRUE(sink.open().has_value());
    auto done = http::transfer(client(), http::Request::get(served.url("/file")), sink);
    ASSERT_TRUE(done.has_value()) << done.error().text;
    EXPECT_FALSE(fs::exists(dest));  // not before commit
    ASSERT_TRUE(sink.commit().has_value());
  }
  EXPECT_EQ(read_text(dest), kBody);
  struct stat st {};
  ASSERT_EQ(::stat(dest.c_str(), &st), 0);
  // The mask drops the file type bits from st_mode. What remains must be read and write for the
  // owner alone, as owner_only asked when the sink was made.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A single entry shows that commit left no temporary file beside the destination.
  EXPECT_EQ(entries(dest.parent_path()), std::vector<std::string>{"file.bin"});
}

TEST(Transfer, StatusRequestErrorsAndStop) {
  Served served;
  {
    http::MemorySink sink;
    auto done = http::transfer(client(), http::Request::get(served.url("/missing")), sink);
    ASSERT_FALSE(done.has_value());
    EXPECT_EQ(done.error().kind, http::TransferError::Kind::Status);
    EXPECT_EQ(done.error().text, "niet gevonden op 127.0.0.1 (HTTP 404)");
    ASSERT_TRUE(done.error().head.has_value());
    EXPECT_EQ(done.error().head->status, 404);
    // By default a failing status keeps the error page's body out of the sink. The next block
    // turns that check off and gets the same 404 as a result, with its 8 bytes delivered.
    EXPECT_TRUE(sink.bytes().empty());
  }
  {
    http::MemorySink sink;
    auto done = http::transfer(client(), http::Request::get(served.url("/missing")), sink,
                               {.require_success = false});
    ASSERT_TRUE(done.has_value());
    EXPECT_EQ(done->status, 404);
    EXPECT_EQ(sink.bytes(), "not here");
  }
  {
    http::MemorySink sink;
    // This relies on nothing listening on port 1 of the loopback address, so the connection fails
    // before there is any response.
    auto done = http::transfer(client(), http::Request::get("http://127.0.0.1:1/x"), sink);
    ASSERT_FALSE(done.has_value());
    EXPECT_EQ(done.error().kind, http::TransferError::Kind::Request);
    ASSERT_TRUE(done.error().http.has_value());
    EXPECT_TRUE(done.error().http->connect_failed);
  }
  {
    std::stop_source stop;
    // Stopping before the transfer begins makes the outcome independent of how fast the body
    // arrives.
    stop.request_stop();
    http::MemorySink sink;
    auto done = http::transfer(client(), http::Request::get(served.url("/file")), sink,
                               {.stop = stop.get_token()});
    ASSERT_FALSE(done.has_value());
    EXPECT_EQ(done.error().kind, http::TransferError::Kind::Stopped);
    EXPECT_EQ(done.error().text, "gestopt");
  }
}

TEST(Transfer, ProgressPaces) {
  Served served;
  for (auto pace : {http::ProgressPace::every_chunk, http::ProgressPace::whole_percent}) {
    // Declared ahead of the options because the progress callback stored there refers to it.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> reports;
    http::MemorySink sink;
    http::TransferOptions options;
    options.pace = pace;
    options.progress = [&](std::uint64_t got, std::uint64_t total) {
      reports.emplace_back(got, total);
    };
    ASSERT_TRUE(http::transfer(client(), http::Request::get(served.url("/file")), sink, options));
    ASSERT_FALSE(reports.empty());
    // The first report comes at zero bytes and already carries the full total; the last one must
    // reach that total.
    EXPECT_EQ(reports.front(), std::make_pair(std::uint64_t{0}, std::uint64_t{kBody.size()}));
    EXPECT_EQ(reports.back(),
              std::make_pair(std::uint64_t{kBody.size()}, std::uint64_t{kBody.size()}));
    for (std::size_t i = 1; i < reports.size(); ++i) {
      EXPECT_GT(reports[i].first, reports[i - 1].first);
      if (pace == http::ProgressPace::whole_percent) {
        // Integer division gives the whole percent: 3,000 bytes is 1 and 5,999 bytes is still 1,
        // so reports at both would fail. From 0 to 100 this pace can give at most 101 reports.
        EXPECT_GT(reports[i].first * 100 / kBody.size(), reports[i - 1].first * 100 / kBody.size());
      }
    }
  }
}

TEST(Transfer, DeliveryTakesChunksFromAnySource) {
  http::MemorySink sink;
  // Six bytes fit the second attempt alone. If restart() kept the first attempt's "abc", the count
  // would be 9 and the sink would hold "abcabcdef".
  http::SizeValidator size(6);
  http::TransferOptions options{.validators = {&size}};
  http::Delivery delivery(sink, options);
  ASSERT_TRUE(delivery.restart());
  EXPECT_TRUE(delivery.accept("abc"));
  // A new attempt voids the first one's bytes and counts.
  ASSERT_TRUE(delivery.restart());
  EXPECT_TRUE(delivery.accept("abcdef"));
  EXPECT_TRUE(delivery.finish().has_value());
  EXPECT_EQ(sink.bytes(), "abcdef");
}

// A destination name as long as the file system takes (255 bytes) still
// has a temporary file beside it.
TEST(FileSink, LongestDestinationNameDownloads) {
  Served served;
  TempEnv env;
  // 251 letters plus the 4 of ".jar" make 255, so a temporary name built by adding to the full
  // destination name would be too long.
  const fs::path dest = env.root() / "mods" / (std::string(251, 'j') + ".jar");
  http::FileSink sink(dest);
  ASSERT_TRUE(sink.open().has_value());
  EXPECT_EQ(sink.temp_path().parent_path(), dest.parent_path());
  EXPECT_TRUE(http::FileSink::is_part_file_name(sink.temp_path().filename().string()));
  ASSERT_TRUE(http::transfer(client(), http::Request::get(served.url("/file")), sink).has_value());
  ASSERT_TRUE(sink.commit().has_value());
  EXPECT_EQ(read_text(dest), kBody);
  EXPECT_EQ(entries(dest.parent_path()).size(), 1u);
}

// Below a root, the folders on the way are made as needed and none is gone
// through when it is a link: the temporary file never lands behind one.
TEST(FileSink, BelowARootNoFolderOnTheWayIsALink) {
  Served served;
  TempEnv env;
  fs::create_directories(env.root() / "game");
  const base::test_support::TestRoot game(env.root() / "game");
  // Just "game" exists at this point, so open() has to make "versions" and "1.0" below it.
  http::FileSink made(game / "versions/1.0/1.0.jar");
  ASSERT_TRUE(made.open().has_value());
  ASSERT_TRUE(http::transfer(client(), http::Request::get(served.url("/file")), made).has_value());
  ASSERT_TRUE(made.commit().has_value());
  EXPECT_EQ(read_text(env.root() / "game/versions/1.0/1.0.jar"), kBody);

  fs::create_directories(env.root() / "elsewhere");
  // The link points to a real folder, so following it would work; the refusal can only be due to
  // the link itself.
  fs::create_directory_symlink(env.root() / "elsewhere", env.root() / "game/libraries");
  http::FileSink refused(game / "libraries/a/b.jar");
  auto opened = refused.open();
  ASSERT_FALSE(opened.has_value());
  // The error names the link, not the deeper folder "a" that was still to be made.
  EXPECT_EQ(opened.error(), base::not_a_folder_error(env.root() / "game/libraries"));
  // Not even the folder "a" may have been created through the link.
  EXPECT_TRUE(entries(env.root() / "elsewhere").empty());
}

TEST(MemorySink, HoldsNoMoreThanItsCap) {
  Served served;
  // One byte short of the body, so the cap is 299,999 and the transfer fails. The sink below, with
  // a cap of exactly 300,000, must take it all: the cap itself is still allowed.
  http::MemorySink small(kBody.size() - 1);
  auto refused = http::transfer(client(), http::Request::get(served.url("/file")), small);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, http::TransferError::Kind::Sink);
  EXPECT_EQ(refused.error().text, "antwoord te groot (meer dan 299999 bytes)");
  http::MemorySink exact(kBody.size());
  EXPECT_TRUE(http::transfer(client(), http::Request::get(served.url("/file")), exact).has_value());
  EXPECT_EQ(exact.bytes(), kBody);
}

TEST(FileSink, PartFileNames) {
  struct Case {
    const char* name;
    bool ours;
  };
  // Two shapes count: ".tm-" or a non-empty name and a dot, then eight lower-case hex digits and
  // ".part". The refused rows each break one point, such as seven digits, upper case, no name
  // before the dot, or a "-" in place of the dot.
  const Case cases[] = {
      {".tm-0a1b2c3d.part", true},
      {".tm-0a1b2c3.part", false},
      {".tm-0A1B2C3D.part", false},
      {"client.jar.0a1b2c3d.part", true},
      {"a.00000000.part", true},
      {"client.jar.0A1B2C3D.part", false},
      {"client.jar.0a1b2c3.part", false},
      {".0a1b2c3d.part", false},
      {"client.jar-0a1b2c3d.part", false},
      {"notes.part", false},
      {"client.jar.0a1b2c3d.partial", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(http::FileSink::is_part_file_name(c.name), c.ours) << c.name;
}

}  // namespace
