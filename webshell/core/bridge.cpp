/*
 * Converts between the page's script and the C++ side, all as text: an incoming call is parsed
 * into a BridgeRequest, a finished result becomes an answer object with "ok", and an event becomes
 * a line of JavaScript. The functions share no state. A malformed message comes back as an error
 * value, not as an exception.
 */
#include "webshell/core/bridge.h"

#include "base/json/failure.h"
#include "base/result/result.h"

namespace webshell {

base::Result<BridgeRequest> parse_bridge_request(std::string_view text) {
  Json message = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (message.is_discarded() || !message.is_object()) {
    return base::fail(base::ErrorKind::invalid, "Onleesbare aanroep van de pagina.");
  }
  auto cmd = message.find("cmd");
  if (cmd == message.end() || !cmd->is_string() || cmd->get_ref<const std::string&>().empty()) {
    return base::fail(base::ErrorKind::invalid, "Aanroep van de pagina zonder commandonaam.");
  }
  BridgeRequest request;
  request.command = cmd->get<std::string>();
  // When both are present, "bytes" wins and "args" is ignored. A null "bytes" is refused, unlike a
  // null "args".
  if (auto bytes = message.find("bytes"); bytes != message.end()) {
    if (!bytes->is_array())
      return base::fail(base::ErrorKind::invalid, "Onleesbare aanroep van de pagina.");
    request.bytes_payload = true;
    request.args = nullptr;
    request.bytes.reserve(bytes->size());
    for (const auto& b : *bytes) {
      // Checked at 64 bits before narrowing; otherwise 256 would wrap to 0.
      if (!b.is_number_unsigned() || b.get<std::uint64_t>() > 255) {
        return base::fail(base::ErrorKind::invalid, "Onleesbare aanroep van de pagina.");
      }
      request.bytes.push_back(static_cast<std::uint8_t>(b.get<std::uint64_t>()));
    }
    return request;
  }
  if (auto args = message.find("args"); args != message.end() && !args->is_null()) {
    if (!args->is_object()) {
      return base::fail(base::ErrorKind::invalid,
                        "De argumenten van " + request.command + " moeten een object zijn.");
    }
    request.args = std::move(*args);
  }
  return request;
}

std::string bridge_answer(const base::Result<std::string>& result) {
  // The value is spliced in as it is, so it must already be JSON text: 42 gives
  // {"ok":true,"value":42}.
  if (result) return std::string(R"({"ok":true,"value":)") + *result + "}";
  Json answer{{"ok", false}, {"failure", base::json::failure_value(result.error())}};
  return answer.dump(-1, ' ', true, Json::error_handler_t::replace);
}

std::string bridge_event_script(std::string_view event, const Json& payload) {
  // Both travel as JS string literals (JSON strings, ASCII-escaped) and are
  // parsed by the page, so no payload text can break out of the call.
  Json name = std::string(event);
  // The dumped text is held as a JSON string and dumped again below, so {"a":1} travels as
  // "{\"a\":1}".
  Json body = payload.dump(-1, ' ', false, Json::error_handler_t::replace);
  return "window.__TM__&&window.__TM__._dispatch(" +
         name.dump(-1, ' ', true, Json::error_handler_t::replace) + "," +
         body.dump(-1, ' ', true, Json::error_handler_t::replace) + ");";
}

// bridge_script() is generated from page_bridge.js (see CMakeLists.txt).

}  // namespace webshell
