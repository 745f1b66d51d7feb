// The loops over extended attributes and the final check of the mode shared
// by every system's carryMetadata, and the privilege bits an overwrite puts
// back; the attribute calls themselves are the system's (file_attributes.h),
// the mode's go through the system-call table (platform/os/system_calls.h).
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "platform/os/system_calls.h"
#include "platform/write/file_attributes.h"
#include "platform/write/file_metadata.h"

namespace ks {

namespace {

// The names of the extended attributes of the file open as `fd`; none where
// the file system has no extended attributes.
Result<std::vector<std::string>> attributeNames(int fd, const char* whose) {
  std::vector<std::string> names;
  std::string list;
  for (;;) {
    ssize_t size = listAttributes(fd, nullptr, 0);
    if (size < 0 && errno == ENOTSUP) return names;
    if (size < 0) return fail(metadataFailure(std::string("list the attributes of ") + whose, errno));
    if (size == 0) return names;
    list.resize(static_cast<size_t>(size));
    ssize_t n = listAttributes(fd, list.data(), list.size());
    if (n >= 0) {
      list.resize(static_cast<size_t>(n));
      break;
    }
    // ERANGE: an attribute was added since the size was asked.
    if (errno != ERANGE) return fail(metadataFailure(std::string("list the attributes of ") + whose, errno));
  }
  for (size_t at = 0; at < list.size();) {
    size_t end = list.find('\0', at);
    if (end == std::string::npos) end = list.size();
    if (end > at) names.emplace_back(list, at, end - at);
    at = end + 1;
  }
  return names;
}

// Reads the value of attribute `name` into `value`; false with errno set.
bool readAttribute(int fd, const std::string& name, std::string& value) {
  for (;;) {
    ssize_t size = getAttribute(fd, name.c_str(), nullptr, 0);
    if (size < 0) return false;
    value.resize(static_cast<size_t>(size));
    if (size == 0) return true;
    ssize_t n = getAttribute(fd, name.c_str(), value.data(), value.size());
    if (n >= 0) {
      value.resize(static_cast<size_t>(n));
      return true;
    }
    if (errno != ERANGE) return false;
  }
}

}  // namespace

Error metadataFailure(const std::string& what, int errnum) { return Error::wrap(what, Error::fromErrno(errnum)); }

std::string modeText(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

Status setMode(int toFd, mode_t mode) {
  if (systemCalls().fchmod(toFd, mode) != 0) return fail(metadataFailure("set mode " + modeText(mode), errno));
  return {};
}

Status checkModeKept(int toFd, mode_t mode) {
  struct stat st;
  if (systemCalls().fstat(toFd, &st) != 0) return fail(metadataFailure("stat the new file", errno));
  if ((st.st_mode & 07777) != mode) return fail(metadataFailure("keep mode " + modeText(mode), EPERM));
  return {};
}

Result<std::vector<Attribute>> readAttributes(int fromFd, int toFd) {
  Result<std::vector<std::string>> names = attributeNames(fromFd, "the old file");
  if (!names) return fail(names.error());
  std::vector<Attribute> attributes;
  for (std::string& name : *names) {
    std::string value;
    if (!readAttribute(fromFd, name, value)) {
      if (!attributeMissing(errno)) return fail(metadataFailure("read attribute " + name, errno));
      // Removed from the old file meanwhile: the new one goes without it too.
      if (removeAttribute(toFd, name.c_str()) != 0 && !attributeMissing(errno)) {
        return fail(metadataFailure("remove attribute " + name, errno));
      }
      continue;
    }
    attributes.push_back({std::move(name), std::move(value)});
  }
  return attributes;
}

Status removeAttributesNotIn(const std::vector<Attribute>& keep, int toFd) {
  Result<std::vector<std::string>> names = attributeNames(toFd, "the new file");
  if (!names) return fail(names.error());
  for (const std::string& name : *names) {
    const bool kept = std::any_of(keep.begin(), keep.end(), [&](const Attribute& a) { return a.name == name; });
    if (!kept && removeAttribute(toFd, name.c_str()) != 0 && !attributeMissing(errno)) {
      return fail(metadataFailure("remove attribute " + name, errno));
    }
  }
  return {};
}

Status setDifferingAttributes(const std::vector<Attribute>& attributes, int toFd) {
  std::string now;
  for (const Attribute& a : attributes) {
    if (readAttribute(toFd, a.name, now) && now == a.value) continue;
    if (setAttribute(toFd, a.name.c_str(), a.value.data(), a.value.size()) != 0) {
      return fail(metadataFailure("set attribute " + a.name, errno));
    }
  }
  return {};
}

// The capability attribute exists on Linux only; elsewhere reading it finds
// nothing (no such attribute, or no attributes at all), and nothing is put back.
PrivilegeBits readPrivilegeBits(int fd, const struct stat& st) noexcept {
  PrivilegeBits bits;
  bits.mode = st.st_mode & 07777;
  const ssize_t n = getAttribute(fd, "security.capability", bits.capability, sizeof bits.capability);
  bits.capabilitySize = n > 0 ? static_cast<unsigned>(n) : 0;
  return bits;
}

void restorePrivilegeBits(int fd, const PrivilegeBits& bits) noexcept {
  const SystemCalls& sc = systemCalls();
  struct stat st;
  if (sc.fstat(fd, &st) != 0) return;
  if ((st.st_mode & 07777) != bits.mode && (bits.mode & (S_ISUID | S_ISGID)) != 0) (void)sc.fchmod(fd, bits.mode);
  if (bits.capabilitySize > 0) {
    char now[sizeof bits.capability];
    if (getAttribute(fd, "security.capability", now, sizeof now) < 0 && attributeMissing(errno)) {
      (void)setAttribute(fd, "security.capability", bits.capability, bits.capabilitySize);
    }
  }
}

}  // namespace ks
