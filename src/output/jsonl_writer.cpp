#include "output/jsonl_writer.h"

#include "platform/output_file.h"

namespace ks {

namespace {

// Rows are encoded into a buffer that is handed to the temporary file in
// large pieces, so memory stays bounded whatever the output size.
constexpr size_t kFlushAt = 256 << 10;

}  // namespace

Status writeJSONLines(const std::string& path, size_t rowCount, const RowEncoder& encodeRow, InputWatch* inputs) {
  Result<OutputFile> file = OutputFile::open(path);
  if (!file) return fail(Error::wrap("write " + path, file.error()));
  std::string buffer;
  buffer.reserve(kFlushAt + 4096);
  for (size_t i = 0; i < rowCount; ++i) {
    if (Status s = encodeRow(buffer, i); !s) {
      return fail(Error::wrap("marshal row for " + path, s.error()));
    }
    buffer.push_back('\n');
    if (buffer.size() >= kFlushAt) {
      if (Status s = file->write(buffer); !s) return fail(Error::wrap("write " + path, s.error()));
      buffer.clear();
    }
  }
  if (Status s = file->write(buffer); !s) return fail(Error::wrap("write " + path, s.error()));
  Status committed = file->commit([inputs](const struct stat& reached) -> Status {
    return inputs ? inputs->checkBeforeChanging(reached) : Status{};
  });
  if (!committed) return fail(Error::wrap("write " + path, committed.error()));
  if (inputs) inputs->forgetChecked();
  return {};
}

}  // namespace ks
