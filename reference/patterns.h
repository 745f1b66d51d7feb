// The nine patterns that the hand-written matchers of src/text reproduce,
// compiled by the regular-expression engine. Only the tests, the fuzz
// targets and the text benchmark use them, as the reference that the
// matchers are checked against; the tool itself never compiles a pattern.
#pragma once

#include <re2/re2.h>

#include "base/error.h"

namespace ks {

// Compiles the nine patterns in their fixed order; later calls do nothing.
Status compilePatterns();

// Valid after compilePatterns() succeeded.
extern const RE2* pathRE;
extern const RE2* backtickSymbolRE;
extern const RE2* callSymbolRE;
extern const RE2* commandTrimRE1;
extern const RE2* commandTrimRE2;
extern const RE2* whitespaceRE;
extern const RE2* nonAlnumRE;
extern const RE2* noiseCommandRE;
extern const RE2* noiseTagRE;

}  // namespace ks
