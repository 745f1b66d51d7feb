#include "json/decode.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/utf8.h"
#include "json/json_number.h"
#include "json/member_order.h"

namespace ks {

namespace {

// Room given to a list or object with its first item: most hold a few, and
// growing one by one would allocate again for the second and third.
constexpr size_t kFirstCapacity = 4;

// Bytes copied into a text as they are: printable ASCII except '"' and '\\'.
struct PlainTable {
  bool plain[256] = {};
  constexpr PlainTable() {
    for (int i = 0x20; i < 0x80; ++i) plain[i] = true;
    plain[static_cast<unsigned char>('"')] = false;
    plain[static_cast<unsigned char>('\\')] = false;
  }
};
constexpr PlainTable kPlain;

constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads the rest of a string whose opening quote is just before `p` and
// appends its text to `out`. Runs of plain bytes and valid UTF-8 are copied
// in one piece; each invalid byte becomes U+FFFD. Returns the position after
// the closing quote, or nullptr on a raw control byte, a bad escape or a
// missing closing quote.
const char* readString(const char* p, const char* end, std::string& out) {
  const char* run = p;
  for (;;) {
    while (p < end && kPlain.plain[static_cast<unsigned char>(*p)]) ++p;
    if (p == end) return nullptr;
    auto c = static_cast<unsigned char>(*p);
    if (c >= 0x80) {
      char32_t cp;
      int len = decodeUTF8(reinterpret_cast<const unsigned char*>(p), static_cast<size_t>(end - p), cp);
      if (len > 0) {
        p += len;
        continue;
      }
      out.append(run, static_cast<size_t>(p - run));
      out.append(kReplacement, 3);
      run = ++p;
      continue;
    }
    out.append(run, static_cast<size_t>(p - run));
    if (c == '"') return p + 1;
    if (c < 0x20) return nullptr;
    // A backslash.
    if (end - p < 2) return nullptr;
    if (char decoded = oneLetterEscape(p[1])) {
      out.push_back(decoded);
      p += 2;
    } else {
      int unit = readUnitEscape(p, end);
      if (unit < 0) return nullptr;
      p += 6;
      if (unit >= 0xD800 && unit <= 0xDBFF) {
        // A high surrogate joins a directly following low one.
        int low = readUnitEscape(p, end);
        if (low >= 0xDC00 && low <= 0xDFFF) {
          appendUTF8(out, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(low) - 0xDC00));
          p += 6;
        } else {
          out.append(kReplacement, 3);
        }
      } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
        out.append(kReplacement, 3);
      } else {
        appendUTF8(out, static_cast<char32_t>(unit));
      }
    }
    run = p;
  }
}

// Sorts an object's members by name in unsigned byte order and keeps only the
// last of several members with the same name. Objects written in order, the
// usual case, are left as they are.
void settleMembers(Value::Object& members) {
  size_t n = members.size();
  if (n < 2) return;
  bool ordered = true;
  for (size_t i = 1; i < n && ordered; ++i) ordered = members[i - 1].first < members[i].first;
  if (ordered) return;
  sortStably(members.begin(), members.end(),
             [](const Value::Member& a, const Value::Member& b) { return a.first < b.first; });
  auto kept = keepLastOfEach(members.begin(), members.end(),
                             [](const Value::Member& a, const Value::Member& b) { return a.first == b.first; });
  members.erase(kept, members.end());
}

class Decoder {
 public:
  // `enclosing`: arrays and objects open around the text, which count toward
  // the limit.
  Decoder(std::string_view line, std::vector<Value*>& open, size_t enclosing = 0)
      : p_(line.data()), end_(line.data() + line.size()), open_(open), enclosing_(enclosing) {}

  // Decodes the array or object at the current position; returns the
  // position after it, or nullptr.
  const char* runContainer(Value& out) {
    if (p_ == end_ || enclosing_ >= kMaxOpenContainers) return nullptr;
    if (*p_ == '{') {
      out = Value::object();
    } else if (*p_ == '[') {
      out = Value::list();
    } else {
      return nullptr;
    }
    ++p_;
    if (!readContainers(out)) return nullptr;
    return p_;
  }

 private:
  void skipSpace() { p_ = skipJSONSpace(p_, end_); }
  bool literal(std::string_view word) { return matchJSONLiteral(p_, end_, word); }

