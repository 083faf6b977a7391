#include "platform/xbase/cdx_file.h"

#include "platform/win/failpoint.h"
#include "platform/xbase/files.h"
#include "platform/xbase/fileio.h"
#include "platform/xbase/heldfiles.h"
#include "platform/xbase/lock.h"
#include "platform/xbase/writegate.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace qx::xbase {

namespace {
// The index lock byte of the engine's lock table (lock.h).
constexpr off_t kLockOffset = lockbytes::kIndexByte;
// Bytes read at once when a page is missing from the cache.
constexpr std::uint64_t kReadAhead = 32u << 10;

// File systems where a read sees every write made before it in any process
// of this machine, without a lock: the local ones. Network file systems
// cache data and attributes between locks, so reads there always lock.
bool localFileSystem(int fd) {
  struct statfs fs {};
  if (::fstatfs(fd, &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case EXT4_SUPER_MAGIC:  // also ext2 and ext3
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case OVERLAYFS_SUPER_MAGIC:
    case F2FS_SUPER_MAGIC:
    case 0x2FC12FC1:  // zfs
      return true;
    default:
      return false;
  }
}
}  // namespace

CdxFile::~CdxFile() { close(); }

CdxStatus CdxFile::open(const std::string& path, bool readOnly) {
  close();
  named_.note(path);
  Status opened;
  fd_ = openRegular(path, readOnly ? O_RDONLY : O_RDWR, 0, &opened);
  if (fd_ < 0) {
    if (opened.code() == Code::NotAFile) return CdxStatus::NotAFile;
    return opened.code() == Code::FileNotFound ? CdxStatus::NotFound : CdxStatus::IoError;
  }
  readOnly_ = readOnly;
  path_ = path;
  struct stat st {};
  if (::fstat(fd_, &st) != 0) {
    close();
    return CdxStatus::IoError;
  }
  size_ = static_cast<std::uint64_t>(st.st_size);
  peekable_ = localFileSystem(fd_);
  return CdxStatus::Ok;
}

CdxStatus CdxFile::create(const std::string& path, const std::optional<win::Sharing>& kin) {
  close();
  // A create or truncate is a write in the folder.
  if (!writeGateOpen(path)) return CdxStatus::Locked;
  if (!writeFenceHolds(path)) return CdxStatus::Fenced;
  Status opened;
  const bool made = !win::entryExists(path);
  // Handles of the old content elsewhere see its mark change, before and after.
  if (!made && !changeReplaceMark(path)) return CdxStatus::IoError;
  fd_ = openRegular(path, O_RDWR | O_CREAT | O_TRUNC, 0666, &opened);
  if (fd_ < 0) return opened.code() == Code::NotAFile ? CdxStatus::NotAFile : CdxStatus::IoError;
  if ((made && !win::share(fd_, win::folderNoSlash(path), std::nullopt, kin)) || (!made && !changeReplaceMark(path))) {
    close();
    return CdxStatus::IoError;
  }
  named_.note(path);
  readOnly_ = false;
  path_ = path;
  size_ = 0;
  peekable_ = localFileSystem(fd_);
  return CdxStatus::Ok;
}

void CdxFile::close() {
  if (fd_ >= 0 && defer_) (void)flush();
  if (fd_ >= 0) {
    if (session_ != Session::None || holdDepth_ > 0) unlock();
    closeHeld(fd_);
  }
  fd_ = -1;
  ++generation_;
  session_ = Session::None;
  unit_ = false;
  unitPages_.clear();
  defer_ = false;
  buildDefer_ = false;
  dirtyPages_.clear();
  flushFailed_ = false;
  pagesWritten_ = 0;
  holdDepth_ = 0;
  holdWrite_ = false;
  cache_.clear();
  counterKnown_ = false;
  markAtSync_ = false;
  size_ = 0;
  peekable_ = peek_ = missed_ = false;
}

CdxStatus CdxFile::lock(short type) {
  if (type == F_WRLCK && !writeGateOpen(path_)) return CdxStatus::Locked;
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = kLockOffset;
  fl.l_len = 1;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(lockTimeoutMs_);
  bool waited = false;
  for (;;) {
    if (::fcntl(fd_, F_OFD_SETLK, &fl) == 0) return CdxStatus::Ok;
    if (errno != EAGAIN && errno != EACCES && errno != EINTR) return CdxStatus::IoError;
    if (std::chrono::steady_clock::now() >= until) return CdxStatus::Locked;
    if (!waited) {
      waited = true;
      win::atStep(failpoint::kIndexLockWait);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

void CdxFile::unlock() {
  struct flock fl {};
  fl.l_type = F_UNLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = kLockOffset;
  fl.l_len = 1;
  ::fcntl(fd_, F_OFD_SETLK, &fl);
}

CdxStatus CdxFile::put(const void* bytes, std::size_t n, std::uint64_t at) {
  if (Status s = named_.mayWrite(path_); !s)
    return s.code() == Code::Fenced     ? CdxStatus::Fenced
           : s.code() == Code::Replaced ? CdxStatus::Replaced
                                        : CdxStatus::IoError;
  if (!writeAll(fd_, bytes, n, static_cast<off_t>(at))) {
    lastError_ = errno;
    return CdxStatus::IoError;
  }
  return CdxStatus::Ok;
}

CdxStatus CdxFile::syncCounter() {
  // Every write session bumps the counter, so an unchanged counter means an
  // unchanged size, too (a page cut off behind our back still reads as Corrupt).
  // The write-pending mark (byte 16) comes along in the same read.
  std::uint8_t b[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
  if (win::failAt(failpoint::kIndexRead)) return CdxStatus::IoError;
  ssize_t got = ::pread(fd_, b, sizeof b, 8);
  if (got < 0) return CdxStatus::IoError;
  if (got < 4 || !counterKnown_ || cdxGet32(b) != counter_) {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return CdxStatus::IoError;
    size_ = static_cast<std::uint64_t>(st.st_size);
    if (size_ < 12) {
      std::memset(b, 0, sizeof b);
      got = 0;
    } else if (got < 4 && (got = ::pread(fd_, b, sizeof b, 8)) < 4) {
      return CdxStatus::IoError;
    }
  }
  markAtSync_ = got == static_cast<ssize_t>(sizeof b) && b[8] != 0;
  const std::uint32_t c = cdxGet32(b);
  changedOutside_ = !counterKnown_ || c != counter_;
  if (changedOutside_) {
    cache_.clear();
    ++generation_;
    ++outsideChanges_;
  }
  counter_ = c;
  counterKnown_ = true;
  return CdxStatus::Ok;
}

CdxStatus CdxFile::hold(bool write) {
  if (fd_ < 0) return CdxStatus::IoError;
  if (write && readOnly_) return CdxStatus::ReadOnly;
  if (session_ != Session::None) return CdxStatus::Invalid;
  if (peek_) {
    missed_ = true;
    return CdxStatus::Locked;
  }
  if (holdDepth_ > 0) {
    if (write && !holdWrite_) {
      if (CdxStatus s = upgradeHold(); s != CdxStatus::Ok) return s;
    }
    ++holdDepth_;
    changedOutside_ = false;
    return CdxStatus::Ok;
  }
  holdEpoch_ = writeGateEpoch();
  if (CdxStatus s = lock(write ? F_WRLCK : F_RDLCK); s != CdxStatus::Ok) return s;
  if (CdxStatus s = syncCounter(); s != CdxStatus::Ok) {
    unlock();
    return s;
  }
  holdDepth_ = 1;
  holdWrite_ = write;
  holdBumped_ = false;
  return CdxStatus::Ok;
}

CdxStatus CdxFile::upgradeHold() {
  if (CdxStatus s = lock(F_WRLCK); s != CdxStatus::Ok) return s;
  // The gate let this process write again after others may have written
  // (a lease taken anew): what the hold read is only good while the index
  // file is still the one it read.
  // A hold that began while a write was under way elsewhere (the mark set)
  // may have read pages of that write half-done.
  if (writeGateEpoch() != holdEpoch_) {
    std::uint8_t b[4] = {0, 0, 0, 0};
    if (markAtSync_ || ::pread(fd_, b, sizeof b, 8) != static_cast<ssize_t>(sizeof b) || !counterKnown_ ||
        cdxGet32(b) != counter_) {
      (void)lock(F_RDLCK);
      return CdxStatus::Locked;
    }
    holdEpoch_ = writeGateEpoch();
  }
  holdWrite_ = true;
  return CdxStatus::Ok;
}

void CdxFile::release() {
  if (holdDepth_ == 0 || --holdDepth_ > 0) return;
  if (defer_) (void)flush();  // a failure stays in flushFailed()
  holdWrite_ = false;
  if (session_ == Session::None) unlock();
}

CdxStatus CdxFile::beginRead() {
  if (fd_ < 0) return CdxStatus::IoError;
  if (session_ != Session::None) return CdxStatus::Invalid;
  if (holdDepth_ > 0 || peek_) {
    session_ = Session::Read;
    changedOutside_ = false;
    return CdxStatus::Ok;
  }
  if (CdxStatus s = lock(F_RDLCK); s != CdxStatus::Ok) return s;
  session_ = Session::Read;
  if (CdxStatus s = syncCounter(); s != CdxStatus::Ok) {
    end();
    return s;
  }
  return CdxStatus::Ok;
}

CdxStatus CdxFile::beginWrite() {
  if (fd_ < 0) return CdxStatus::IoError;
  if (readOnly_) return CdxStatus::ReadOnly;
  if (session_ != Session::None) return CdxStatus::Invalid;
  if (peek_) {
    missed_ = true;
    return CdxStatus::Locked;
  }
  if (holdDepth_ > 0) {
    if (!holdWrite_) {
      if (CdxStatus s = upgradeHold(); s != CdxStatus::Ok) return s;
    }
    session_ = Session::Write;
    dirty_ = false;
    changedOutside_ = false;
    return CdxStatus::Ok;
  }
  if (CdxStatus s = lock(F_WRLCK); s != CdxStatus::Ok) return s;
  session_ = Session::Write;
  dirty_ = false;
  if (CdxStatus s = syncCounter(); s != CdxStatus::Ok) {
    end();
    return s;
  }
  return CdxStatus::Ok;
}

CdxStatus CdxFile::end() {
  if (session_ == Session::None) return CdxStatus::Ok;
  CdxStatus s = CdxStatus::Ok;
  const bool bump = !(holdDepth_ > 0 && holdBumped_);
  if (session_ == Session::Write && dirty_ && size_ >= 12 && bump) {
    if (holdDepth_ > 0) holdBumped_ = true;
    ++counter_;
    std::uint8_t b[4];
    cdxPut32(b, counter_);
    s = put(b, 4, 8);
    auto it = cache_.find(0);
    if (it != cache_.end()) cdxPut32(it->second.data() + 8, counter_);
  }
  dirty_ = false;
  if (holdDepth_ == 0 && !peek_) unlock();
  session_ = Session::None;
  return s;
}

CdxStatus CdxFile::rawRead(std::uint32_t offset, CdxPage& page) {
  const CdxPage* p = nullptr;
  if (CdxStatus s = rawRef(offset, p); s != CdxStatus::Ok) return s;
  page = *p;
  return CdxStatus::Ok;
}

CdxStatus CdxFile::rawRef(std::uint32_t offset, const CdxPage*& page) {
  auto it = cache_.find(offset);
  if (it != cache_.end()) {
    page = &it->second;
    return CdxStatus::Ok;
  }
  if (peek_) {
    // Without the lock a page read now could belong to a change under way.
    missed_ = true;
    return CdxStatus::Locked;
  }
  // The pages behind it come along in the same read: the pages of a tree
  // built in one go lie side by side. Under the lock they all belong to the
  // state the cache holds; pages already cached (written by this handle)
  // are kept.
  const std::uint64_t end = std::min<std::uint64_t>(size_, static_cast<std::uint64_t>(offset) + kReadAhead);
  const std::size_t want = end > offset ? static_cast<std::size_t>(end - offset) / kCdxPageSize * kCdxPageSize : 0;
  if (want > kCdxPageSize) {
    readAhead_.resize(want);
    const ssize_t got = ::pread(fd_, readAhead_.data(), want, offset);
    if (got >= static_cast<ssize_t>(kCdxPageSize)) {
      for (std::size_t at = 0; at + kCdxPageSize <= static_cast<std::size_t>(got); at += kCdxPageSize) {
        CdxPage p;
        std::memcpy(p.data(), readAhead_.data() + at, kCdxPageSize);
        cache_.emplace(offset + static_cast<std::uint32_t>(at), p);
      }
      page = &cache_.find(offset)->second;
      return CdxStatus::Ok;
    }
  }
  CdxPage fresh;
  errno = 0;
  if (!readAll(fd_, fresh.data(), kCdxPageSize, offset)) {
    lastError_ = errno;
    return errno ? CdxStatus::IoError : CdxStatus::Corrupt;
  }
  page = &cache_.emplace(offset, fresh).first->second;
  return CdxStatus::Ok;
}

CdxStatus CdxFile::pageRef(std::uint32_t offset, const CdxPage*& page) {
  if (session_ == Session::None) return CdxStatus::Invalid;
  if (offset % kCdxPageSize || offset < 2 * kCdxPageSize ||
      static_cast<std::uint64_t>(offset) + kCdxPageSize > size_)
    return CdxStatus::Corrupt;
  return rawRef(offset, page);
}

CdxStatus CdxFile::headerRef(std::uint32_t offset, const CdxPage*& page) {
  if (session_ == Session::None) return CdxStatus::Invalid;
  if (offset % kCdxPageSize || static_cast<std::uint64_t>(offset) + kCdxPageSize > size_)
    return CdxStatus::Corrupt;
  return rawRef(offset, page);
}

// Reads without the lock. Every writer of this engine changes the file
// like this, all under the index write lock:
//   1. the write-pending mark (byte 16) is set, together with a new change
//      counter (bytes 8-11) in the same write;
//   2. the table and the index pages are written;
//   3. the mark is cleared.
// Changes of the index alone (building, replacing or removing an order)
// write their pages and then bump the counter. The page cache holds pages
// read under the lock while the counter had the value counter_, so it is
// one whole state of the index. A peek serves a read from that cache alone
// (a missing page ends it) and reads the table's records from the file;
// afterwards the counter and the mark are read once. If the counter is
// still counter_ and the mark is clear, no change has ended since the
// cache was synced (it would have bumped the counter) and none is under
// way (the mark would be set; a change begun after the last check bumped
// the counter when it set the mark): the records read belong to the
// index state of the cache. Otherwise the caller repeats the read under
// the lock. Writers of other programs do not set the mark; their index
// changes bump the counter after their pages, so a peek sees their old
// state or is repeated.
bool CdxFile::peek() {
  if (fd_ < 0 || !peekable_ || !counterKnown_ || session_ != Session::None || holdDepth_ > 0 || peek_ ||
      defer_ || unit_)
    return false;
  peek_ = true;
  missed_ = false;
  return true;
}

bool CdxFile::unpeek() {
  if (!peek_) return false;
  peek_ = false;
  if (session_ != Session::None) {
    session_ = Session::None;
    return false;
  }
  if (missed_) return false;
  std::uint8_t b[9];
  if (win::failAt(failpoint::kIndexRead) || ::pread(fd_, b, sizeof b, 8) != static_cast<ssize_t>(sizeof b)) return false;
  return cdxGet32(b) == counter_ && b[8] == 0;
}

CdxStatus CdxFile::rawWrite(std::uint32_t offset, const CdxPage& page) {
  if (session_ != Session::Write) return CdxStatus::Invalid;
  ++generation_;
  if (unit_ && static_cast<std::uint64_t>(offset) + kCdxPageSize <= unitSize_ && !unitPages_.count(offset)) {
    // The page as it was, for a rollback (pages past the old end are cut off).
    CdxPage before;
    if (CdxStatus s = rawRead(offset, before); s != CdxStatus::Ok) return s;
    unitPages_.emplace(offset, before);
  }
  if (defer_) {
    cache_[offset] = page;
    dirtyPages_.insert(offset);
    dirty_ = true;
    if (offset + kCdxPageSize > size_) size_ = offset + kCdxPageSize;
    return CdxStatus::Ok;
  }
  ++pagesWritten_;
  if (CdxStatus s = put(page.data(), kCdxPageSize, offset); s != CdxStatus::Ok) {
    cache_.erase(offset);
    return s;
  }
  cache_[offset] = page;
  dirty_ = true;
  if (offset + kCdxPageSize > size_) size_ = offset + kCdxPageSize;
  return CdxStatus::Ok;
}

CdxStatus CdxFile::readPage(std::uint32_t offset, CdxPage& page) {
  if (session_ == Session::None) return CdxStatus::Invalid;
  if (offset % kCdxPageSize || offset < 2 * kCdxPageSize ||
      static_cast<std::uint64_t>(offset) + kCdxPageSize > size_)
    return CdxStatus::Corrupt;
  return rawRead(offset, page);
}

CdxStatus CdxFile::writePage(std::uint32_t offset, const CdxPage& page) {
  if (offset % kCdxPageSize || offset < 2 * kCdxPageSize) return CdxStatus::Invalid;
  return rawWrite(offset, page);
}

CdxStatus CdxFile::readHeaderPage(std::uint32_t offset, CdxPage& page) {
  if (session_ == Session::None) return CdxStatus::Invalid;
  if (offset % kCdxPageSize || static_cast<std::uint64_t>(offset) + kCdxPageSize > size_)
    return CdxStatus::Corrupt;
  return rawRead(offset, page);
}

CdxStatus CdxFile::writeHeaderPage(std::uint32_t offset, const CdxPage& page) {
  if (offset % kCdxPageSize) return CdxStatus::Invalid;
  return rawWrite(offset, page);
}

CdxStatus CdxFile::allocPage(std::uint32_t& offset) {
  CdxPage head;
  if (CdxStatus s = readHeaderPage(0, head); s != CdxStatus::Ok) return s;
  const std::uint32_t free = cdxGet32(head.data() + 4);
  if (repair_ && free != kCdxNone) {
    cdxPut32(head.data() + 4, kCdxNone);
    if (CdxStatus s = writeHeaderPage(0, head); s != CdxStatus::Ok) return s;
  } else if (free != kCdxNone && free != 0) {
    CdxPage page;
    if (readPage(free, page) == CdxStatus::Ok) {
      cdxPut32(head.data() + 4, cdxGet32(page.data()));
      if (CdxStatus s = writeHeaderPage(0, head); s != CdxStatus::Ok) return s;
      offset = free;
      return CdxStatus::Ok;
    }
    // A broken free list is dropped, never followed.
    cdxPut32(head.data() + 4, kCdxNone);
    if (CdxStatus s = writeHeaderPage(0, head); s != CdxStatus::Ok) return s;
  }
  const std::uint64_t end = (size_ + kCdxPageSize - 1) / kCdxPageSize * kCdxPageSize;
  if (end + kCdxPageSize > 0x7FFFF000u) return CdxStatus::IoError;
  offset = static_cast<std::uint32_t>(end);
  CdxPage zero{};
  return rawWrite(offset, zero);
}

CdxStatus CdxFile::allocHeaderAtEnd(std::uint32_t& offset) {
  const std::uint64_t end = (size_ + kCdxPageSize - 1) / kCdxPageSize * kCdxPageSize;
  if (end + 2 * kCdxPageSize > 0x7FFFF000u) return CdxStatus::IoError;
  offset = static_cast<std::uint32_t>(end);
  CdxPage zero{};
  if (CdxStatus s = rawWrite(offset, zero); s != CdxStatus::Ok) return s;
  return rawWrite(offset + kCdxPageSize, zero);
}

CdxStatus CdxFile::freePage(std::uint32_t offset) {
  if (offset % kCdxPageSize || offset < 2 * kCdxPageSize) return CdxStatus::Invalid;
  if (repair_) return CdxStatus::Ok;
  CdxPage head;
  if (CdxStatus s = readHeaderPage(0, head); s != CdxStatus::Ok) return s;
  CdxPage page{};
  cdxPut32(page.data(), cdxGet32(head.data() + 4));
  if (CdxStatus s = writePage(offset, page); s != CdxStatus::Ok) return s;
  cdxPut32(head.data() + 4, offset);
  return writeHeaderPage(0, head);
}

}  // namespace qx::xbase

namespace qx::xbase {

void CdxFile::beginUnit() {
  unit_ = true;
  unitSize_ = size_;
  unitPages_.clear();
}

void CdxFile::commitUnit() {
  unit_ = false;
  unitPages_.clear();
}

CdxStatus CdxFile::flush() {
  defer_ = false;
  CdxStatus s = CdxStatus::Ok;
  std::vector<std::uint8_t> run;
  auto it = dirtyPages_.begin();
  while (it != dirtyPages_.end()) {
    // A run of neighbouring pages in one write.
    const std::uint32_t first = *it;
    run.clear();
    std::uint32_t next = first;
    while (it != dirtyPages_.end() && *it == next && run.size() < (256u << 10)) {
      const CdxPage& p = cache_[next];
      run.insert(run.end(), p.begin(), p.end());
      next += kCdxPageSize;
      ++it;
    }
    if ((s = put(run.data(), run.size(), first)) != CdxStatus::Ok) break;
    pagesWritten_ += run.size() / kCdxPageSize;
  }
  dirtyPages_.clear();
  flushFailed_ = s != CdxStatus::Ok;
  if (s == CdxStatus::Fenced || s == CdxStatus::Replaced) {
    // The pages not written are dropped: nothing read from now on may see them.
    cache_.clear();
    ++generation_;
    counterKnown_ = false;
  }
  return s;
}

void CdxFile::dropWrites() {
  defer_ = false;
  dirtyPages_.clear();
  cache_.clear();
  ++generation_;
  counterKnown_ = false;
  flushFailed_ = true;
}

CdxStatus CdxFile::rollbackUnit() {
  if (!unit_) return CdxStatus::Ok;
  if (defer_) {
    // Nothing of the unit is in the file yet: the pages go back in memory.
    unit_ = false;
    ++generation_;
    for (auto it = dirtyPages_.begin(); it != dirtyPages_.end();)
      if (*it >= unitSize_) {
        cache_.erase(*it);
        it = dirtyPages_.erase(it);
      } else {
        ++it;
      }
    for (const auto& [offset, page] : unitPages_) cache_[offset] = page;
    unitPages_.clear();
    size_ = unitSize_;
    return CdxStatus::Ok;
  }
  unit_ = false;
  cache_.clear();
  ++generation_;
  counterKnown_ = false;  // the next session reads everything afresh
  CdxStatus s = CdxStatus::Ok;
  for (const auto& [offset, page] : unitPages_)
    if (CdxStatus w = put(page.data(), kCdxPageSize, offset); w != CdxStatus::Ok) s = w;
  unitPages_.clear();
  if (size_ > unitSize_) {
    if (!writeFenceHolds(path_)) {
      s = CdxStatus::Fenced;  // another holder may have written past it since
    } else if (::ftruncate(fd_, static_cast<off_t>(unitSize_)) != 0) {
      lastError_ = errno;
      s = CdxStatus::IoError;
    } else {
      size_ = unitSize_;
    }
  }
  if (s == CdxStatus::Ok && size_ >= 12) {
    // The pages are as they were; a new counter still tells other handles
    // to drop what they may have cached.
    ++counter_;
    std::uint8_t b[4];
    cdxPut32(b, counter_);
    s = put(b, 4, 8);
  }
  return s;
}

CdxStatus CdxFile::setPending(bool on) {
  if (fd_ < 0) return CdxStatus::IoError;
  if (readOnly_ || !(holdWrite_ || session_ == Session::Write)) return CdxStatus::Invalid;
  if (size_ < kCdxPageSize) return CdxStatus::Corrupt;
  const std::uint8_t b = on ? 1 : 0;
  auto it = cache_.find(0);
  if (on) {
    // A new change counter with the mark, so that a reader without the
    // lock (peek) never takes a change begun after its check for none.
    // Bytes 12-15 of the directory header never change.
    ++counter_;
    std::uint8_t head[9];
    bool one = it != cache_.end();
    if (one) std::memcpy(head, it->second.data() + 8, sizeof head);
    cdxPut32(head, counter_);
    head[8] = b;
    CdxStatus w = one ? put(head, sizeof head, 8) : put(head, 4, 8);
    if (!one && w == CdxStatus::Ok) w = put(&b, 1, 16);
    if (w != CdxStatus::Ok) {
      counterKnown_ = false;  // the next session reads the counter afresh
      return w;
    }
    if (one) cdxPut32(it->second.data() + 8, counter_);
    // The new counter stands for every page this hold writes after it:
    // nobody reads under the lock before the hold ends.
    if (holdDepth_ > 0) holdBumped_ = true;
  } else if (CdxStatus w = put(&b, 1, 16); w != CdxStatus::Ok) {
    return w;
  }
  if (it != cache_.end()) it->second[16] = b;
  return CdxStatus::Ok;
}

CdxStatus CdxFile::pending(bool& on) {
  on = false;
  if (fd_ < 0) return CdxStatus::IoError;
  if (session_ == Session::None && holdDepth_ == 0) return CdxStatus::Invalid;
  if (size_ < kCdxPageSize) return CdxStatus::Corrupt;
  std::uint8_t b = 0;
  if (!readAll(fd_, &b, 1, 16)) {
    lastError_ = errno;
    return CdxStatus::IoError;
  }
  on = b != 0;
  return CdxStatus::Ok;
}

CdxStatus CdxFile::endBuildWrites() {
  if (!buildDefer_) return CdxStatus::Ok;
  buildDefer_ = false;
  // Only pages that are in the file now may leave the cache. The directory
  // header stays: every session reads it.
  std::vector<std::uint32_t> written(dirtyPages_.begin(), dirtyPages_.end());
  CdxStatus s = flush();
  if (s == CdxStatus::Ok)
    for (std::uint32_t offset : written)
      if (offset != 0) cache_.erase(offset);
  // Then the pages at the end, a chunk per write.
  const std::uint64_t bytes = runEnd_ - runStart_;
  for (std::size_t i = 0; s == CdxStatus::Ok && i < run_.size(); ++i) {
    const std::uint64_t at = i * kRunChunk;
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kRunChunk, bytes - at));
    if ((s = put(run_[i].get(), n, runStart_ + at)) != CdxStatus::Ok) {
      flushFailed_ = true;
    } else {
      pagesWritten_ += n / kCdxPageSize;
    }
  }
  runStart_ = runEnd_ = 0;
  run_.clear();
  return s;
}

CdxStatus CdxFile::allocBuildPage(std::uint32_t& offset) {
  if (!buildDefer_ || repair_) return allocPage(offset);
  if (runEnd_ == 0) {
    CdxPage head;
    if (CdxStatus s = readHeaderPage(0, head); s != CdxStatus::Ok) return s;
    const std::uint32_t free = cdxGet32(head.data() + 4);
    if (free != kCdxNone && free != 0) return allocPage(offset);
    runStart_ = runEnd_ = static_cast<std::uint32_t>((size_ + kCdxPageSize - 1) / kCdxPageSize * kCdxPageSize);
  }
  if (static_cast<std::uint64_t>(runEnd_) + kCdxPageSize > 0x7FFFF000u) return CdxStatus::IoError;
  const std::size_t at = runEnd_ - runStart_;
  if (at % kRunChunk == 0) run_.push_back(std::make_unique_for_overwrite<std::uint8_t[]>(kRunChunk));
  offset = runEnd_;
  runEnd_ += kCdxPageSize;
  if (runEnd_ > size_) size_ = runEnd_;
  return CdxStatus::Ok;
}

CdxStatus CdxFile::writeBuildPage(std::uint32_t offset, const CdxPage& page) {
  if (runEnd_ == 0 || offset < runStart_ || offset >= runEnd_) return writePage(offset, page);
  if (session_ != Session::Write) return CdxStatus::Invalid;
  const std::size_t at = offset - runStart_;
  std::memcpy(run_[at / kRunChunk].get() + at % kRunChunk, page.data(), kCdxPageSize);
  cache_.erase(offset);
  ++generation_;
  dirty_ = true;
  return CdxStatus::Ok;
}

}  // namespace qx::xbase
