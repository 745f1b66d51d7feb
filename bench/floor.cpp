// The floor for a pass over a JSON Lines store: read the files, parse every
// non-empty line with a fast SIMD parser, write each line that holds an
// object back as compact JSON with the members sorted by name at every
// depth, and write the whole output with one write. No normalization, no
// anchors, no dedupe, no sync: what is left is the least work any
// sanitizing pass over the same bytes has to do, on this machine.
//
//   ks-floor [-o OUT] [-v] FILE...
//
// OUT defaults to standard output. -v prints, on standard error, the lines
// read, the objects written, the lines that failed to parse and which of
// the parser's kernels this processor runs. A member
// named twice keeps its last value. Strings are re-escaped minimally
// (quote, backslash, control characters); numbers are written in their
// shortest round-trip form.
//
// Built by bench/run.sh:
//   g++ -O2 -std=c++20 bench/floor.cpp -o build-bench/ks-floor -lsimdjson
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <simdjson.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

using simdjson::dom::element;
using simdjson::dom::element_type;

[[noreturn]] void die(const char* what, const char* path) {
  std::fprintf(stderr, "ks-floor: %s %s: %s\n", what, path, std::strerror(errno));
  std::exit(1);
}

class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}

  void value(element v, size_t depth) {
    switch (v.type()) {
      case element_type::OBJECT: object(v.get_object().value_unsafe(), depth); break;
      case element_type::ARRAY: {
        out_.push_back('[');
        bool first = true;
        simdjson::dom::array arr = v.get_array().value_unsafe();
        for (element e : arr) {
          if (!first) out_.push_back(',');
          first = false;
          value(e, depth + 1);
        }
        out_.push_back(']');
        break;
      }
      case element_type::STRING: string(v.get_string().value_unsafe()); break;
      case element_type::INT64: number(v.get_int64().value_unsafe()); break;
      case element_type::UINT64: number(v.get_uint64().value_unsafe()); break;
      case element_type::DOUBLE: number(v.get_double().value_unsafe()); break;
      case element_type::BOOL: out_ += v.get_bool().value_unsafe() ? "true" : "false"; break;
      case element_type::NULL_VALUE: out_ += "null"; break;
    }
  }

  void object(simdjson::dom::object obj, size_t depth) {
    // One member list per depth, reused from line to line. A deque: growing
    // it for a deeper level keeps this level's list where it is.
    if (members_.size() <= depth) members_.resize(depth + 1);
    auto& m = members_[depth];
    m.clear();
    for (auto field : obj) m.emplace_back(field.key, field.value);
    auto by_name = [](const auto& a, const auto& b) { return a.first < b.first; };
    if (m.size() <= 32) {
      // Few members: an insertion sort, stable and without allocation.
      for (size_t i = 1; i < m.size(); ++i) {
        auto item = m[i];
        size_t j = i;
        for (; j > 0 && by_name(item, m[j - 1]); --j) m[j] = m[j - 1];
        m[j] = item;
      }
    } else {
      std::stable_sort(m.begin(), m.end(), by_name);
    }
    out_.push_back('{');
    bool first = true;
    for (size_t i = 0; i < m.size(); ++i) {
      if (i + 1 < m.size() && m[i + 1].first == m[i].first) continue;  // the last one wins
      if (!first) out_.push_back(',');
      first = false;
      string(m[i].first);
      out_.push_back(':');
      value(m[i].second, depth + 1);
    }
    out_.push_back('}');
  }

 private:
  // Offset of the first byte at or after i that needs an escape, or size.
  static size_t next_special(std::string_view s, size_t i) {
#ifdef __SSE2__
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i last_control = _mm_set1_epi8(0x1f);
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= s.size(); i += 16) {
      __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i));
      // A byte is a control character when subtracting 0x1f saturates to 0.
      __m128i hit = _mm_or_si128(
          _mm_or_si128(_mm_cmpeq_epi8(x, quote), _mm_cmpeq_epi8(x, backslash)),
          _mm_cmpeq_epi8(_mm_subs_epu8(x, last_control), zero));
      if (int mask = _mm_movemask_epi8(hit)) return i + static_cast<size_t>(__builtin_ctz(mask));
    }
