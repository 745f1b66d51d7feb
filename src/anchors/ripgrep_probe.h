// Telling ripgrep from any other program installed as rg, without running
// it: a program that merely honours rg's exit statuses (a test's stand-in, a
// user's wrapper) must see nothing but the one-identifier searches.
#pragma once

#include <optional>
#include <string>

namespace ks {

// The file behind `rgPath`, its symbolic links resolved, when it is a
// ripgrep release whose answers to a search of many identifiers at once are
// known to equal those of its one-identifier searches: an executable image
// (ELF or Mach-O, not a script) holding the version marker of such a release
// (ripgrep 13.0.0, as Debian 12 ships it) and the text of the binary-file
// warning its combined search may print. Nothing otherwise. Reads the file
// once; launches nothing.
std::optional<std::string> provenRipgrep(const std::string& rgPath);

}  // namespace ks
