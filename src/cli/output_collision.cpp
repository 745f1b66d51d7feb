#include "cli/output_collision.h"

#include <optional>
#include <string>

#include "platform/descriptor_path.h"
#include "platform/file_identity.h"

namespace ks {

namespace {

// Whether writing the audit file at `audit` would write over the file that
// `other` names.
bool overwrites(const std::string& audit, const std::string& other) {
  const std::optional<FileIdentity> a = identityOf(audit);
  const std::optional<FileIdentity> b = identityOf(other);
  if (a && b) {
    if (!a->regular || !sameFile(*a, *b)) return false;
    return descriptorNamedBy(audit).owner == DescriptorOwner::none ||
           descriptorNamedBy(other).owner == DescriptorOwner::none;
  }
  if (a || b) return false;
  return creationPath(audit) == creationPath(other);
}

}  // namespace

Status checkOutputCollisions(const Config& cfg) {
  const struct {
    const char* option;
    const std::string& path;
  } others[] = {
      {"active-file", cfg.activeFile},
      {"knowledge-file", cfg.knowledgeFile},
      {"archive-file", cfg.archiveFile},
  };
  for (const auto& other : others) {
    if (other.path.empty()) continue;
    if (overwrites(cfg.auditFile, other.path)) {
      return fail(Error("audit-file and " + std::string(other.option) + " name the same file: " + cfg.auditFile));
    }
  }
  return {};
}

}  // namespace ks
