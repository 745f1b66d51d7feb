// The values a JSON line is made of: no value, boolean, number, text, list,
// object. Nested values passed through an entry are decoded into these.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace ks {

enum class Kind : uint8_t { Null, Bool, Number, Text, List, Object };

class Value {
 public:
  using List = std::vector<Value>;
  using Member = std::pair<std::string, Value>;
  // Members sorted by name in unsigned byte order, names unique.
  using Object = std::vector<Member>;

  Value() = default;
  Value(std::nullptr_t) {}
  explicit Value(bool b) : v_(b) {}
  explicit Value(double d) : v_(d) {}
  explicit Value(std::string s) : v_(std::move(s)) {}
  explicit Value(std::string_view s) : v_(std::string(s)) {}
  explicit Value(const char* s) : v_(std::string(s)) {}
  explicit Value(List l) : v_(std::move(l)) {}
  explicit Value(Object o) : v_(std::move(o)) {}

  Value(Value&&) noexcept = default;
  Value& operator=(Value&&) noexcept = default;
  // Copying and destruction walk nested lists and objects without recursion,
  // so values nested thousands of levels deep cannot exhaust the stack.
  Value(const Value& other);
  Value& operator=(const Value& other);
  ~Value();

  static Value object() { return Value(Object{}); }
  static Value list() { return Value(List{}); }

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool isNull() const { return kind() == Kind::Null; }

  bool asBool() const { return std::get<bool>(v_); }
  double asNumber() const { return std::get<double>(v_); }
  const std::string& asText() const { return std::get<std::string>(v_); }
  std::string& asText() { return std::get<std::string>(v_); }
  const List& asList() const { return std::get<List>(v_); }
  List& asList() { return std::get<List>(v_); }
  const Object& asObject() const { return std::get<Object>(v_); }
  Object& asObject() { return std::get<Object>(v_); }

  // Object member lookup; nullptr when the member is missing (a member that
  // holds null is present and returns a Null value).
  const Value* find(std::string_view name) const;
  // Sets or replaces a member, keeping the members sorted. Object only.
  void set(std::string_view name, Value value);

 private:
  std::variant<std::monostate, bool, double, std::string, List, Object> v_;
};

}  // namespace ks
