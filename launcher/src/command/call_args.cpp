/*
 * Finds a named argument of a page call and decodes it with a reader the caller supplies. The
 * lookup tells an absent key from a payload that cannot have keys, and each failure is worded by
 * one function.
 */
#include "launcher/src/command/call_args.h"

#include "base/result/result.h"

namespace command {

base::Error CallArgs::fail(std::string_view key, std::string_view detail) const {
  return base::Error(base::ErrorKind::invalid, "invalid args `" + std::string(key) +
                                                   "` for command `" + call_.command +
                                                   "`: " + std::string(detail));
}

base::Result<const Json*> CallArgs::lookup(std::string_view key) const {
  if (call_.bytes_payload) {
    return std::unexpected(fail(key, "command " + call_.command + " expected a value for key " +
                                         std::string(key) +
                                         " but the IPC call used a bytes payload"));
  }
  // Arguments that are not an object count as having no keys, so optional ones are simply not
  // read.
  if (!call_.args.is_object()) return nullptr;
  auto it = call_.args.find(std::string(key));
  if (it == call_.args.end()) return nullptr;
  return &*it;
}

base::Result<void> CallArgs::read(std::string_view key, bool required,
                                  const std::function<bool(base::json::Reader&)>& read) const {
  TM_ASSIGN_OR_RETURN(auto found, lookup(key));
  if (!found) {
    if (!required) return {};
    return std::unexpected(
        fail(key, "command " + call_.command + " missing required key " + std::string(key)));
  }
  // The value is written back to text because the codecs read text. A present null is not absent:
  // it reaches the reader as "null".
  const std::string text = base::json::write(*found);
  base::json::Reader reader(text);
  // finish must also succeed, so a reader that stops early does not pass.
  if (read(reader) && reader.finish()) return {};
  return std::unexpected(fail(key, reader.error() ? reader.error()->message : "unreadable value"));
}

}  // namespace command
