#include "json/value.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>
#include <string>
#include <utility>

#include "json/encode_util.h"
#include "json/json_encode.h"

namespace ks {
namespace {

using testing::encode;

TEST(Value, CopiesAreWholeAndIndependent) {
  Value inner = Value::object();
  inner.set("z", Value("last"));
  inner.set("a", Value(Value::List{Value(1.0), Value(), Value::list(), Value::object()}));
  Value original = Value::object();
  original.set("n", inner);
  original.set("t", Value(Value::List{Value("x"), Value("y")}));
  original.set("e", Value::list());
  const std::string want = R"({"e":[],"n":{"a":[1,null,[],{}],"z":"last"},"t":["x","y"]})";

  Value copy = original;
  Value assigned(true);
  assigned = original;
  EXPECT_EQ(encode(copy), want);
  EXPECT_EQ(encode(assigned), want);

  // Changing a copy at depth leaves the original as it was.
  copy.asObject()[1].second.set("a", Value("changed"));
  assigned.asObject()[1].second.asObject()[0].second.asList().clear();
  EXPECT_EQ(encode(original), want);
  EXPECT_EQ(encode(copy), R"({"e":[],"n":{"a":"changed","z":"last"},"t":["x","y"]})");

  // Assigning a value a part of itself, or itself, leaves the right value.
  Value self = original;
  self = self;
  EXPECT_EQ(encode(self), want);
  self = self.asObject()[1].second;
  EXPECT_EQ(encode(self), R"({"a":[1,null,[],{}],"z":"last"})");
}

// Runs `body` on a thread with a stack of `bytes`: far less than a walk that
// took a call per level of a 10000-deep value would need.
void runOnSmallStack(size_t bytes, std::function<void()> body) {
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, bytes), 0);
  pthread_t thread;
  auto start = [](void* arg) -> void* {
    (*static_cast<std::function<void()>*>(arg))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, start, &body), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

TEST(Value, TenThousandLevelsCopyEncodeAndDieOnASmallStack) {
  // Levels alternate between a list and an object of two members written
  // out of order, with a text at the bottom.
  constexpr int kLevels = 10000;
  std::string want;
  for (int i = kLevels - 1; i >= 0; --i) want += i % 2 ? "[" : R"({"a":)";
  want += R"("bottom")";
  for (int i = 0; i < kLevels; ++i) want += i % 2 ? ",0]" : R"(,"b":0})";

  std::string copied, assigned, original;
  runOnSmallStack(256 << 10, [&] {
    Value v("bottom");
    for (int i = 0; i < kLevels; ++i) {
      Value outer = i % 2 ? Value::list() : Value::object();
      if (i % 2) {
        outer.asList().resize(2);
        outer.asList()[0] = std::move(v);
        outer.asList()[1] = Value(0.0);
      } else {
        outer.set("b", Value(0.0));
        outer.set("a", std::move(v));
      }
      v = std::move(outer);
    }
    Value copy = v;
    Value target = Value::list();
    target = copy;
    original = encode(v);
    copied = encode(copy);
    assigned = encode(target);
  });
  // Compared outside the thread, and without printing megabytes on failure.
  EXPECT_TRUE(original == want) << "original: " << original.substr(0, 80);
  EXPECT_TRUE(copied == want) << "copy: " << copied.substr(0, 80);
  EXPECT_TRUE(assigned == want) << "assigned: " << assigned.substr(0, 80);
}

}  // namespace
}  // namespace ks
