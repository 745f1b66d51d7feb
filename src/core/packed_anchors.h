// An entry's anchors record kept compactly until its row is written: every
// text is a position in the entry's content, and which files exist is one bit
// per file.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace ks {

// Most files a packed record holds (one existence bit each).
inline constexpr size_t kMaxPackedFiles = 8;

// Writes over `out` the packed form of `files` (at most kMaxPackedFiles),
// `existing` (bit i set when files[i] exists) and `symbols` (at most 255).
// Every text must be a view into `content`.
void packAnchors(std::string_view content, std::span<const std::string_view> files, uint32_t existing,
                 std::span<const std::string_view> symbols, std::string& out);

// Appends the record that `packed` stands for:
// {"files":[...],"symbols":[...],"existing_files":[...],"missing_files":[...]},
// the last two being the files that exist and those that do not, in order.
// `packed` points at the bytes that packAnchors wrote.
void appendPackedAnchorsJSON(std::string& out, std::string_view content, const char* packed);

}  // namespace ks
