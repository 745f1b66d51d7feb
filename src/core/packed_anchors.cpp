#include "core/packed_anchors.h"

#include <cstring>

#include "json/json_encode.h"

namespace ks {

namespace {

// Layout: file count, symbol count, existence bits, the size of a number
// (2 when the content is shorter than 64 KiB, else 4), then an (offset,
// length) pair of such numbers for each file and each symbol.
constexpr size_t kHeader = 4;

void putNumber(std::string& out, uint32_t value, size_t width) {
  if (width == 2) {
    auto narrow = static_cast<uint16_t>(value);
    out.append(reinterpret_cast<const char*>(&narrow), 2);
  } else {
    out.append(reinterpret_cast<const char*>(&value), 4);
  }
}

uint32_t numberAt(const char* at, size_t width) {
  if (width == 2) {
    uint16_t narrow;
    std::memcpy(&narrow, at, 2);
    return narrow;
  }
  uint32_t value;
  std::memcpy(&value, at, 4);
  return value;
}

std::string_view pairAt(std::string_view content, const char* packed, size_t index) {
  const size_t width = static_cast<unsigned char>(packed[3]);
  const char* at = packed + kHeader + index * 2 * width;
  return content.substr(numberAt(at, width), numberAt(at + width, width));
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
  const size_t width = content.size() < 0x10000 ? 2 : 4;
  out.push_back(static_cast<char>(width));
  for (auto list : {files, symbols}) {
    for (std::string_view text : list) {
      putNumber(out, static_cast<uint32_t>(text.data() - content.data()), width);
      putNumber(out, static_cast<uint32_t>(text.size()), width);
    }
  }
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
