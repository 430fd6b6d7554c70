/*
 * Plants awkward file-system entries for tests and checks what became of them. Canaries fills its
 * files with bytes computed from their names, so untouched() can work them out again instead of
 * storing them. make_hostile and hostile_intact work as a pair and need the same path, kind and
 * canaries. snapshot_tree describes a tree as lines of text for tree_changes to compare, while
 * run_bounded puts a time limit on a call.
 */
#include "testing/hostile.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "base/crypto/crypto.h"
#include "base/files/files.h"
#include "testing/temp_env.h"

namespace testkit {

namespace fs = std::filesystem;

namespace {

// A canary of 1'100'000 bytes takes 16 full blocks and a last one of 51'424.
constexpr std::size_t kBlock = 1 << 16;

// A canary's bytes: its name, then 'c' up to `size`. Made a block at a time,
// so writing and comparing a folder of canaries of a megabyte each keeps no
// copies of what they should hold.
std::size_t canary_length(std::string_view name, std::size_t size) {
  // The name is kept whole: with a size of 5, "canary-1.jar" still gives 12 bytes.
  return std::max(size, name.size());
}

// `at` must lie below the canary's length, or the unsigned subtraction wraps. The view returned
// points into `block` and lasts until the next call that fills it.
std::string_view canary_block(std::string_view name, std::size_t size, std::size_t at,
                              std::string& block) {
  block.assign(std::min(kBlock, canary_length(name, size) - at), 'c');
  for (std::size_t i = at; i < name.size() && i - at < block.size(); ++i) block[i - at] = name[i];
  return block;
}

}  // namespace

Canaries::Canaries(fs::path folder, std::size_t size) : folder_(std::move(folder)), size_(size) {
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24 * 365);
  for (const char* name : {"canary-1.jar", "latest-canary.log", "deeper/canary-2.txt"}) {
    const fs::path path = folder_ / name;
    fs::create_directories(path.parent_path());
    auto out = base::open_file_for_writing(path, base::WriteOpen::replace, 0644);
    if (!out) throw std::runtime_error("cannot write " + path.string());
    std::string block;
    for (std::size_t at = 0; at < canary_length(name, size); at += kBlock) {
      if (!base::write_all(out->get(), canary_block(name, size, at, block)))
        throw std::runtime_error("cannot write " + path.string());
    }
    // Has to follow the writes, which set the time to now.
    fs::last_write_time(path, old);
    files_.emplace(path, name);
  }
}

bool Canaries::untouched() const {
  std::size_t found = 0;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file()) ++found;
  }
  // A folder that cannot be walked counts as touched. With equal counts an added file could only
  // make up for a missing canary, and the loop below fails on that one.
  if (ec || found != files_.size()) return false;
  std::string expected;
  for (const auto& [path, name] : files_) {
    const std::size_t length = canary_length(name, size_);
    // A link, FIFO or folder in its place, or a longer file, is a change and
    // is not read.
    const auto bytes = base::read_file(path, length);
    // The size check must come before the comparison: substr throws when `at` lies past the end of
    // a shorter file.
    if (!bytes || bytes->size() != length) return false;
    for (std::size_t at = 0; at < length; at += kBlock) {
      const std::string_view want = canary_block(name, size_, at, expected);
      if (std::string_view(*bytes).substr(at, want.size()) != want) return false;
    }
  }
  return true;
}

std::string name_of(Hostile kind) {
  switch (kind) {
    case Hostile::link_to_outside:
      return "link to a folder outside";
    case Hostile::dangling_link:
      return "dangling link";
    case Hostile::fifo:
      return "FIFO";
    case Hostile::link_to_dev_zero:
      return "link to /dev/zero";
    case Hostile::folder:
      return "folder";
    case Hostile::oversized:
      return "file of 1 GiB";
  }
  return "?";
}

