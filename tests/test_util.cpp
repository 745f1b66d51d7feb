/*
 * Gives tests scratch directories, temporary changes to process-wide state, and the command line
 * that starts the tool. The scoped objects save the old environment value or working directory in
 * the constructor and put it back in the destructor, so overlapping ones must end in reverse
 * order. The launch helpers read the environment anew at each call, so a ScopedEnv in force
 * changes their answer.
 */
#include "test_util.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace ks::testing {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/ks-test-XXXXXX";
  // mkdtemp writes the final name over the X's in tmpl, so path_ can be set only afterwards.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  // With the error_code overload a failed removal does not throw out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
  // Copied before set(), because setenv may invalidate the pointer from getenv. A variable that
  // was unset leaves old_ without a value, which the destructor turns into unsetenv.
  if (const char* old = std::getenv(name)) old_ = old;
  set(value);
}

ScopedEnv::~ScopedEnv() { set(old_ ? old_->c_str() : nullptr); }

void ScopedEnv::set(const char* value) {
  if (value) {
    setenv(name_, value, 1);
  } else {
    unsetenv(name_);
  }
}

ScopedChdir::ScopedChdir(const std::string& dir) {
  char buf[4096];
  if (getcwd(buf, sizeof buf)) old_ = buf;
  if (chdir(dir.c_str()) != 0) throw std::runtime_error("chdir " + dir);
}

ScopedChdir::~ScopedChdir() {
  if (chdir(old_.c_str()) != 0) std::abort();
}

const char* toolBinary() {
  const char* chosen = std::getenv("KS_TEST_BINARY");
  return chosen && *chosen ? chosen : KS_BINARY;
}

std::string programPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    std::string candidate = dir + "/" + program;
    // Relative and empty entries are skipped, since their meaning would change with the working
    // directory.
    if (!dir.empty() && dir[0] == '/' && access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

namespace {

// The words of KS_TEST_LAUNCHER, the first one made an absolute path when it
// names a program on PATH.
std::vector<std::string> launcherWords() {
  std::vector<std::string> words;
  const char* launcher = std::getenv("KS_TEST_LAUNCHER");
  if (!launcher) return words;
  std::istringstream in(launcher);
  for (std::string w; in >> w;) words.push_back(w);
  if (words.empty() || words[0].find('/') != std::string::npos) return words;
  if (std::string found = programPath(words[0]); !found.empty()) words[0] = found;
  return words;
}

}  // namespace

bool underLauncher() { return !launcherWords().empty(); }

ToolCommand toolCommand(const std::vector<std::string>& args, const std::string& argv0) {
  const std::string binary = toolBinary();
  const std::string name = argv0.empty() ? binary : argv0;
  ToolCommand cmd;
  cmd.argv = launcherWords();
  if (cmd.argv.empty()) {
    cmd.program = binary;
    cmd.argv.push_back(name);
  } else {
    cmd.program = cmd.argv[0];
    // With launcher "/bin/q -L /r", argv0 "t" and args {"x"}, argv becomes /bin/q -L /r -0 t
    // BINARY x.
    if (name != binary) {
      cmd.argv.push_back("-0");
      cmd.argv.push_back(name);
    }
    cmd.argv.push_back(binary);
  }
  cmd.argv.insert(cmd.argv.end(), args.begin(), args.end());
  return cmd;
}

std::string readFile(const std::string& path) {
  // A file that cannot be opened reads as empty text, without an error.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void writeFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

}  // namespace ks::testing
