// A game server's status text as the server list reads it: any bytes are
// either refused or give a record whose MOTD is valid UTF-8 without a
// formatting sign left in it; nesting as deep as the input allows never
// runs off the stack.
// Input: the status text.

#include "base/text/text.h"
#include "bench/fuzzers/fuzz_check.h"
#include "launcher/src/ping/ping.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const auto status = ping::read_status(fuzz_text(data, size), 7);
  if (!status) return 0;
  fuzz_check(status->online && status->ping_ms == 7, "an accepted text not online");
  fuzz_check(base::is_valid_utf8(status->motd), "a MOTD that is not UTF-8");
  fuzz_check(status->motd.find("\xC2\xA7") == std::string::npos, "a formatting sign left over");
  fuzz_check(base::trim(status->motd).size() == status->motd.size(), "an untrimmed MOTD");
  return 0;
}
