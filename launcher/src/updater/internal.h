#pragma once

// Shared between the updater's source files.

#include <string>

#include "base/http/http_client.h"
#include "launcher/src/updater/minisign.h"
#include "launcher/src/updater/updater.h"

namespace updater {

struct Updater::Parts {
  UpdaterConfig config;
  MinisignKey key;
  std::string endpoint;
  http::Client client;
};

}  // namespace updater
