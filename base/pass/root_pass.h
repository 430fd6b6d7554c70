#pragma once

// The pass of the programs' composition roots. The process-wide facts (the
// settings file, the game folder it names, the endpoint table in force, the
// shared runtime) are read with one; work below the roots takes them from its
// caller instead: its call's command::Context, or the workenv::WorkEnv it was
// handed. Only the classes named below make a pass (the roots', and the
// settings commands', which run without the launcher's state and save the
// file they read), so code elsewhere that names one of these reads does not
// compile, however it spells the call.
//
// Test code (compiled with TM_TEST_CODE, see tm_test_code in
// cmake/module.cmake) reads them as it pleases: each read has a form without
// a pass, which only compiles where TestRootPass is complete.

namespace lib {
class Root;  // launcher/src/lib/root.h
}
namespace command {
struct Shared;  // launcher/src/command/command.h: the defaults of a call's shared bag
}
namespace settings {
struct FileReads;  // launcher/src/settings/settings_commands.cpp: the file its commands save
}

namespace base {

struct TestRootPass;

class RootPass {
  RootPass() = default;
  friend class lib::Root;
  friend struct command::Shared;
  friend struct settings::FileReads;
  friend struct TestRootPass;
};

// Holds for TestRootPass in test code alone.
template <class T>
concept InTestCode = requires {
  T::make();
};

#ifdef TM_TEST_CODE
struct TestRootPass {
  static RootPass make() { return {}; }
};
#endif

}  // namespace base
