#pragma once

// A stand-in for a running game: a shell script named "java" (the kernel
// names the process after the script) whose command line gives a folder as
// the game's --gameDir. It waits on a pipe that only this object holds and
// is ended and collected when the object goes. It starts no program of its
// own, so nothing outlives it.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/temp_env.h"

extern char** environ;

namespace testkit {

class FakeGameProcess {
 public:
  // `scratch` holds the script (bin/java); `args` come after it, by default
  // "--gameDir" and `folder`.
  FakeGameProcess(const std::filesystem::path& scratch, const std::filesystem::path& folder)
      : FakeGameProcess(scratch, std::vector<std::string>{"--gameDir", folder.string()}) {}

  FakeGameProcess(const std::filesystem::path& scratch, std::vector<std::string> args) {
    const std::filesystem::path program = scratch / "bin" / "java";
    write_text(program, "#!/bin/sh\nread line\n");
    ::chmod(program.c_str(), 0700);
    int pipe_ends[2];
    if (::pipe2(pipe_ends, O_CLOEXEC) != 0) return;
    hold_ = pipe_ends[1];
    std::vector<std::string> argv_text{program.string()};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[0], 0);
    started_ = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_ends[0]);
  }
  ~FakeGameProcess() {
    if (started_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (hold_ >= 0) ::close(hold_);
  }
  FakeGameProcess(const FakeGameProcess&) = delete;
  FakeGameProcess& operator=(const FakeGameProcess&) = delete;

  bool started() const { return started_; }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = 0;
  int hold_ = -1;
  bool started_ = false;
};

}  // namespace testkit
