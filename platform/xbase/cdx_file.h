// The page store under one .cdx file.
//
// Contract:
// - Pages are 512 bytes at offsets that are multiples of 512. Offsets 0 and
//   512 hold the tag directory header; every other page pointer must lie in
//   [1024, file size) and be aligned, else readPage gives Corrupt.
// - A change counter (u32 at offset 8 of the directory header) is bumped by
//   every write session. beginRead/beginWrite re-read it and drop the page
//   cache when another handle has changed the file, so nothing stale is
//   used across operations.
// - Every read session holds a shared lock and every write session an
//   exclusive lock on the index byte of lock.h (open file description
//   locks, so two handles of one process exclude each other, too). The
//   wait is bounded; a timeout gives Locked.
// - Freed pages go to a free list (u32 at offset 4 of the directory header,
//   each free page's first u32 is the next one, kCdxNone ends it).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/win/files.h"
#include "platform/xbase/cdx_page.h"
#include "platform/xbase/status.h"
#include "platform/xbase/writegate.h"

namespace qx::xbase {

class CdxFile {
 public:
  CdxFile() = default;
  ~CdxFile();
  CdxFile(const CdxFile&) = delete;
  CdxFile& operator=(const CdxFile&) = delete;

  // Opens an existing file. The directory header is checked by the index.
  CdxStatus open(const std::string& path, bool readOnly);
  // Creates (or truncates) a file holding only the given first pages. A
  // file made where none was is shared as `kin` (its table) where the
  // folder is shared (win::share). A write in the folder: refused (Locked,
  // Fenced) where its gate or fence refuse; a file truncated gets a new
  // replace mark (writegate.h).
  CdxStatus create(const std::string& path, const std::optional<win::Sharing>& kin = std::nullopt);
  void close();
  bool isOpen() const { return fd_ >= 0; }
  bool readOnly() const { return readOnly_; }
  const std::string& path() const { return path_; }
  // Whether the path still names the file held: after the gate epoch
  // moved, whether it carries the mark it had at open (writegate.h,
  // NamedFile); Code::Replaced when not. Every write asks it, too.
  [[nodiscard]] Status stillNamed() { return fd_ < 0 ? Status() : named_.still(path_); }

  // Sessions: every page access happens between begin* and end.
  CdxStatus beginRead();
  CdxStatus beginWrite();
  // Ends the session; a write session bumps the change counter.
  CdxStatus end();
  bool inSession() const { return session_ != Session::None; }
  // Holds the lock across sessions (counted; a write hold upgrades a read
  // hold): the change counter is checked once when the hold starts, and
  // the sessions inside it neither lock nor re-check. A hold with writes
  // bumps the change counter once.
  CdxStatus hold(bool write);
  void release();
  bool held() const { return holdDepth_ > 0; }
  // True when the last begin* found the file changed by another handle.
  bool changedOutside() const { return changedOutside_; }
  // Grows whenever a check finds the file changed by another handle (or
  // cannot tell): while it stays the same, nobody else wrote.
  std::uint64_t outsideChanges() const { return outsideChanges_; }
  // Grows whenever pages may differ from what was read before: a write, a
  // change by another handle, open or close. Decoded pages kept by callers
  // are good while it stays the same.
  std::uint64_t generation() const { return generation_; }

  CdxStatus readPage(std::uint32_t offset, CdxPage& page);
  // The page in the page cache, read into it when missing; the pointer
  // holds until the next write, re-check or close.
  CdxStatus pageRef(std::uint32_t offset, const CdxPage*& page);
  CdxStatus headerRef(std::uint32_t offset, const CdxPage*& page);
  CdxStatus writePage(std::uint32_t offset, const CdxPage& page);
  // Reads a header page (0 or any tag header) without the 1024 minimum.
  CdxStatus readHeaderPage(std::uint32_t offset, CdxPage& page);
  CdxStatus writeHeaderPage(std::uint32_t offset, const CdxPage& page);

  // Page allocation: from the free list, else at the end of the file.
  CdxStatus allocPage(std::uint32_t& offset);
  // Two fresh pages at the end of the file (tag headers keep creation order).
  CdxStatus allocHeaderAtEnd(std::uint32_t& offset);
  CdxStatus freePage(std::uint32_t offset);

  std::uint64_t fileSize() const { return size_; }
  std::uint32_t pageLimit() const { return static_cast<std::uint32_t>(size_ / kCdxPageSize); }

  // Pages written through this handle since it was opened.
  std::uint64_t pagesWritten() const { return pagesWritten_; }
  // errno of the last failed read or write.
  int lastError() const { return lastError_; }

  // A unit of work inside a write hold: the first write of every page keeps
  // the page as it was, so rollbackUnit() can put back every page and the
  // file size; commitUnit() drops those copies.
  void beginUnit();
  void commitUnit();
  CdxStatus rollbackUnit();
  bool inUnit() const { return unit_; }

