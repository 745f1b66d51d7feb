// How an output file is written, decided from the facts about what its open
// reached. The facts are gathered by OutputFile (platform/write/output_file.h):
// most at the open, the last ones (whether what the file carries could be
// given to the new file, whether the rename was refused) at the commit, where
// the plan is made again. plan() itself only decides; it touches nothing.
//
// The rules, with the reasons, are DESIGN.md's "How output files reach the
// disk"; reasonFor() and modeOf() are that table as code.
#pragma once

#include <string>
#include <string_view>

namespace ks {

enum class WriteMode {
  stream,               // through the descriptor, as the bytes come
  replace,              // a temporary file beside it, renamed over it
  overwriteFromCopy,    // the finished temporary file copied over it
  overwriteFromMemory,  // the bytes kept in memory, written over it
};

enum class WriteReason {
  processDescriptor,     // the path leads into a process's descriptor folder
  notRegularFile,        // a device, pipe, terminal or socket
  replaceable,           // one link, its folder takes a new file that can be made its equal
  secondLink,            // a replacement would split the file from its other names
  ownerNotGiven,         // a new file cannot be given the file's owner and group
  metadataNotCarried,    // a new file cannot be given all the file carries
  renameRefused,         // EBUSY (a mount point), EXDEV, EPERM
  folderUnknown,         // the file's folder cannot be found or opened
  folderTakesNoNewFile,  // the folder refuses a new file: unwritable, read-only, append-only, immutable
};

struct WriteFacts {
  bool throughDescriptorFolder = false;
  bool regularFile = true;
  bool secondLink = false;
  bool folderFound = true;
  bool folderTakesNewFile = true;
  bool ownerGiven = true;
  bool metadataCarried = true;
  // Why not, when metadataCarried is false: carryMetadata's error ("set
  // attribute system.posix_acl_access: Operation not supported").
  std::string metadataCause;
  bool renameRefused = false;
};

struct WritePlan {
  WriteMode mode;
  WriteReason reason;
};

// The first fact, in the order of the table, that decides.
WriteReason reasonFor(const WriteFacts& facts);
// The mode each reason leads to.
WriteMode modeOf(WriteReason reason);
inline WritePlan plan(const WriteFacts& facts) {
  const WriteReason reason = reasonFor(facts);
  return {modeOf(reason), reason};
}

// The reason in words, for an error that it explains ("the file has a second
// link").
std::string_view describe(WriteReason reason);
// The same, followed by the cause the facts keep for it: "a new file cannot
// be given all the file carries: set mode 2644: Operation not permitted".
std::string describe(WriteReason reason, const WriteFacts& facts);

}  // namespace ks
