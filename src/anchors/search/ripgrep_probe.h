// Telling ripgrep from any other program installed as rg, without running
// it: a program that merely honours rg's exit statuses (a test's stand-in, a
// user's wrapper) must see nothing but the one-identifier searches.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace ks {

// A ripgrep release whose answers to a search of many identifiers at once
// were shown to equal those of its one-identifier searches, and what a caller
// may rely on in its behaviour. DESIGN.md ("One search for many
// identifiers") has what was compared for each.
struct RipgrepRelease {
  // The version as the release's build carries it (Cargo's package version),
  // found only where neither neighbouring byte is a digit or '.'.
  std::string_view version;
  // A text of the release's own help that the releases before and after it
  // word otherwise, so that the version is not taken from some other text.
  std::string_view ownText;
  // Error lines on standard error begin with "rg: " (the program's name).
  bool errorLinesNamed;
  // The size of the block a file is read in (less the partial line carried
  // over): a NUL byte ends the search of a file before the block that
  // brings it is searched.
  size_t blockSize;
};

inline constexpr std::array<RipgrepRelease, 3> kProvenRipgreps = {{
    {"13.0.0", "This flag can be disabled with --no-search-zip.", false, 65536},
    {"14.1.1", "This flag enable searching across multiple lines.", true, 65536},
    {"15.2.0", "Note that it is possible for this flag to have results inconsistent", true, 65536},
}};

struct ProvenRipgrep {
  std::string path;  // the file, its symbolic links resolved
  const RipgrepRelease* release;
};

// The file behind `rgPath`, its symbolic links resolved, and its release,
// when it is one of kProvenRipgreps: an executable image (ELF or Mach-O, not
// a script) holding that release's version and own text, and the binary-file
// warning (kBinaryWarning, anchors/search/rg_command.h). Nothing otherwise
// (another release keeps one search per identifier). Reads the file once;
// launches nothing.
std::optional<ProvenRipgrep> recogniseRipgrep(const std::string& rgPath);

// The resolved path of recogniseRipgrep, when it recognises the program.
std::optional<std::string> provenRipgrep(const std::string& rgPath);

}  // namespace ks