#endif
    for (; i < s.size(); ++i) {
      unsigned char c = static_cast<unsigned char>(s[i]);
      if (c < 0x20 || c == '"' || c == '\\') return i;
    }
    return i;
  }

  void string(std::string_view s) {
    static constexpr char hex[] = "0123456789abcdef";
    out_.push_back('"');
    size_t run = 0;
    for (size_t i = next_special(s, 0); i < s.size(); i = next_special(s, i + 1)) {
      unsigned char c = static_cast<unsigned char>(s[i]);
      out_.append(s.data() + run, i - run);
      run = i + 1;
      switch (c) {
        case '"': out_ += "\\\""; break;
        case '\\': out_ += "\\\\"; break;
        case '\n': out_ += "\\n"; break;
        case '\t': out_ += "\\t"; break;
        case '\r': out_ += "\\r"; break;
        case '\b': out_ += "\\b"; break;
        case '\f': out_ += "\\f"; break;
        default:
          out_ += "\\u00";
          out_.push_back(hex[c >> 4]);
          out_.push_back(hex[c & 15]);
      }
    }
    out_.append(s.data() + run, s.size() - run);
    out_.push_back('"');
  }

  template <class T>
  void number(T v) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out_.append(buf, r.ptr);
  }

  std::string& out_;
  std::deque<std::vector<std::pair<std::string_view, element>>> members_;
};

}  // namespace

int main(int argc, char** argv) {
  const char* out_path = nullptr;
  bool verbose = false;
  std::vector<const char*> inputs;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a == "-o" && i + 1 < argc) {
      out_path = argv[++i];
    } else if (a == "-v") {
      verbose = true;
    } else if (a.size() > 1 && a[0] == '-') {
      std::fprintf(stderr, "usage: ks-floor [-o OUT] [-v] FILE...\n");
      return 2;
    } else {
      inputs.push_back(argv[i]);
    }
  }
  if (inputs.empty()) {
    std::fprintf(stderr, "usage: ks-floor [-o OUT] [-v] FILE...\n");
    return 2;
  }

  // Each file whole, followed by the padding the parser may read past the
  // end of its input.
  std::vector<simdjson::padded_string> files;
  size_t total = 0;
  for (const char* p : inputs) {
    auto loaded = simdjson::padded_string::load(p);
    if (loaded.error()) {
      std::fprintf(stderr, "ks-floor: read %s: %s\n", p, simdjson::error_message(loaded.error()));
      return 1;
    }
    files.push_back(std::move(loaded).value_unsafe());
    total += files.back().size();
  }

  std::string out;
  out.reserve(total + total / 4);
  Writer writer(out);
  simdjson::dom::parser parser;
  size_t lines = 0, objects = 0, failed = 0;
  for (const auto& f : files) {
    const char* p = f.data();
    const char* end = p + f.size();
    while (p < end) {
      const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
      const char* line_end = nl ? nl : end;
      size_t len = static_cast<size_t>(line_end - p);
      ++lines;
      if (len > 0 && p[len - 1] == '\r') --len;
      if (len > 0) {
        // The rest of the file, or the padding behind it, follows the line:
        // the parser may read ahead without a copy.
        element doc;
        if (parser.parse(p, len, false).get(doc) != simdjson::SUCCESS) {
          ++failed;
        } else if (doc.type() == element_type::OBJECT) {
          writer.object(doc.get_object().value_unsafe(), 0);
          out.push_back('\n');
          ++objects;
        }
      }
      p = line_end + 1;
    }
  }

  int fd = out_path ? ::open(out_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644) : 1;
  if (fd < 0) die("open", out_path);
  size_t done = 0;
  while (done < out.size()) {  // one write, unless the kernel takes less
    ssize_t n = ::write(fd, out.data() + done, out.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) die("write", out_path ? out_path : "standard output");
    done += static_cast<size_t>(n);
  }
  if (out_path && ::close(fd) != 0) die("close", out_path);
  if (verbose)
    std::fprintf(stderr, "ks-floor: %zu lines, %zu objects written, %zu failed to parse (%s parser)\n",
                 lines, objects, failed, simdjson::get_active_implementation()->name().c_str());
  return 0;
}