  // Reads the members and elements of `root`, whose opening brace is just
  // before the current position, up to its closing brace. Containers are
  // filled in place: a child is built inside its parent's last slot, and the
  // parent does not grow while the child is open, so the pointers on the
  // open stack stay valid.
  bool readContainers(Value& root) {
    open_.clear();
    open_.push_back(&root);
    bool justOpened = true;
    while (!open_.empty()) {
      Value& top = *open_.back();
      bool isObject = top.kind() == Kind::Object;
      skipSpace();
      if (p_ == end_) return false;
      char closer = isObject ? '}' : ']';
      if (*p_ == closer) {
        ++p_;
        if (isObject) settleMembers(top.asObject());
        open_.pop_back();
        justOpened = false;
        continue;
      }
      if (!justOpened) {
        if (*p_ != ',') return false;
        ++p_;
        skipSpace();
      }
      justOpened = false;

      Value* slot;
      if (isObject) {
        if (p_ == end_ || *p_ != '"') return false;
        Value::Object& members = top.asObject();
        if (members.capacity() == 0) members.reserve(kFirstCapacity);
        Value::Member& member = members.emplace_back();
        p_ = readString(p_ + 1, end_, member.first);
        if (p_ == nullptr) return false;
        skipSpace();
        if (p_ == end_ || *p_ != ':') return false;
        ++p_;
        skipSpace();
        slot = &member.second;
      } else {
        Value::List& elements = top.asList();
        if (elements.capacity() == 0) elements.reserve(kFirstCapacity);
        slot = &elements.emplace_back();
      }

      if (p_ == end_) return false;
      switch (*p_) {
        case '{':
        case '[':
          if (open_.size() + enclosing_ >= kMaxOpenContainers) return false;
          *slot = *p_ == '{' ? Value::object() : Value::list();
          ++p_;
          open_.push_back(slot);
          justOpened = true;
          break;
        case '"':
          *slot = Value(std::string());
          p_ = readString(p_ + 1, end_, slot->asText());
          if (p_ == nullptr) return false;
          break;
        case 't':
          if (!literal("true")) return false;
          *slot = Value(true);
          break;
        case 'f':
          if (!literal("false")) return false;
          *slot = Value(false);
          break;
        case 'n':
          if (!literal("null")) return false;
          break;  // the slot already holds no value
        default: {
          double d;
          p_ = readJSONNumber(p_, end_, d);
          if (p_ == nullptr) return false;
          *slot = Value(d);
        }
      }
    }
    return true;
  }

  const char* p_;
  const char* end_;
  std::vector<Value*>& open_;
  size_t enclosing_;
};

}  // namespace

const char* skipJSONSpace(const char* p, const char* end) {
  while (p < end && isSpace(*p)) ++p;
  return p;
}

bool matchJSONLiteral(const char*& p, const char* end, std::string_view word) {
  if (static_cast<size_t>(end - p) < word.size() || std::memcmp(p, word.data(), word.size()) != 0) return false;
  p += word.size();
  return true;
}

DecodeOutcome openTopLevel(const char*& p, const char* end) {
  p = skipJSONSpace(p, end);
  if (p == end) return DecodeOutcome::failure;
  if (*p == 'n') {
    if (!matchJSONLiteral(p, end, "null")) return DecodeOutcome::failure;
    p = skipJSONSpace(p, end);
    return p == end ? DecodeOutcome::noEntry : DecodeOutcome::failure;
  }
  if (*p != '{') return DecodeOutcome::failure;
  ++p;
  return DecodeOutcome::entry;
}

char oneLetterEscape(char e) {
  switch (e) {
    case '"': return '"';
    case '\\': return '\\';
    case '/': return '/';
    case 'b': return '\b';
    case 'f': return '\f';
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    default: return 0;
  }
}

int readUnitEscape(const char* p, const char* end) {
  if (end - p < 6 || p[0] != '\\' || p[1] != 'u') return -1;
  int unit = 0;
  for (int i = 2; i < 6; ++i) {
    int h = hexValue(p[i]);
    if (h < 0) return -1;
    unit = unit << 4 | h;
  }
  return unit;
}

const char* readJSONString(const char* p, const char* end, std::string& out) { return readString(p, end, out); }

const char* decodeJSONContainer(const char* p, const char* end, size_t alreadyOpen, Value& out) {
  thread_local std::vector<Value*> open;
  const char* after = Decoder(std::string_view(p, static_cast<size_t>(end - p)), open, alreadyOpen).runContainer(out);
  open.clear();
  return after;
}

}  // namespace ks
