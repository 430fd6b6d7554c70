#pragma once

// The wire format between the page's script and the native side. The page
// posts one JSON text per call and receives one JSON text as the answer;
// events arrive as a call of the bridge's dispatcher.
//
// Page API (installed at document start in the top frame of our own pages):
//
//   window.__TM__.invoke(command: string, args?: object | ArrayBuffer | TypedArray)
//       -> Promise<any>
//     Resolves with the command's JSON value (null for commands without a
//     result); rejects with the failure as it travels (base/json/failure.h),
//     frozen: {message, kind, service?, area?, reason?, details?}.
//   window.__TM__.listen(event: string, handler: (payload: any, event: string) => void)
//       -> () => void        (calling the returned function stops listening)
//   window.__TM__.emit(event: string, payload?: any) -> Promise<null>
//     Shorthand for invoke("plugin:event|emit", {event, payload}).
//
// Request text:  {"cmd": "<command>", "args": {...}}  or  {"cmd": "...", "bytes": [0-255, ...]}
// Answer text:   {"ok": true, "value": <JSON>}  or  {"ok": false, "failure": {"message": "<text>",
// "kind": "<kind>", ...}}

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "base/result/result.h"
#include "webshell/app_handle.h"

namespace webshell {

struct BridgeRequest {
  std::string command;
  Json args = Json::object();
  bool bytes_payload = false;
  std::vector<std::uint8_t> bytes;
};

base::Result<BridgeRequest> parse_bridge_request(std::string_view text);

// The page's answer to a call: {"ok":true,"value":<the JSON text>}, or
// {"ok":false,"failure":<the failure's record>}.
std::string bridge_answer(const base::Result<std::string>& answer);

// JavaScript that hands one event to the page's listeners.
std::string bridge_event_script(std::string_view event, const Json& payload);

// Name of the script message handler the bridge posts to.
inline constexpr std::string_view kBridgeHandlerName = "tmBridge";

// The script injected at document start: the text of page_bridge.js beside
// this file, which the page suites inject as well.
std::string_view bridge_script();

}  // namespace webshell
