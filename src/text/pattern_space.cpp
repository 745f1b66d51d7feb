/*
 * Marks bytes by block, each judged with its successor, so single spaces between ordinary words
 * cause no stop.
 */
#include "text/pattern_space.h"

#include "base/byte_block.h"

namespace ks {

size_t nextSpaceMark(std::string_view text, size_t from) {
  return findMarked(text, from, [](ByteBlock b, ByteBlock next) {
    LaneMask space = b == splat(' ');
    LaneMask control = (b < splat(' '));
    // The bound is 33, so a following space (32) counts; a following non-ASCII byte does too, a
    // false hit that nextCollapse passes over.
    LaneMask spaceNext = belowOrNonAscii(next, ' ' + 1);
    LaneMask operatorNext = (next == splat(';')) | (next == splat('|')) | (next == splat('&')) | (next == splat('2'));
    return control | (space & (spaceNext | operatorNext));
  });
}

}  // namespace ks
