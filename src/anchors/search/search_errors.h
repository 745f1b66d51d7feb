// What rg reported on its standard error during a combined search, read as
// it comes: whether it reported anything, and whether it reported an error
// that every search of the tree meets, whatever it looks for.
//
// rg names the path and the system's error, "PATH: Permission denied (os
// error 13)" (from ripgrep 14 on with "rg: " in front). A file it cannot open
// or a folder it cannot list stops every search of the tree alike: each one
// walks the same files. An error while reading a file (a failing disk, a
// network or FUSE file system) is met only by a search that reads that far,
// and a search that stops at an earlier match in the file never meets it.
// What a read can fail with is left out of the lasting errors; so is a path
// that vanished (ENOENT), which a later search may not meet.
//
//   SearchErrors e;
//   e.take("rg: src/locked: Permission denied (os error 13)\n");
//   e.lasting();  // true
//   e.take("big.bin: Input/output error (os error 5)\n");  // reported, not lasting
#pragma once

#include <string>
#include <string_view>

namespace ks {

class SearchErrors {
 public:
  // The next block of rg's standard error, cut anywhere.
  void take(std::string_view block);
  // The stream ended (a last line without a line feed counts as a line).
  void finish();

  // Whether rg printed anything on its standard error.
  bool reported() const { return reported_; }
  // Whether a line names an error on opening a file or listing a folder.
  bool lasting() const { return lasting_; }

 private:
  void endLine();

  std::string tail_;  // the last bytes of the current line: enough for its error number
  bool reported_ = false;
  bool lasting_ = false;
};

}  // namespace ks
