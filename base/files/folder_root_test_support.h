#pragma once

// A root for tests of code that works below one: the folder as named,
// opened without any judgement of it (the launcher's own root is the checked
// game folder, paths::GameDir).

#include <fcntl.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/files/dir_fd.h"
#include "base/files/files.h"
#include "base/files/path_below.h"

namespace base::test_support {

class TestRoot : public PathBelow {
 public:
  // The folder at `path` (invalid when there is none: every use fails), each
  // of `followed` that is a link there followed to where it leads now.
  explicit TestRoot(const std::filesystem::path& path,
                    const std::vector<std::string>& followed = {})
      : PathBelow(open(path, followed)) {}

 private:
  static std::shared_ptr<const FolderRoot> open(const std::filesystem::path& path,
                                                const std::vector<std::string>& followed) {
    auto root = std::make_shared<FolderRoot>(open_folder_following_links(path), path);
    for (const std::string& name : followed) {
      const auto status = entry_status(root->fd(), name);
      if (!status || !S_ISLNK(status->st_mode)) continue;
      UniqueFd target = open_folder_at(root->fd(), name, LinkStep::follow);
      if (target.valid())
        root->follow(name, std::move(target));
      else if (errno == ENOTDIR)
        root->follow(name, std::unexpected(not_a_folder_error(path / name)));
      else
        root->follow(name, std::unexpected(os_error(errno)));
    }
    return root;
  }
};

}  // namespace base::test_support
