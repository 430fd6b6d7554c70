#pragma once

// Reading a page call's named arguments by key. Every failure is one text:
// "invalid args `<key>` for command `<command>`: <detail>".

#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "base/json/json.h"
#include "base/result/result.h"
#include "webshell/app_handle.h"

namespace command {

using Json = webshell::Json;

class CallArgs {
 public:
  explicit CallArgs(const webshell::InvokeCall& call) : call_(call) {}

  // Reads the value of `key` with `read` (a base::json codec's reader over
  // that value). An absent key is an error when `required`, otherwise
  // nothing is read; the reader's fault becomes the detail.
  base::Result<void> read(std::string_view key, bool required,
                          const std::function<bool(base::json::Reader&)>& read) const;

  // The "invalid args" text for `key` with `detail`.
  base::Error fail(std::string_view key, std::string_view detail) const;

 private:
  // The value of `key`: null pointer when absent; error for a bytes payload.
  base::Result<const Json*> lookup(std::string_view key) const;

  const webshell::InvokeCall& call_;
};

}  // namespace command
