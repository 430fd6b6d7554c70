#include "webshell/core/bridge.h"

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
  if (auto bytes = message.find("bytes"); bytes != message.end()) {
    if (!bytes->is_array())
      return base::fail(base::ErrorKind::invalid, "Onleesbare aanroep van de pagina.");
    request.bytes_payload = true;
    request.args = nullptr;
    request.bytes.reserve(bytes->size());
    for (const auto& b : *bytes) {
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
  if (result) return std::string(R"({"ok":true,"value":)") + *result + "}";
  const base::Error& failure = result.error();
  Json answer = Json::object();
  answer["ok"] = false;
  answer["error"] = failure.text();
  answer["kind"] = std::string(base::kind_name(failure.kind()));
  if (failure.service() != base::Service::none)
    answer["service"] = std::string(base::service_name(failure.service()));
  if (failure.reason() != base::Reason::none)
    answer["reason"] = std::string(base::reason_name(failure.reason()));
  return answer.dump(-1, ' ', true, Json::error_handler_t::replace);
}

std::string bridge_event_script(std::string_view event, const Json& payload) {
  // Both travel as JS string literals (JSON strings, ASCII-escaped) and are
  // parsed by the page, so no payload text can break out of the call.
  Json name = std::string(event);
  Json body = payload.dump(-1, ' ', false, Json::error_handler_t::replace);
  return "window.__TM__&&window.__TM__._dispatch(" +
         name.dump(-1, ' ', true, Json::error_handler_t::replace) + "," +
         body.dump(-1, ' ', true, Json::error_handler_t::replace) + ");";
}

std::string_view bridge_script() {
  return R"JS((function () {
  'use strict';
  if (window.__TM__) return;
  var mh = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tmBridge;
  if (!mh) return;
  var post = mh.postMessage.bind(mh);
  var listeners = new Map();
  function invoke(cmd, args) {
    var msg;
    if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) {
      var u8 = args instanceof ArrayBuffer ? new Uint8Array(args)
        : new Uint8Array(args.buffer, args.byteOffset, args.byteLength);
      msg = { cmd: String(cmd), bytes: Array.from(u8) };
    } else {
      msg = { cmd: String(cmd), args: args === undefined ? {} : args };
    }
    var text;
    try { text = JSON.stringify(msg); } catch (e) {
      return Promise.reject(Object.freeze({ message: String(e), kind: 'invalid' }));
    }
    return post(text).then(function (reply) {
      var r = JSON.parse(reply);
      if (r.ok) return r.value;
      var f = { message: String(r.error), kind: String(r.kind || 'other') };
      if (typeof r.service === 'string') f.service = r.service;
      if (typeof r.reason === 'string') f.reason = r.reason;
      throw Object.freeze(f);
    }, function (e) { throw Object.freeze({ message: String(e && e.message || e), kind: 'other' }); });
  }
  function listen(event, handler) {
    var key = String(event);
    if (!listeners.has(key)) listeners.set(key, new Set());
    var entry = function (payload, name) { handler(payload, name); };
    listeners.get(key).add(entry);
    return function () { var s = listeners.get(key); if (s) s.delete(entry); };
  }
  function emit(event, payload) {
    return invoke('plugin:event|emit', { event: String(event), payload: payload === undefined ? null : payload });
  }
  function dispatch(event, payloadText) {
    var s = listeners.get(event);
    if (!s) return;
    var payload = JSON.parse(payloadText);
    Array.from(s).forEach(function (h) {
      try { h(payload, event); } catch (e) { console.error(e); }
    });
  }
  var api = Object.freeze({ invoke: invoke, listen: listen, emit: emit, _dispatch: dispatch });
  Object.defineProperty(window, '__TM__', { value: api, writable: false, configurable: false });
})();
)JS";
}

}  // namespace webshell
