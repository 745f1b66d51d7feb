// knowledge-sanitize: cleans a project's JSON Lines knowledge store.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "cli/parse_config.h"
#include "cli/run.h"
#include "platform/os/signals.h"

namespace {

int report(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  return 1;
}

// Standard output carries only what a request asked for (the version), so a
// failure to deliver it (a closed pipe, a full disk) is the run's failure.
int answer(const std::string& text, int status) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    return report("write standard output: " + std::string(std::strerror(errno)) + "\n");
  }
  return status;
}

int sanitizeMain(int argc, char** argv) {
  if (ks::Status s = ks::installStopHandlers(); !s) return report(s.error().message() + "\n");
  std::vector<std::string> args(argv, argv + argc);
  auto cfg = ks::parseConfig(args);
  if (!cfg) {
    if (cfg.error().toStdout) return answer(cfg.error().text, cfg.error().status);
    report(cfg.error().text);
    return cfg.error().status;
  }
  if (ks::Status s = ks::run(std::move(*cfg)); !s) {
    report(s.error().message() + "\n");
    // A stop signal held until the error was out ends the run now.
    ks::releaseStopSignals();
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return sanitizeMain(argc, argv);
  } catch (const std::bad_alloc&) {
    return report("out of memory\n");
  }
}
