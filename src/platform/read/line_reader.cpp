#include "platform/read/line_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

namespace ks {

namespace {
// Reads go in large blocks; the buffer also holds at least one whole line.
constexpr size_t kBlock = 1 << 20;
constexpr size_t kCapacity = LineReader::kMaxLine + kBlock;  // 2 MiB, a whole number of huge pages
}  // namespace

Result<LineReader> LineReader::open(const std::string& path) {
  Descriptor file(openRetrying(path, O_RDONLY | O_CLOEXEC));
  if (!file) return fail(Error::fromErrno(errno));
  Result<struct stat> opened = statOpened(file.get());
  if (!opened) return fail(opened.error());
  return LineReader(std::move(file), *opened);
}

LineReader::LineReader(Descriptor file, const struct stat& opened) : file_(std::move(file)), opened_(opened) {}

Status LineReader::fill() {
  if (!buf_) {
    // One block on a huge page where possible: a buffer of small pages
    // would cost a page fault for every 4 KiB on first use.
    buf_ = BigBlockPtr(allocateBigBlock(kCapacity), BigBlockDeleter{kCapacity});
    if (!buf_) throw std::bad_alloc();
    cap_ = kCapacity;
  }
  // Move the unfinished line to the front when the block no longer fits.
  if (cap_ - end_ < kBlock && begin_ > 0) {
    std::memmove(buf_.get(), buf_.get() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  size_t room = cap_ - end_;
  if (room > kBlock) room = kBlock;
  ssize_t n;
  do {
    n = ::read(file_.get(), buf_.get() + end_, room);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return fail(Error::fromErrno(errno));
  if (n == 0) eof_ = true;
  end_ += static_cast<size_t>(n);
  bytesRead_ += n;
  return {};
}

Result<std::optional<std::string_view>> LineReader::next() {
  for (;;) {
    const char* base = buf_ ? buf_.get() : nullptr;
    size_t avail = end_ - begin_;
    if (avail > scanned_) {
      const void* lf = std::memchr(base + begin_ + scanned_, '\n', avail - scanned_);
      if (lf) {
        size_t len = static_cast<size_t>(static_cast<const char*>(lf) - (base + begin_));
        if (len >= kMaxLine) return fail(tooLong());
        std::string_view line(base + begin_, len);
        begin_ += len + 1;
        ++lineNo_;
        scanned_ = 0;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        return std::optional<std::string_view>(line);
      }
      scanned_ = avail;
    }
    if (avail >= kMaxLine) return fail(tooLong());
    if (eof_) {
      if (avail == 0) return std::optional<std::string_view>();
      std::string_view line(base + begin_, avail);
      begin_ = end_;
      ++lineNo_;
      scanned_ = 0;
      if (line.back() == '\r') line.remove_suffix(1);
      return std::optional<std::string_view>(line);
    }
    if (Status s = fill(); !s) return fail(s.error());
  }
}

Error LineReader::tooLong() const {
  static_assert(kMaxLine == size_t{1} << 20, "the message states the limit in MiB");
  return Error("line " + std::to_string(lineNo_ + 1) + ": token too long (a line holds at most 1 MiB)");
}

Result<InputSnapshot> LineReader::snapshot(const std::string& path) const {
  return snapshotAfterReading(path, file_.get(), opened_, bytesRead_);
}

Status LineReader::close() {
  if (file_.close() != 0 && errno != EINTR) return fail(Error::fromErrno(errno));
  return {};
}

}  // namespace ks
