// Base fixture for the text tests: the reference patterns are compiled once
// before the first test of each suite.
#pragma once

#include <gtest/gtest.h>

#include "reference/patterns.h"

namespace ks::testing {

class TextTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(ks::compilePatterns().has_value()); }
};

}  // namespace ks::testing
