// tm-command-surface: writes the command surface of the program's command table
// (commands, events, records and the failure vocabulary) as the page keeps
// its copy, to the file given or to standard output. Run through the build's
// `command-surface` target, which also regenerates the page's files from it.

#include <cstdio>
#include <fstream>
#include <string>

#include "launcher/src/lib/handler.h"

int main(int argc, char** argv) {
  if (argc > 2) {
    std::fprintf(stderr, "usage: tm-command-surface [FILE]\n");
    return 2;
  }
  const std::string text = lib::command_surface().dump(2) + "\n";
  if (argc == 1) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
  }
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) {
    std::fprintf(stderr, "tm-command-surface: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
