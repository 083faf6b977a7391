// Counts the calls of this process that open, read or stat a file below
// one folder: qxbench defines the C library's open, read and stat
// functions itself and passes each call on to the library's own. Calls the
// C library makes inside itself (fopen, std::ifstream) are not seen.
// A file in the register folder of the data folder counts apart from the
// others (the tables, their index and memo files, the lock files), and so
// do the folders above the data folder (a look at a path's parts). A
// descriptor is known by the path it was opened with while the folder was
// watched.
#pragma once

#include <cstdint>
#include <string>

namespace qx::bench {

struct FileCalls {
  std::uint64_t opens = 0;
  std::uint64_t reads = 0;
  std::uint64_t stats = 0;
  std::uint64_t all() const { return opens + reads + stats; }
};

struct FileCounts {
  FileCalls tables;    // files of the data folder outside the register folder
  FileCalls register_;  // the register folder and its files
  FileCalls above;      // the folders above the data folder
};

// Watches the files below `dataFolder` (an empty folder stops); counts
// nothing until startCounting.
void watchFilesBelow(const std::string& dataFolder);
// Counts from zero from now on.
void startCounting();
FileCounts fileCounts();

// "12 opens, 340 reads, 56 stats"
std::string describe(const FileCalls& c);

}  // namespace qx::bench
