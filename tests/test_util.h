// Helpers shared by the tests: temporary directories and whole-file I/O.
#pragma once

#include <optional>
#include <string>

namespace ks::testing {

// True in builds under AddressSanitizer, where the tool runs several times
// slower: the heaviest end-to-end tests then use smaller inputs.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kUnderSanitizers = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kUnderSanitizers = true;
#else
inline constexpr bool kUnderSanitizers = false;
#endif
#else
inline constexpr bool kUnderSanitizers = false;
#endif

// A fresh directory under $TMPDIR (or /tmp), removed with its contents when
// the object dies.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + name
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Sets (or, with nullptr, unsets) an environment variable for one test and
// puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value);
  ~ScopedEnv();
  // Sets the variable anew (nullptr unsets it); the old value still returns.
  void set(const char* value);
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// Changes the working directory for one test and changes back.
class ScopedChdir {
 public:
  explicit ScopedChdir(const std::string& dir);
  ~ScopedChdir();
  ScopedChdir(const ScopedChdir&) = delete;
  ScopedChdir& operator=(const ScopedChdir&) = delete;

 private:
  std::string old_;
};

// The tool binary that the end-to-end tests start: the one named by the
// environment variable KS_TEST_BINARY when that is set and not empty (a build
// of the tool by another compiler or with other options), else the one built
// with the tests.
const char* toolBinary();

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& content);

}  // namespace ks::testing
