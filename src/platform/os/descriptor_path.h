// Telling whether an output path reaches a file through a process's
// descriptor folder.
#pragma once

#include <string>

namespace ks {

enum class DescriptorOwner {
  none,          // the path does not go through a descriptor folder
  tool,          // the tool's own: /proc/self/fd, /proc/thread-self/fd, /dev/fd
  otherProcess,  // another process's (or thread's): /proc/PID/fd, /proc/PID/task/TID/fd
};

struct NamedDescriptor {
  DescriptorOwner owner = DescriptorOwner::none;
  int number = -1;  // N of the entry "N" in that folder; -1 when not a number
};

// What `path` names when its symbolic links are followed one by one: entry N
// of a descriptor folder, or none. The tool's own folders are recognised by
// their identity (device and inode), whatever the spelling that leads there;
// another process's by the system's own path of the folder (the process
// file system's "PID/fd" or "PID/task/TID/fd").
//
// Example: "//dev/stdout", "/dev/./stdout", "/proc/self/fd/1" and a link
// "out.jsonl" -> "/dev/stdout" all give {tool, 1}; "/proc/4242/fd/1" (the
// caller's shell) gives {otherProcess, 1}; "/tmp/out.jsonl" gives {none, -1}.
NamedDescriptor descriptorNamedBy(const std::string& path);

}  // namespace ks
