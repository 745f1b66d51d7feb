#include "anchors/search/ripgrep_probe.h"

#include <vector>

#include "anchors/search/rg_command.h"
#include "platform/read/file_probe.h"
#include "platform/os/resolve_links.h"

namespace ks {

namespace {

// A version counts only on its own: not "14.1.10", "114.1.1" nor "2.14.1.1".
constexpr std::string_view kVersionFence = "0123456789.";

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

std::optional<ProvenRipgrep> recogniseRipgrep(const std::string& rgPath) {
  Result<std::string> real = resolveLinks(rgPath);
  if (!real) return std::nullopt;
  // The warning first, then each release's version and own text.
  std::vector<Needle> needles = {{kBinaryWarning}};
  for (const RipgrepRelease& r : kProvenRipgreps) {
    needles.push_back({r.version, kVersionFence});
    needles.push_back({r.ownText});
  }
  std::optional<FileScan> scan = scanFile(*real, needles, 4);
  if (!scan || !executableImage(scan->head) || !scan->found[0]) return std::nullopt;
  // Exactly one release must match: a build holding two releases' texts is
  // none of them.
  const RipgrepRelease* release = nullptr;
  for (size_t i = 0; i < kProvenRipgreps.size(); ++i) {
    if (!scan->found[1 + 2 * i] || !scan->found[2 + 2 * i]) continue;
    if (release) return std::nullopt;
    release = &kProvenRipgreps[i];
  }
  if (!release) return std::nullopt;
  return ProvenRipgrep{*real, release};
}

std::optional<std::string> provenRipgrep(const std::string& rgPath) {
  std::optional<ProvenRipgrep> proven = recogniseRipgrep(rgPath);
  if (!proven) return std::nullopt;
  return proven->path;
}

}  // namespace ks