void make_hostile(const fs::path& at, Hostile kind, const Canaries& canaries) {
  fs::create_directories(at.parent_path());
  switch (kind) {
    case Hostile::link_to_outside:
      fs::create_directory_symlink(canaries.folder(), at);
      break;
    case Hostile::dangling_link:
      // The constructor of Canaries makes no "nowhere", so a write through this link creates a
      // fourth file there, which untouched() counts.
      fs::create_symlink(canaries.folder() / "nowhere", at);
      break;
    case Hostile::fifo:
      if (::mkfifo(at.c_str(), 0600) != 0) throw fs::filesystem_error("mkfifo", at, {});
      break;
    case Hostile::link_to_dev_zero:
      fs::create_symlink("/dev/zero", at);
      break;
    case Hostile::folder:
      write_text(at / "inside.txt", "in a folder");
      break;
    case Hostile::oversized:
      write_text(at, "");
      // Grows the empty file without writing any data, which is what keeps it sparse.
      fs::resize_file(at, kOversizedBytes);
      break;
  }
}

bool hostile_intact(const fs::path& at, Hostile kind, const Canaries& canaries) {
  std::error_code ec;
  // Looks at the entry itself; a status that follows links would describe /dev/zero or the canary
  // folder instead.
  const auto status = fs::symlink_status(at, ec);
  if (ec) return false;
  switch (kind) {
    case Hostile::link_to_outside:
      return fs::is_symlink(status) && fs::read_symlink(at, ec) == canaries.folder();
    case Hostile::dangling_link:
      return fs::is_symlink(status) && fs::read_symlink(at, ec) == canaries.folder() / "nowhere";
    case Hostile::fifo:
      return fs::is_fifo(status);
    case Hostile::link_to_dev_zero:
      return fs::is_symlink(status) && fs::read_symlink(at, ec) == "/dev/zero";
    case Hostile::folder:
      return fs::is_directory(status) && read_text(at / "inside.txt") == "in a folder";
    case Hostile::oversized:
      return fs::is_regular_file(status) && fs::file_size(at, ec) == kOversizedBytes;
  }
  return false;
}

void run_bounded(const std::function<void()>& work, std::chrono::milliseconds limit) {
  auto done = std::make_shared<std::promise<void>>();
  auto finished = done->get_future();
  // The thread shares ownership of the promise because it may still be inside set_value when the
  // caller has returned. `work` can be held by reference, since this function returns only once it
  // is done. An exception that leaves `work` ends the program through std::terminate.
  std::thread([&work, done] {
    work();
    done->set_value();
  }).detach();
  if (finished.wait_for(limit) == std::future_status::ready) return;
  std::fprintf(stderr, "a call did not return within %lld ms: it hangs\n",
               static_cast<long long>(limit.count()));
  std::fflush(stderr);
  // Skips destructors and exit handlers, which could pull objects away from under the stuck
  // thread.
  std::_Exit(3);
}

TreeSnapshot snapshot_tree(const fs::path& root) {
  TreeSnapshot out;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0) continue;
    std::string line = std::to_string(st.st_mode) + " " + std::to_string(st.st_uid);
    // Only regular files are hashed, as opening a FIFO to read it would block. The nanoseconds are
    // not padded, so 5.7 means second 5 and 7 ns: the line is for comparing, not parsing.
    if (S_ISREG(st.st_mode)) {
      line += " " + std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
              std::to_string(st.st_mtim.tv_nsec) + " " +
              crypto::hash_file_hex(crypto::HashAlgorithm::Sha1, it->path(), UINT64_MAX)
                  .value_or("unreadable");
    }
    if (S_ISLNK(st.st_mode)) line += " -> " + fs::read_symlink(it->path(), ec).string();
    out[fs::relative(it->path(), root).string()] = line;
  }
  return out;
}

std::string tree_changes(const TreeSnapshot& before, const TreeSnapshot& after,
                         const std::vector<std::string>& ignored) {
  const auto kept = [&ignored](const std::string& name) {
    // Matches whole names only: ignoring "logs" does not leave out "logs/a.txt".
    return std::ranges::find(ignored, name) == ignored.end();
  };
  std::string out;
  // Two passes: from {a:1, b:2} to {b:3, c:4} this one gives " gone:a changed:b" and the next adds
  // " new:c".
  for (const auto& [name, line] : before) {
    if (!kept(name)) continue;
    auto it = after.find(name);
    if (it == after.end())
      out += " gone:" + name;
    else if (it->second != line)
      out += " changed:" + name;
  }
  for (const auto& [name, line] : after)
    if (!before.contains(name) && kept(name)) out += " new:" + name;
  return out;
}

}  // namespace testkit
