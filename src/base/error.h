// Error values: a message plus the wrapped cause, returned up the call chain.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace ks {

// An error's text is complete on its own ("open a.jsonl: No such file or
// directory"); the cause it wraps stays reachable for callers that inspect it.
class Error {
 public:
  explicit Error(std::string message) : message_(std::move(message)) {}

  const std::string& message() const { return message_; }
  const Error* cause() const { return cause_.get(); }

  // "<prefix>: <cause>" with `cause` kept attached, as in "open %s: %w".
  static Error wrap(std::string_view prefix, Error cause);
  // "<prefix>: <cause><suffix>", for messages that add text after the cause;
  // with an empty prefix just "<cause><suffix>".
  static Error wrap(std::string_view prefix, Error cause, std::string_view suffix);
  // An error whose text is the operating system's description of `errnum`.
  static Error fromErrno(int errnum);

 private:
  std::string message_;
  std::shared_ptr<const Error> cause_;
};

// A function that has nothing to return on success.
using Status = std::expected<void, Error>;

template <typename T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(Error e) { return std::unexpected<Error>(std::move(e)); }

}  // namespace ks
