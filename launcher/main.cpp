#include <cstdio>

int main() {
  std::fprintf(stderr, "ZELK RP Launcher: het venster is nog niet gebouwd.\n");
  return 0;
}
