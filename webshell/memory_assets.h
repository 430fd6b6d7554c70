#pragma once

// An asset table built in memory the way the build tool builds it (Brotli,
// keys in byte order), for tests that serve pages without the build step.

#include <brotli/encode.h>

#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "webshell/core/assets.h"

namespace webshell {

class MemoryAssets {
 public:
  explicit MemoryAssets(const std::map<std::string, std::string>& files) {
    for (const auto& [key, data] : files) {
      std::string packed(BrotliEncoderMaxCompressedSize(data.size()) + 16, '\0');
      std::size_t size = packed.size();
      BrotliEncoderCompress(9, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                            reinterpret_cast<const std::uint8_t*>(data.data()), &size,
                            reinterpret_cast<std::uint8_t*>(packed.data()));
      packed.resize(size);
      blocks_.push_back(std::move(packed));
      keys_.push_back(key);
    }
    for (std::size_t i = 0; i < keys_.size(); ++i) {
      entries_.push_back(
          {keys_[i], reinterpret_cast<const std::uint8_t*>(blocks_[i].data()), blocks_[i].size()});
    }
    table_.entries = entries_;
  }
  MemoryAssets(std::initializer_list<std::pair<const std::string, std::string>> files)
      : MemoryAssets(std::map<std::string, std::string>(files)) {}
  MemoryAssets(const MemoryAssets&) = delete;
  MemoryAssets& operator=(const MemoryAssets&) = delete;

  // Damage an entry's data, to see lookups fail cleanly.
  void corrupt(std::size_t index) { blocks_[index][blocks_[index].size() / 2] ^= 0x5A; }
  void truncate(std::size_t index) {
    entries_[index].size /= 2;
    table_.entries = entries_;
  }
  const AssetTable& table() const { return table_; }

 private:
  std::vector<std::string> keys_;
  std::vector<std::string> blocks_;
  std::vector<AssetEntry> entries_;
  AssetTable table_;
};

}  // namespace webshell
