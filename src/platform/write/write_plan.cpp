/*
 * Turns the facts gathered about an output file into one reason, and that reason into the way the
 * file is written and the words that explain it. The functions keep no state and make no system
 * calls, so the same facts give the same answer.
 */
#include "platform/write/write_plan.h"

namespace ks {

// The first check that matches wins, so the order decides the mode: a regular file with a second
// link, in a folder that takes no new file, yields folderTakesNoNewFile and so
// overwriteFromMemory, where secondLink would have chosen overwriteFromCopy.
WriteReason reasonFor(const WriteFacts& f) {
  if (f.throughDescriptorFolder) return WriteReason::processDescriptor;
  if (!f.regularFile) return WriteReason::notRegularFile;
  if (!f.folderFound) return WriteReason::folderUnknown;
  if (!f.folderTakesNewFile) return WriteReason::folderTakesNoNewFile;
  if (f.secondLink) return WriteReason::secondLink;
  if (!f.ownerGiven) return WriteReason::ownerNotGiven;
  if (!f.metadataCarried) return WriteReason::metadataNotCarried;
  if (f.renameRefused) return WriteReason::renameRefused;
  return WriteReason::replaceable;
}

WriteMode modeOf(WriteReason reason) {
  switch (reason) {
    case WriteReason::processDescriptor:
    case WriteReason::notRegularFile:
      return WriteMode::stream;
    case WriteReason::replaceable:
      return WriteMode::replace;
    case WriteReason::secondLink:
    case WriteReason::ownerNotGiven:
    case WriteReason::metadataNotCarried:
    case WriteReason::renameRefused:
      return WriteMode::overwriteFromCopy;
    case WriteReason::folderUnknown:
    case WriteReason::folderTakesNoNewFile:
      return WriteMode::overwriteFromMemory;
  }
  // Reached only by a value that matches no case; with no default label, compilers that check
  // switches over enums can report an enumerator left out.
  return WriteMode::overwriteFromMemory;
}

// The views point at string literals, so they stay valid after the call.
std::string_view describe(WriteReason reason) {
  switch (reason) {
    case WriteReason::processDescriptor: return "the path leads to a process's descriptor";
    case WriteReason::notRegularFile: return "the file is not a regular file";
    case WriteReason::replaceable: return "the file can be replaced";
    case WriteReason::secondLink: return "the file has a second link";
    case WriteReason::ownerNotGiven: return "a new file cannot be given the file's owner";
    case WriteReason::metadataNotCarried: return "a new file cannot be given all the file carries";
    case WriteReason::renameRefused: return "the file cannot be renamed over";
    case WriteReason::folderUnknown: return "the file's folder cannot be opened";
    case WriteReason::folderTakesNoNewFile: return "the file's folder takes no new file";
  }
  return "";
}

std::string describe(WriteReason reason, const WriteFacts& facts) {
  std::string text(describe(reason));
  // The cause is added for this reason alone; when it is empty the text ends without a colon.
  if (reason == WriteReason::metadataNotCarried && !facts.metadataCause.empty()) text += ": " + facts.metadataCause;
  return text;
}

}  // namespace ks
