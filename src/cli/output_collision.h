// Refusing an audit file that would overwrite another file of the run.
#pragma once

#include "base/error.h"
#include "core/config.h"

namespace ks {

// Fails when the audit file names the same file as the active file, the
// knowledge file or the archive file, checked in that order: the audit trail,
// written last, would replace the entries just written or the store itself.
// The error is "audit-file and active-file name the same file: PATH" (resp.
// knowledge-file, archive-file), PATH the audit file as typed.
//
// Two existing paths are the same file when stat (links followed) gives one
// device and inode and that is a regular file; two missing paths when an open
// would create the same file (platform/file_identity.h); an existing and a
// missing path never are. Devices, pipes and terminals are not, nor are two
// paths that both lead to the caller's descriptors (/dev/stdout, /dev/fd/N):
// both outputs then go through the descriptor, one after the other. The
// active file may be the knowledge file (the store rewritten in place) or the
// archive file; neither pair is checked.
Status checkOutputCollisions(const Config& cfg);

}  // namespace ks
