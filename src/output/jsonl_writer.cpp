#include "output/jsonl_writer.h"

#include "platform/write/output_file.h"

namespace ks {

namespace {

// Rows are encoded into a buffer that is handed to the output file in large
// pieces. The buffer stays small; what the file keeps depends on its mode
// (platform/output_file.h): an overwrite from memory holds the whole output.
constexpr size_t kFlushAt = 256 << 10;

}  // namespace

Status writeJSONLines(const std::string& path, size_t rowCount, const RowEncoder& encodeRow, InputWatch* inputs) {
  Result<OutputFile> file = OutputFile::open(path);
  if (!file) return fail(Error::wrap("write " + path, file.error()));
  // Gives the write up with `e`, naming a temporary file that could not be
  // removed.
  auto giveUp = [&file](Error e) -> Status {
    if (Status removed = file->abandon(); !removed) return fail(Error::wrap("", std::move(e), "; " + removed.error().message()));
    return fail(std::move(e));
  };
  std::string buffer;
  buffer.reserve(kFlushAt + 4096);
  for (size_t i = 0; i < rowCount; ++i) {
    if (Status s = encodeRow(buffer, i); !s) return giveUp(Error::wrap("marshal row for " + path, s.error()));
    buffer.push_back('\n');
    if (buffer.size() >= kFlushAt) {
      if (Status s = file->write(buffer); !s) return giveUp(Error::wrap("write " + path, s.error()));
      buffer.clear();
    }
  }
  if (Status s = file->write(buffer); !s) return giveUp(Error::wrap("write " + path, s.error()));
  Status committed = file->commit([inputs](const struct stat& reached) -> Status {
    return inputs ? inputs->checkBeforeChanging(reached) : Status{};
  });
  if (!committed) return fail(Error::wrap("write " + path, committed.error()));
  if (inputs) inputs->forgetChecked();
  return {};
}

}  // namespace ks
