#include "cli/output_collision.h"

#include <optional>
#include <string>

#include "platform/os/descriptor_path.h"
#include "platform/os/file_identity.h"
#include "platform/os/folder.h"
#include "text/unicode.h"

namespace ks {

namespace {

// Whether opening `a` and `b` for writing, while neither names a file, would
// create one file: the same existing folder (by identity, however the paths
// reach it) and the same name there, or names that differ only in letter
// case where that folder's file system ignores case. Where a folder is
// missing both opens fail; the texts are compared.
bool sameCreation(const std::string& a, const std::string& b) {
  const std::optional<CreationPlace> pa = creationPlaceOf(a);
  const std::optional<CreationPlace> pb = creationPlaceOf(b);
  if (!pa || !pb) return creationPath(a) == creationPath(b);
  if (!sameFile(pa->folder, pb->folder)) return false;
  if (pa->name == pb->name) return true;
  return lowerText(pa->name) == lowerText(pb->name) && folderIgnoresCase(pa->folderPath);
}

// Whether writing the output at `out` would write over the file that `other`
// names. A file of the run's input (`otherIsInput`) that the output reaches
// through a descriptor is written over as a stream from the descriptor's
// offset, so it counts; two outputs that both go through the caller's
// descriptors are written one after the other and do not.
bool overwrites(const std::string& out, const std::string& other, bool otherIsInput) {
  const std::optional<FileIdentity> a = identityOf(out);
  const std::optional<FileIdentity> b = identityOf(other);
  if (a && b) {
    if (!a->regular || !sameFile(*a, *b)) return false;
    return otherIsInput || descriptorNamedBy(out).owner == DescriptorOwner::none ||
           descriptorNamedBy(other).owner == DescriptorOwner::none;
  }
  if (a || b) return false;
  return sameCreation(out, other);
}

Status collision(const char* output, const char* option, const std::string& path) {
  return fail(Error(std::string(output) + " and " + option + " name the same file: " + path));
}

}  // namespace

Status checkOutputCollisions(const Config& cfg) {
  const struct {
    const char* option;
    const std::string& path;
    bool input;
  } others[] = {
      {"active-file", cfg.activeFile, false},
      {"knowledge-file", cfg.knowledgeFile, true},
      {"archive-file", cfg.archiveFile, true},
  };
  for (const auto& other : others) {
    if (other.path.empty()) continue;
    if (overwrites(cfg.auditFile, other.path, other.input)) return collision("audit-file", other.option, cfg.auditFile);
  }
  // The active file may be the knowledge or the archive file (the store
  // rewritten in place, which replaces or overwrites it whole), but not
  // through a descriptor: a stream from the descriptor's offset over the
  // store would leave the old tail behind a cut line.
  if (descriptorNamedBy(cfg.activeFile).owner != DescriptorOwner::none) {
    for (const auto& other : others) {
      if (!other.input || other.path.empty()) continue;
      if (overwrites(cfg.activeFile, other.path, true)) return collision("active-file", other.option, cfg.activeFile);
    }
  }
  return {};
}

}  // namespace ks
