#include "anchors/ripgrep_probe.h"

#include <array>
#include <string_view>

#include "platform/file_probe.h"
#include "platform/resolve_links.h"

namespace ks {

namespace {

// The release's name, author and version as its argument parser keeps them,
// side by side in the read-only data of the build: "13.0.0" alone could be
// any program's version.
constexpr std::string_view kVersionMarker = "ripgrepAndrew Gallant <jamslam@gmail.com>13.0.0";
// The warning that the combined search's output may hold besides
// identifiers.
constexpr std::string_view kBinaryWarning = "WARNING: stopped searching binary file after match (found ";

bool executableImage(std::string_view head) {
  if (head.starts_with("\x7f" "ELF")) return true;
  // Mach-O, 32 and 64 bits in either byte order, and universal binaries.
  static constexpr std::array<std::string_view, 6> kMachO = {
      std::string_view("\xfe\xed\xfa\xce", 4), std::string_view("\xce\xfa\xed\xfe", 4),
      std::string_view("\xfe\xed\xfa\xcf", 4), std::string_view("\xcf\xfa\xed\xfe", 4),
      std::string_view("\xca\xfe\xba\xbe", 4), std::string_view("\xbe\xba\xfe\xca", 4),
  };
  for (std::string_view magic : kMachO) {
    if (head.starts_with(magic)) return true;
  }
  return false;
}

}  // namespace

std::optional<std::string> provenRipgrep(const std::string& rgPath) {
  Result<std::string> real = resolveLinks(rgPath);
  if (!real) return std::nullopt;
  static constexpr std::array<std::string_view, 2> kNeedles = {kVersionMarker, kBinaryWarning};
  std::optional<FileScan> scan = scanFile(*real, kNeedles, 4);
  if (!scan || !executableImage(scan->head)) return std::nullopt;
  if (!scan->found[0] || !scan->found[1]) return std::nullopt;
  return *real;
}

}  // namespace ks
