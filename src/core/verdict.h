// The outcome of classifying an entry, as values; spelled as text only where
// a row or an audit record is written.
//
//   Verdict v{EntryStatus::needsReview, Confidence::medium, Reason::partialMissingFileAnchor};
//   statusName(v.status) == "needs_review", reasonName(v.reason) == "partial_missing_file_anchor"
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace ks {

enum class EntryStatus : uint8_t { active, needsReview, staleCandidate };
enum class Confidence : uint8_t { high, medium, low };
enum class Reason : uint8_t {
  fileAnchorMatch,
  partialMissingFileAnchor,
  missingFileAnchor,
  symbolAnchorMatch,
  missingSymbolAnchor,
  unanchoredMemory,
};

inline constexpr std::array<std::string_view, 3> kStatusNames = {"active", "needs_review", "stale_candidate"};
inline constexpr std::array<std::string_view, 3> kConfidenceNames = {"high", "medium", "low"};
inline constexpr std::array<std::string_view, 6> kReasonNames = {
    "file_anchor_match",   "partial_missing_file_anchor", "missing_file_anchor",
    "symbol_anchor_match", "missing_symbol_anchor",       "unanchored_memory"};

constexpr std::string_view statusName(EntryStatus s) { return kStatusNames[static_cast<size_t>(s)]; }
constexpr std::string_view confidenceName(Confidence c) { return kConfidenceNames[static_cast<size_t>(c)]; }
constexpr std::string_view reasonName(Reason r) { return kReasonNames[static_cast<size_t>(r)]; }

// A status, a confidence and the one reason given for them.
struct Verdict {
  EntryStatus status;
  Confidence confidence;
  Reason reason;
};

}  // namespace ks
