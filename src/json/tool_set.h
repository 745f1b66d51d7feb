// The members the tool sets on every kept entry. This table is the one place
// that names them: the line decoder drops a line's own members of these names
// (keeping the text of "content"), an entry records where each falls among
// the members it passes through, and the active row writes them there.
//
//   toolSetMember("local_status") == ToolSetMember::localStatus
//   toolSetMember("source") == std::nullopt
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace ks {

// In byte order of their names, which is the order they appear in a row.
enum class ToolSetMember : uint8_t {
  content,
  localAnchors,
  localConfidence,
  localReasons,
  localSanitizedTs,
  localStatus,
};

inline constexpr std::array<std::string_view, 6> kToolSetNames = {
    "content", "local_anchors", "local_confidence", "local_reasons", "local_sanitized_ts", "local_status"};

inline constexpr size_t kToolSetCount = kToolSetNames.size();

// ToolSetSplits[i]: offset, in an entry's passed-through members, of the
// first member whose name sorts after kToolSetNames[i].
using ToolSetSplits = std::array<uint32_t, kToolSetCount>;

// The tool-set member called `name`, if any.
constexpr std::optional<ToolSetMember> toolSetMember(std::string_view name) {
  // Every one of them starts with 'c' or 'l': most names are ruled out here.
  if (name.empty() || (name[0] != 'c' && name[0] != 'l')) return std::nullopt;
  for (size_t i = 0; i < kToolSetCount; ++i) {
    if (name == kToolSetNames[i]) return static_cast<ToolSetMember>(i);
  }
  return std::nullopt;
}

}  // namespace ks
