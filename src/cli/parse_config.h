// From the process arguments to the run configuration.
#pragma once

#include <expected>
#include <span>
#include <string>

#include "core/config.h"

namespace ks {

// What main does instead of a run: print `text` and exit with `status` (0
// after a help or version request, 2 for a malformed command line, 1 when a
// required option is missing). The text goes to standard error, except the
// version, which a request asks for as output and goes to standard output.
struct EarlyExit {
  int status;
  std::string text;
  bool toStdout = false;
};

// Parses `args` (args[0] is the program name as invoked), checks the three
// required options, takes the run time stamp and resolves the project root's
// symbolic links (keeping the root as typed when that fails).
std::expected<Config, EarlyExit> parseConfig(std::span<const std::string> args);

}  // namespace ks
