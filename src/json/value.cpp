#include "json/value.h"

#include <algorithm>

namespace ks {

namespace {

bool hasChildren(const Value& v) {
  if (v.kind() == Kind::List) return !v.asList().empty();
  if (v.kind() == Kind::Object) return !v.asObject().empty();
  return false;
}

}  // namespace

Value::Value(const Value& other) : v_(hasChildren(other) ? decltype(v_)() : other.v_) {
  if (!hasChildren(other)) return;
  // Each list or object is filled completely before any of its nested
  // containers is: its storage is reserved up front and never grows after,
  // so the destinations waiting on the work list stay where they are.
  std::vector<std::pair<const Value*, Value*>> pending{{&other, this}};
  auto copyItem = [&pending](const Value& from, Value& to) {
    if (hasChildren(from)) {
      pending.emplace_back(&from, &to);  // filled when taken from the work list
    } else {
      to.v_ = from.v_;
    }
  };
  while (!pending.empty()) {
    auto [from, to] = pending.back();
    pending.pop_back();
    if (from->kind() == Kind::List) {
      const List& elements = from->asList();
      List& copies = to->v_.emplace<List>();
      copies.reserve(elements.size());
      for (const Value& element : elements) copyItem(element, copies.emplace_back());
    } else {
      const Object& members = from->asObject();
      Object& copies = to->v_.emplace<Object>();
      copies.reserve(members.size());
      for (const Member& m : members) {
        Member& copy = copies.emplace_back(m.first, Value());
        copyItem(m.second, copy.second);
      }
    }
  }
}

Value& Value::operator=(const Value& other) {
  // The copy is whole before the old value goes, which may hold `other`.
  if (this != &other) *this = Value(other);
  return *this;
}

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
  members.emplace(it, std::string(name), std::move(value));
}

}  // namespace ks
