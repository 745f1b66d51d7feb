// Base fixture for the text tests: the pattern table is compiled once before
// the first test of each suite, as main does before reading the command line.
#pragma once

#include <gtest/gtest.h>

#include "text/patterns.h"

namespace ks::testing {

class TextTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(ks::compilePatterns().has_value()); }
};

}  // namespace ks::testing
