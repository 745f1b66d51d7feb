// knowledge-sanitize: cleans a project's JSON Lines knowledge store.
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "cli/parse_config.h"
#include "cli/run.h"
#include "platform/signals.h"

namespace {

int report(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  return 1;
}

int sanitizeMain(int argc, char** argv) {
  if (ks::Status s = ks::installStopHandlers(); !s) return report(s.error().message() + "\n");
  std::vector<std::string> args(argv, argv + argc);
  auto cfg = ks::parseConfig(args);
  if (!cfg) {
    report(cfg.error().text);
    return cfg.error().status;
  }
  if (ks::Status s = ks::run(std::move(*cfg)); !s) return report(s.error().message() + "\n");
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
