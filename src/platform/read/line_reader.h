// Streaming a file line by line through one bounded buffer.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/memory/big_block.h"
#include "platform/os/descriptor.h"
#include "platform/read/input_snapshot.h"

namespace ks {

// Reads lines ended by LF; one CR before the LF (or at the end of a last line
// without LF) is removed. A line of kMaxLine bytes or more (counted with its
// CR, without the LF) is a read failure naming the line's number in the file:
// "line 51: token too long (a line holds at most 1 MiB)".
class LineReader {
 public:
  static constexpr size_t kMaxLine = 1048576;

  // Opens `path` for reading; the error is the open failure's text.
  static Result<LineReader> open(const std::string& path);

  LineReader(LineReader&&) noexcept = default;
  LineReader& operator=(LineReader&&) noexcept = default;

  // The next line, valid until the following call; nothing at the end of the
  // file. Fails on a read error or an over-long line.
  Result<std::optional<std::string_view>> next();

  // The file's snapshot once next() has reached the end: what was read, and
  // whether the file changed between the open and the end, for a later check
  // that nobody changed the file since it was opened. The error is the stat
  // failure's text.
  Result<InputSnapshot> snapshot(const std::string& path) const;

  // Closes the file; the error is the close failure's text.
  Status close();

 private:
  LineReader(Descriptor file, const struct stat& opened);
  Status fill();
  Error tooLong() const;  // the failure for the line after the lineNo_ returned

  Descriptor file_;
  BigBlockPtr buf_;
  size_t cap_ = 0;
  size_t begin_ = 0;  // start of unconsumed data
  size_t end_ = 0;    // end of data read so far
  size_t scanned_ = 0;  // bytes after begin_ already searched for LF
  bool eof_ = false;
  int64_t lineNo_ = 0;  // lines returned so far
  off_t bytesRead_ = 0;  // from the start of the file
  struct stat opened_ {};  // the file's status right after the open
};

}  // namespace ks
