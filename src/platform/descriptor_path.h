// Telling whether an output path reaches one of the tool's own descriptors.
#pragma once

#include <string>

namespace ks {

// The descriptor number N when `path`, with its symbolic links followed,
// names entry N of the folder of the tool's own descriptors (/proc/self/fd,
// /proc/thread-self/fd or /dev/fd, whatever the spelling that leads there);
// -1 for any other path. The folders are recognised by their identity, not by
// the spelling of the path.
//
// Example: "//dev/stdout", "/dev/./stdout", "/proc/self/fd/1" and a link
// "out.jsonl" -> "/dev/stdout" all give 1; "/dev/fd/07" gives 7;
// "/tmp/out.jsonl" gives -1.
int descriptorNamedBy(const std::string& path);

}  // namespace ks
