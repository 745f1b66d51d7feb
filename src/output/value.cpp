/*
 * Tears down nested lists and objects without recursing per level, so deep nesting costs heap
 * memory instead of stack, and finds or replaces object members by name. Lookup and insertion use
 * the same binary search, which needs the members sorted by name.
 */
#include "output/value.h"

#include <algorithm>

namespace ks {

namespace {

// Scalars and empty containers give false, which ends the destructor at once and keeps them off
// its work list.
bool hasChildren(const Value& v) {
  if (v.kind() == Kind::List) return !v.asList().empty();
  if (v.kind() == Kind::Object) return !v.asObject().empty();
  return false;
}

}  // namespace

Value::~Value() {
  if (!hasChildren(*this)) return;
  // Move every nested container into a flat work list and destroy them one
  // by one; each popped value has no nested containers left when it dies.
  std::vector<Value> pending;
  auto drain = [&pending](Value& v) {
    if (v.kind() == Kind::List) {
      for (Value& child : v.asList())
        if (hasChildren(child)) pending.push_back(std::move(child));
    } else if (v.kind() == Kind::Object) {
      for (Member& m : v.asObject())
        if (hasChildren(m.second)) pending.push_back(std::move(m.second));
    }
  };
  drain(*this);
  while (!pending.empty()) {
    // Taken out before the drain, whose pushes may reallocate `pending`.
    Value v = std::move(pending.back());
    pending.pop_back();
    drain(v);
  }
}

const Value* Value::find(std::string_view name) const {
  if (kind() != Kind::Object) return nullptr;
  const Object& members = asObject();
  auto it = std::lower_bound(members.begin(), members.end(), name,
                             [](const Member& m, std::string_view n) { return std::string_view(m.first) < n; });
  if (it == members.end() || it->first != name) return nullptr;
  return &it->second;
}

void Value::set(std::string_view name, Value value) {
  Object& members = asObject();
  auto it = std::lower_bound(members.begin(), members.end(), name,
                             [](const Member& m, std::string_view n) { return std::string_view(m.first) < n; });
  if (it != members.end() && it->first == name) {
    it->second = std::move(value);
    return;
  }
  // `it` is at the first name not less than the new one, so the order holds: "b" goes between "a"
  // and "c".
  members.emplace(it, std::string(name), std::move(value));
}

}  // namespace ks
