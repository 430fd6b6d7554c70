// Prints the public key of the compiled-in launch-token seed into the file
// named on the command line: 64 hexadecimal characters and a line feed.
#include <fstream>
#include <iostream>

#include "base/crypto/crypto.h"
#include "launch_key.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: tm_launch_public_key <file>\n";
    return 2;
  }
  auto seed = crypto::hex_decode(launchguard::build::kLaunchKeySeedHex);
  if (!seed || seed->size() != 32) {
    std::cerr << "TAVENMOOR_LAUNCH_KEY must be 64 hex digits\n";
    return 1;
  }
  auto public_key = crypto::ed25519_public_key(*seed);
  if (!public_key) {
    std::cerr << public_key.error() << "\n";
    return 1;
  }
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << crypto::hex_encode(*public_key) << "\n";
  return out.good() ? 0 : 1;
}
