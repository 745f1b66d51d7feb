#include "cli/parse_config.h"

#include <time.h>

#include "cli/options.h"
#include "platform/os/resolve_links.h"

namespace ks {

std::expected<Config, EarlyExit> parseConfig(std::span<const std::string> args) {
  Config cfg;
  OptionSet options;
  options.add("knowledge-file", "Path to knowledge.jsonl", &cfg.knowledgeFile);
  options.add("archive-file", "Path to knowledge.archive.jsonl", &cfg.archiveFile);
  options.add("active-file", "Path to output knowledge.active.jsonl", &cfg.activeFile);
  options.add("audit-file", "Path to output knowledge.audit.jsonl", &cfg.auditFile);
  options.add("project-root", "Project root used for anchor validation", &cfg.projectRoot);

  std::string programName = args.empty() ? "knowledge-sanitize" : args[0];
  std::string message;
  switch (options.parse(args.empty() ? args : args.subspan(1), message)) {
    case OptionSet::Outcome::help:
      return std::unexpected(EarlyExit{0, options.usage(programName), false});
    case OptionSet::Outcome::version:
      return std::unexpected(EarlyExit{0, "knowledge-sanitize " KS_VERSION "\n", true});
    case OptionSet::Outcome::error:
      return std::unexpected(EarlyExit{2, message + "\n" + options.usage(programName), false});
    case OptionSet::Outcome::parsed:
      break;
  }
  if (cfg.knowledgeFile.empty() || cfg.activeFile.empty() || cfg.auditFile.empty()) {
    return std::unexpected(EarlyExit{1, "knowledge-file, active-file, and audit-file are required\n", false});
  }
  // The wall clock itself: std::time may answer from a clock that is only
  // updated once per timer tick, and then stamps a run started just after a
  // second began with the second before.
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  cfg.timestamp = static_cast<int64_t>(now.tv_sec);
  if (!cfg.projectRoot.empty()) {
    // A root that cannot be resolved is used as typed; the anchor checks then
    // simply find nothing under it.
    if (Result<std::string> real = resolveLinks(cfg.projectRoot)) cfg.projectRoot = std::move(*real);
  }
  return cfg;
}

}  // namespace ks
