/*
 * Builds wrapped errors by copying the cause's text into the new message and then moving the cause
 * itself behind a shared pointer.
 */
#include "base/error.h"

#include <cstring>

namespace ks {

Error Error::wrap(std::string_view prefix, Error cause) { return wrap(prefix, std::move(cause), ""); }

Error Error::wrap(std::string_view prefix, Error cause, std::string_view suffix) {
  std::string text;
  text.reserve(prefix.size() + 2 + cause.message().size() + suffix.size());
  if (!prefix.empty()) text.append(prefix).append(": ");
  text.append(cause.message()).append(suffix);
  Error e(std::move(text));
  // Moved last, because the text above is read from it.
  e.cause_ = std::make_shared<const Error>(std::move(cause));
  return e;
}

Error Error::fromErrno(int errnum) { return Error(std::strerror(errnum)); }

}  // namespace ks
