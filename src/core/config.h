// The run configuration, filled once from the command line.
#pragma once

#include <cstdint>
#include <string>

namespace ks {

struct Config {
  std::string knowledgeFile;  // raw knowledge file, read second
  std::string archiveFile;    // archive knowledge file, read first; empty when not given
  std::string activeFile;     // output: the entries kept
  std::string auditFile;      // output: what was dropped or flagged, and the summary
  std::string projectRoot;    // root for anchor checks, links resolved; empty when not given
  int64_t timestamp = 0;      // Unix seconds of the run, taken once
};

}  // namespace ks
