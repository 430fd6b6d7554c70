#pragma once

// One launcher per user: the first process holds a lock file and listens on a
// Unix socket beside it; a later process hands over its arguments and working
// folder through that socket and ends. Only peers of our own user are heard.

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/files/unique_fd.h"
#include "base/result/result.h"

namespace webshell {

struct InstanceMessage {
  std::vector<std::string> args;  // program path first
  std::string cwd;
};

std::string encode_instance_message(const InstanceMessage& message);
base::Result<InstanceMessage> decode_instance_message(std::string_view text);

// The peer check of the socket: only a process of our own user may talk to us.
bool peer_allowed(uid_t peer, uid_t self);

// Where the guard's lock and socket go: $XDG_RUNTIME_DIR when set to an
// absolute path, else a private folder of our own user in the temporary
// folder ("tm-<uid>", made 0700 and checked to be ours). Never a data folder:
// start-up decides about those only after the guard has settled.
base::Result<std::filesystem::path> instance_guard_dir();

// The log line for a guard that could not be set up (`error`: Start::error):
// the process runs on unguarded.
std::string unguarded_text(std::string_view error);

class InstanceGuard {
 public:
  // Called on the guard's own thread for each accepted hand-over.
  using Callback = std::function<void(InstanceMessage)>;

  ~InstanceGuard();
  InstanceGuard(const InstanceGuard&) = delete;
  InstanceGuard& operator=(const InstanceGuard&) = delete;

  // Stops listening, removes the socket and frees the lock (also done by the
  // destructor); a restart calls it before replacing the process.
  void release();

  const std::filesystem::path& socket_path() const { return socket_path_; }

  struct Start {
    std::unique_ptr<InstanceGuard> guard;  // set when this process is the first
    bool handed_over = false;              // another launcher took our message: end with 0
    std::string error;                     // why neither happened (run on unguarded)
  };
  // `name` names the lock and socket files ("<name>.lock", "<name>.sock").
  static Start start(const std::filesystem::path& dir, const std::string& name,
                     const InstanceMessage& mine, Callback on_message);
  // The same in instance_guard_dir().
  static Start start(const std::string& name, const InstanceMessage& mine, Callback on_message);

 private:
  InstanceGuard() = default;
  void serve();

  base::UniqueFd lock_fd_;
  base::UniqueFd listen_fd_;
  base::UniqueFd wake_fd_;
  std::filesystem::path socket_path_;
  Callback on_message_;
  struct Thread;
  std::unique_ptr<Thread> thread_;
};

}  // namespace webshell
