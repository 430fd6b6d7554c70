// The strict JSON reader and the exact writer: whatever the reader takes, the
// writer gives a text that reads back and writes the same again, in every
// layout and key order.

#include "base/json/json.h"
#include "bench/fuzzers/fuzz_check.h"

namespace json = base::json;

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const std::string_view text = fuzz_text(data, size);
  for (auto duplicates : {json::Duplicates::refuse, json::Duplicates::last_wins}) {
    auto value = json::parse(text, {duplicates});
    if (!value) {
      fuzz_check(!value.error().message.empty(), "a fault without a message");
      (void)value.error().text();
      continue;
    }
    for (auto layout : {json::Layout::compact, json::Layout::pretty}) {
      for (auto order : {json::KeyOrder::as_stored, json::KeyOrder::byte_order}) {
        const std::string written = json::write(*value, layout, order);
        auto again = json::parse(written);
        fuzz_check(again.has_value(), "the written text does not read back");
        fuzz_check(json::write(*again, layout, order) == written, "a second write differs");
      }
    }
  }
  return 0;
}
