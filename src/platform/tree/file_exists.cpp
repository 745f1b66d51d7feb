/*
 * Answers with one stat, so a dangling symbolic link counts as absent.
 */
#include "platform/tree/file_exists.h"

#include <sys/stat.h>

namespace ks {

bool fileExists(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  return !S_ISDIR(st.st_mode);
}

}  // namespace ks
