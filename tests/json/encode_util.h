// The encoding of one value as a text, for tests that compare exact bytes.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "json/json_encode.h"

namespace ks::testing {

inline std::string encode(const Value& v) {
  std::string out;
  EXPECT_TRUE(appendJSON(out, v).has_value());
  return out;
}

}  // namespace ks::testing
