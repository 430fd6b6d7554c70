// A program with a window test's display handling and nothing else: it
// prints the display and session bus it ended up with, then the process of
// that display's X server (from the server's lock file), so a test can show
// what a window test would have found and that the display ends with it.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

int main() {
  const char* display = std::getenv("DISPLAY");
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  std::printf("%s|%s\n", display ? display : "", bus ? bus : "");
  long server = 0;
  if (display && display[0] == ':') {
    std::ifstream lock("/tmp/.X" + std::string(display + 1) + "-lock");
    lock >> server;
  }
  std::printf("%ld\n", server);
  return 0;
}
