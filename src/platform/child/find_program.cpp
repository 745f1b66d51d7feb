// The PATH search for a program to launch.
#include <sys/stat.h>
#include <unistd.h>

#include <string_view>

#include "platform/child/process.h"
#include "platform/os/path_clean.h"

namespace ks {

namespace {

// `dir` and `name` joined with one "/" and cleaned lexically; an empty `dir`
// is the current directory: "/usr/bin/../bin/" gives "/usr/bin/rg", "." and
// "" give "rg", which is relative and so refused by the caller.
std::string joinCandidate(std::string_view dir, std::string_view name) {
  std::string joined(dir.empty() ? std::string_view(".") : dir);
  joined.push_back('/');
  joined.append(name);
  return cleanPath(joined);
}

// A candidate qualifies when it exists (links followed), is not a directory
// and the tool's user may execute it.
bool isRunnable(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return false;
  if (S_ISDIR(st.st_mode)) return false;
  return access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::optional<std::string> findProgram(const std::string& name, const char* pathEnv) {
  if (pathEnv == nullptr || *pathEnv == '\0') return std::nullopt;
  std::string_view rest(pathEnv);
  for (;;) {
    size_t colon = rest.find(':');
    std::string candidate = joinCandidate(rest.substr(0, colon), name);
    if (isRunnable(candidate)) {
      // A program reached through a relative PATH element depends on the
      // working directory; it is refused rather than passed over, so a later
      // element cannot stand in for it.
      if (candidate.front() != '/') return std::nullopt;
      return candidate;
    }
    if (colon == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(colon + 1);
  }
}

}  // namespace ks
