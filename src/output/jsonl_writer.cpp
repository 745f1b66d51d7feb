#include "output/jsonl_writer.h"

#include "output/json_encode.h"
#include "platform/atomic_file.h"

namespace ks {

namespace {

// Rows are encoded into a buffer that is handed to the temporary file in
// large pieces, so memory stays bounded whatever the output size.
constexpr size_t kFlushAt = 1 << 20;

template <typename Rows, typename Deref>
Status writeRows(const std::string& path, const Rows& rows, Deref deref) {
  Result<AtomicFile> file = AtomicFile::create(path);
  if (!file) return fail(Error::wrap("write " + path, file.error()));
  std::string buffer;
  buffer.reserve(kFlushAt + 4096);
  for (const auto& row : rows) {
    if (Status s = appendJSON(buffer, deref(row)); !s) {
      return fail(Error::wrap("marshal row for " + path, s.error()));
    }
    buffer.push_back('\n');
    if (buffer.size() >= kFlushAt) {
      if (Status s = file->write(buffer); !s) return fail(Error::wrap("write " + path, s.error()));
      buffer.clear();
    }
  }
  if (Status s = file->write(buffer); !s) return fail(Error::wrap("write " + path, s.error()));
  if (Status s = file->commit(); !s) return fail(Error::wrap("write " + path, s.error()));
  return {};
}

}  // namespace

Status writeJSONLines(const std::string& path, const std::vector<Value*>& rows) {
  return writeRows(path, rows, [](const Value* v) -> const Value& { return *v; });
}

Status writeJSONLines(const std::string& path, const std::vector<Value>& rows) {
  return writeRows(path, rows, [](const Value& v) -> const Value& { return v; });
}

}  // namespace ks
