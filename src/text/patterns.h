// The nine compiled patterns, compiled once at start and read-only afterwards.
#pragma once

#include <re2/re2.h>

#include "platform/error.h"

namespace ks {

// Compiles the nine patterns in their fixed order. Called once by main before
// the command line is read; later calls do nothing.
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
