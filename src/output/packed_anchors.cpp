#include "output/packed_anchors.h"

#include <cstring>

#include "output/json_encode.h"

namespace ks {

namespace {

// Layout: file count, symbol count, existence bits, one spare byte, then an
// (offset, length) pair of 32-bit numbers for each file and each symbol.
constexpr size_t kHeader = 4;
constexpr size_t kPair = 8;

void putPair(std::string& out, std::string_view content, std::string_view text) {
  uint32_t pair[2] = {static_cast<uint32_t>(text.data() - content.data()), static_cast<uint32_t>(text.size())};
  out.append(reinterpret_cast<const char*>(pair), kPair);
}

std::string_view pairAt(std::string_view content, const char* packed, size_t index) {
  uint32_t pair[2];
  std::memcpy(pair, packed + kHeader + index * kPair, kPair);
  return content.substr(pair[0], pair[1]);
}

// Appends the texts from `first` to `last` (exclusive) whose existence bit
// (for files) is `want`, or all of them when `filter` is false.
void appendList(std::string& out, std::string_view content, const char* packed, size_t first, size_t last,
                bool filter, bool want) {
  const auto bits = static_cast<unsigned char>(packed[2]);
  out.push_back('[');
  bool any = false;
  for (size_t i = first; i < last; ++i) {
    if (filter && (((bits >> i) & 1U) != 0) != want) continue;
    if (any) out.push_back(',');
    any = true;
    appendJSONText(out, pairAt(content, packed, i));
  }
  out.push_back(']');
}

}  // namespace

void packAnchors(std::string_view content, std::span<const std::string_view> files, uint32_t existing,
                 std::span<const std::string_view> symbols, std::string& out) {
  out.clear();
  out.push_back(static_cast<char>(files.size()));
  out.push_back(static_cast<char>(symbols.size()));
  out.push_back(static_cast<char>(existing));
  out.push_back('\0');
  for (std::string_view f : files) putPair(out, content, f);
  for (std::string_view s : symbols) putPair(out, content, s);
}

void appendPackedAnchorsJSON(std::string& out, std::string_view content, const char* packed) {
  const size_t files = static_cast<unsigned char>(packed[0]);
  const size_t symbols = static_cast<unsigned char>(packed[1]);
  out.append("{\"files\":");
  appendList(out, content, packed, 0, files, false, false);
  out.append(",\"symbols\":");
  appendList(out, content, packed, files, files + symbols, false, false);
  out.append(",\"existing_files\":");
  appendList(out, content, packed, 0, files, true, true);
  out.append(",\"missing_files\":");
  appendList(out, content, packed, 0, files, true, false);
  out.push_back('}');
}

}  // namespace ks
