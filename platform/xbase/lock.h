// Byte-range locks that behave like Windows share modes.
//
// Open-file-description locks (F_OFD_SETLK): two opens of one file conflict
// even inside one process, and closing another descriptor of the same file
// does not drop them. All lock bytes lie far beyond any table's end of
// file, so they never cover data. The offsets only need to agree between
// copies of this program:
//
//   on the .dbf   kOpenByte    read lock = shared open, write lock = exclusive open
//                 kHeaderByte  write lock while appending (re-read count, write, update count);
//                              also held by a file lock (FLOCK), which thus keeps out other appends
//   on the .fpt   kHeaderByte  write lock while allocating blocks at the end of the memo file
//   on the .cdx   kIndexByte   write lock while an index file is changed (used by the index layer)
//   on Projekte.dbf kRunByte   held by the project-day logic: write lock for a run of the
//                              assignment or recount, read lock for a single edit
#pragma once

#include <sys/types.h>

namespace qx::xbase::lockbytes {

inline constexpr off_t kOpenByte = 0x7FFFFF00;
inline constexpr off_t kHeaderByte = 0x7FFFFF01;
inline constexpr off_t kIndexByte = 0x7FFFFF02;
inline constexpr off_t kRunByte = 0x7FFFFF10;

enum class Mode { Read, Write };

// One attempt; false when another open file description holds a conflicting lock.
[[nodiscard]] bool tryLock(int fd, off_t offset, Mode mode);
// Retries for up to two seconds (tests change the bound); false when still refused.
[[nodiscard]] bool lockWithRetry(int fd, off_t offset, Mode mode);
void unlock(int fd, off_t offset);

}  // namespace qx::xbase::lockbytes