  // Deferred writes (inside a write hold): written pages stay in memory
  // and go to the file once each, in offset order and runs of neighbouring
  // pages, at flush() or when the hold ends. A failed flush is remembered
  // (flushFailed) until the next flush succeeds.
  void deferWrites() { if (holdWrite_) defer_ = true; }
  CdxStatus flush();
  bool flushFailed() const { return flushFailed_; }
  // Forgets the deferred pages unwritten (the page cache with them).
  void dropWrites();
  // Deferred writes for the pages of one tree build when none are
  // deferred yet: endBuildWrites() writes them (before the root moves) and
  // writes go through at once again.
  void beginBuildWrites() {
    if (holdWrite_ && !defer_) defer_ = buildDefer_ = true;
    runStart_ = runEnd_ = 0;
    run_.clear();
  }
  // Pages of a tree build between those two calls: from the free list
  // while it has any, then one after another at the end of the file, kept
  // in memory and written by endBuildWrites in large writes. Such a page
  // cannot be read before. Without build writes these are allocPage and
  // writePage.
  CdxStatus allocBuildPage(std::uint32_t& offset);
  CdxStatus writeBuildPage(std::uint32_t offset, const CdxPage& page);
  // Pages written by the build leave the page cache (a large build would
  // otherwise keep the whole new tree in memory); they are read back from
  // the file when needed.
  CdxStatus endBuildWrites();

  // The write-pending mark (byte 16 of the directory header, reserved in
  // the format): set while table and index are changed together, so that a
  // process ended in between leaves it behind. Needs a write hold.
  CdxStatus setPending(bool on);
  // Reads the mark; inside a session or hold.
  CdxStatus pending(bool& on);
  // The mark as the last hold or session found it when it took the lock
  // (read with the change counter, no extra read): set then, it was left
  // by a writer that ended before it could take it away.
  bool markAtLock() const { return markAtSync_; }

  // A read without the lock (see the comment at peek() in cdx_file.cpp):
  // peek() starts it when the page cache was synced before; every page
  // must then come from the cache, a missing one gives Locked and marks
  // the peek missed. unpeek() ends it and tells whether what was read
  // stands: nothing missed, the change counter still the one the cache
  // holds, and no write-pending mark.
  bool peek();
  bool unpeek();
  bool peeking() const { return peek_; }
  // Peeks are only made on local file systems (decided at open).
  bool peekable() const { return peekable_; }

  // Repair after an interrupted write: the free list is emptied and pages
  // are neither taken from nor given back to it (pages a half-written list
  // names are never followed; what is left over only costs room).
  void setRepair(bool on) { repair_ = on; }

  // Lock wait limit in milliseconds (tests shorten it; 0 tries once).
  void setLockTimeout(int ms) { lockTimeoutMs_ = ms; }
  int lockTimeout() const { return lockTimeoutMs_; }

 private:
  enum class Session { None, Read, Write };
  CdxStatus lock(short type);
  void unlock();
  CdxStatus rawRead(std::uint32_t offset, CdxPage& page);
  CdxStatus rawRef(std::uint32_t offset, const CdxPage*& page);
  CdxStatus rawWrite(std::uint32_t offset, const CdxPage& page);
  // Every write to the file: asks the folder's fence first (writegate.h).
  CdxStatus put(const void* bytes, std::size_t n, std::uint64_t at);
  CdxStatus syncCounter();
  // Turns a read hold into a write hold (see writegate.h on the epoch).
  CdxStatus upgradeHold();

  int fd_ = -1;
  bool readOnly_ = false;
  std::string path_;
  NamedFile named_;  // the mark the file's name carried at open
  std::uint64_t size_ = 0;
  std::uint32_t counter_ = 0;
  bool counterKnown_ = false;
  bool changedOutside_ = false;
  bool markAtSync_ = false;
  std::uint64_t generation_ = 0;
  std::uint64_t outsideChanges_ = 0;
  bool dirty_ = false;
  Session session_ = Session::None;
  int holdDepth_ = 0;
  bool holdWrite_ = false;
  bool holdBumped_ = false;
  std::uint64_t holdEpoch_ = 0;  // writeGateEpoch() when the hold began
  int lockTimeoutMs_ = 5000;
  std::uint64_t pagesWritten_ = 0;
  int lastError_ = 0;
  bool unit_ = false;
  bool defer_ = false;
  bool buildDefer_ = false;
  bool repair_ = false;
  bool flushFailed_ = false;
  std::set<std::uint32_t> dirtyPages_;  // deferred, not yet in the file
  std::uint64_t unitSize_ = 0;
  std::unordered_map<std::uint32_t, CdxPage> unitPages_;  // pages as they were
  std::unordered_map<std::uint32_t, CdxPage> cache_;
  std::vector<std::uint8_t> readAhead_;
  bool peekable_ = false;
  bool peek_ = false;
  bool missed_ = false;
  // Build pages at the end of the file: [runStart_, runEnd_), in chunks of
  // kRunChunk bytes.
  static constexpr std::size_t kRunChunk = 256u << 10;
  std::uint32_t runStart_ = 0, runEnd_ = 0;
  std::vector<std::unique_ptr<std::uint8_t[]>> run_;
};

}  // namespace qx::xbase
