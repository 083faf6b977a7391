/*
 * Reads and writes an xBase table file. parseHeader() checks the header and field list; open()
 * takes the open-byte lock, checks the file size against the record count, and opens the memo
 * file. A cursor (goTo, skip, goTop, goBottom) reads records, and fieldPut() gathers changes in
 * the cursor's buffer, which writeBack() writes when the cursor next moves. Direct writes
 * (putField, writeChanged, setDeleted, append) go through Impl::put, which asks for the write
 * right first; appends hold the header byte lock while they read the count, write the record with
 * its end mark, and then write the count. deferWrites() keeps changed and appended records in
 * memory until writeDeferred(), holdRecords() caches blocks of records, and pack() copies the live
 * records to a temporary file renamed over the table.
 */
#include "platform/xbase/table.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

#include "platform/win/cp1252.h"
#include "platform/win/failpoint.h"
#include "platform/win/files.h"
#include "platform/xbase/files.h"
#include "platform/xbase/fileio.h"
#include "platform/xbase/heldfiles.h"
#include "platform/xbase/lock.h"
#include "platform/xbase/memo.h"
#include "platform/xbase/numfmt.h"
#include "platform/xbase/writegate.h"

namespace qx::xbase {

namespace {

// Header integers are little-endian, so they are put together byte by byte, independent of the
// host's byte order.
std::uint16_t le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t le32(const unsigned char* p) {
  return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}
void putLe16(unsigned char* p, std::uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}
void putLe32(unsigned char* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// Field types whose bytes hold a block number in the memo file, not the value itself.
bool isMemoType(char t) { return t == 'M' || t == 'G' || t == 'P' || t == 'W'; }

// Every constructed Table is registered here, so closeAll() can reach the ones still alive.
std::mutex& registryMutex() {
  static std::mutex m;
  return m;
}
std::set<Table*>& registry() {
  static std::set<Table*> r;
  return r;
}

// Builds the layout 32 fixed bytes, 32 per field, then one 0x0D terminator; three fields give 32 +
// 96 + 1 = 129 bytes. Bytes 1 to 3 take year minus 1900, month and day, and stay zero when today's
// date cannot be split. A name longer than 10 bytes is cut, leaving the 11th byte zero as its end.
std::string buildHeader(const std::vector<Field>& fields, std::uint8_t version, std::uint32_t count,
                        std::uint32_t recordLength) {
  const std::size_t headerLength = 32 + 32 * fields.size() + 1;
  std::string h(headerLength, '\0');
  auto* p = reinterpret_cast<unsigned char*>(h.data());
  p[0] = version;
  int y, m, d;
  if (Date::today().toYmd(&y, &m, &d)) {
    p[1] = static_cast<unsigned char>((y - 1900) & 0xFF);
    p[2] = static_cast<unsigned char>(m);
    p[3] = static_cast<unsigned char>(d);
  }
  putLe32(p + 4, count);
  putLe16(p + 8, static_cast<std::uint32_t>(headerLength));
  putLe16(p + 10, recordLength);
  p[29] = Table::kCodePage1252;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    unsigned char* f = p + 32 + 32 * i;
    std::memcpy(f, fields[i].name.data(), std::min<std::size_t>(fields[i].name.size(), 10));
    f[11] = static_cast<unsigned char>(fields[i].type);
    putLe32(f + 12, fields[i].offset);
    f[16] = static_cast<unsigned char>(fields[i].len);
    f[17] = static_cast<unsigned char>(fields[i].dec);
  }
  p[headerLength - 1] = 0x0D;
  return h;
}

// Block number of a memo field: blanks or zero = none; anything not a number = damaged.
bool memoPointer(std::string_view bytes, std::uint32_t* block) {
  *block = 0;
  // A 4-byte field is read as a binary little-endian number, whatever its bytes.
  if (bytes.size() == 4) {  // Visual FoxPro: binary
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    *block = le32(p);
    return true;
  }
  // Blanks (or NULs), digits, blanks: right- or left-aligned, leading zeros allowed.
  std::uint64_t v = 0;
  std::size_t i = 0;
  while (i < bytes.size() && (bytes[i] == ' ' || bytes[i] == '\0')) ++i;
  // The bound is checked after each digit, so v never passes 32 bits by more than one digit's step
  // and cannot overflow 64 bits. For example, "4294967296" is refused as damaged.
  for (; i < bytes.size() && bytes[i] >= '0' && bytes[i] <= '9'; ++i) {
    v = v * 10 + static_cast<unsigned>(bytes[i] - '0');
    if (v > 0xFFFFFFFFu) return false;
  }
  // After the digits only blanks or NULs may follow: "     00042" gives 42, and all blanks give 0
  // with true, but "12 3" is refused.
  for (; i < bytes.size(); ++i)
    if (bytes[i] != ' ' && bytes[i] != '\0') return false;
  *block = static_cast<std::uint32_t>(v);
  return true;
}

// The record count against the file size. A shared reader that finds more
// than the count may have met an append of another process: it waits for
// the append lock and looks again.
Status checkSize(int fd, bool exclusive, DbfHeader* header) {
  // Reads the count at bytes 4 to 7 afresh and compares it with the file size. The tail is up to
  // one record plus one byte found past the counted end, passed on so checkFileSize() can accept
  // an unfinished append or the end mark.
  auto once = [&]() -> Status {
    struct stat st;
    unsigned char c[4];
    if (::fstat(fd, &st) != 0 || !readAll(fd, c, 4, 4)) return Status(Code::Corrupt, {}, "header unreadable");
    header->recordCount = le32(c);
    const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
    const std::uint64_t end = header->headerLength + std::uint64_t(header->recordCount) * header->recordLength;
    std::string tail;
    if (size > end) {
      tail.resize(static_cast<std::size_t>(std::min<std::uint64_t>(size - end, header->recordLength + 1)));
      if (!readAll(fd, tail.data(), tail.size(), static_cast<off_t>(end))) tail.clear();
    }
    return Table::checkFileSize(*header, size, tail);
  };
  Status s = once();
  // An exclusive handle, or a check that passed, is done. A shared reader retries once while
  // holding the header byte for reading, so an append running under the header write lock finishes
  // first. If that lock cannot be had, the first result stands.
  if (s || exclusive) return s;
  if (!lockbytes::lockWithRetry(fd, lockbytes::kHeaderByte, lockbytes::Mode::Read)) return s;
  s = once();
  lockbytes::unlock(fd, lockbytes::kHeaderByte);
  return s;
}

}  // namespace

// State of one open handle; everything is reset by close() and set again by open().
struct Table::Impl {
  int fd = -1;
  dev_t dev = 0;  // the file the handle holds, as found at open
  ino_t ino = 0;
  NamedFile named;  // the mark the file's name carried at open
  std::string path;
  std::string memoPath;
  MemoFile memo;
  DbfHeader header;
  bool exclusive = false;
  bool readOnly = false;
  std::uint32_t count = 0;
  // 0xFFFFFFFF means no count was read yet, so the first readCount() always checks the header's
  // count against the file size.
  std::uint32_t rawCount = 0xFFFFFFFFu;  // header count of the last readCount, before limiting
  std::uint32_t recno = 1;
  bool eof = true;
  bool bof = true;
  std::string record;
  std::string blank;
  // Nesting depth of lockHeader(); the byte itself is taken at depth 0 and freed only when the
  // depth returns to 0.
  int headerLockDepth = 0;
  // The count was read or written under the header lock we still hold: no
  // one else can have moved it.
  bool countHeld = false;
  bool fileLocked = false;
  bool dateStamped = false;
  // File size after our own last append, while the header count is still
  // the one it wrote (rawCount): the end mark behind it is ours, too.
  std::uint64_t ownEnd = 0;
  // The cursor's record buffer: fields written by fieldPut wait in `record`
  // until the cursor leaves the record (writeBack).
  std::vector<bool> dirty;  // by field
  bool anyDirty = false;
  std::string clean;  // the record as it was before the first change
  // appendBlank keeps the header lock and writes the new record (and then
  // the count) only at writeBack.
  bool appendPending = false;
  std::uint64_t appendSize = 0;  // file size before it
  std::string appendTail;        // what stood behind the last record

  bool pending() const { return anyDirty || appendPending; }

  // Records changed while writes are deferred (deferWrites): whole records
  // by number, written at writeDeferred(); reads of this handle see them.
  bool deferring = false;
  std::map<std::uint32_t, std::string> deferred;
  std::uint64_t recordsWritten = 0;
  // Records appended while writes are deferred: back to back behind the
  // `stored` records of the file, counted in `count`; writeDeferred()
  // writes them after the changed records, then the count.
  std::string added;
  // Number of records the file held when the first kept-back append was made; kept-back records
  // are numbered after it.
  std::uint32_t stored = 0;

  // The records the file holds (without those kept back).
  std::uint32_t inFile() const { return added.empty() ? count : stored; }
  // Where kept-back record `n` starts in `added`; npos for any other.
  std::size_t addedAt(std::uint32_t n) const {
    // With stored = 10, two records kept back (count 12) and record length 50, record 11 starts at
    // 0 and record 12 at 50. Records 10 and 13 give npos.
    if (added.empty() || n <= stored || n > count) return std::string::npos;
    return static_cast<std::size_t>(n - stored - 1) * header.recordLength;
  }
  // Keeps `rec` back as the next record (the header lock held); `n` gets its number.
  Status keepAppend(std::string_view rec, std::uint32_t* n);
  // Writes the kept-back records after the file's last one, the end mark
  // behind them, then the count.
  Status writeAdded();
  // Forgets the kept-back records; unwritten, they are no longer counted.
  void forgetAdded(bool written);

  // Every write to the table file: asks the folder's fence and the file's mark first (writegate.h).
  Status put(const void* bytes, std::size_t n, off_t at, const char* what) {
    // The write right is asked before every write. A refusal returns that status with the file
    // untouched.
    if (Status s = named.mayWrite(path); !s) return s;
    if (!writeAll(fd, bytes, n, at)) return Status::fromErrno(errno, Code::Io, path, what);
    return Status();
  }

  // Record `n` as this handle sees it, with its deferred change.
  Status current(std::uint32_t n, std::string* out);
  // Writes `bytes` at `from` in record `n`, or (deferring) changes the record kept back.
  Status change(std::uint32_t n, std::size_t from, std::string_view bytes, const char* what);

  // Records held in memory while no other handle can write (holdRecords):
  // read in blocks, changed along with writeChanged, dropped by any other write.
  static constexpr std::size_t kHeldBytes = 64 << 10;
  bool holding = false;
  std::vector<std::string> held;

  // Serves record n from a cached block of whole records and reads the block on first need,
  // shorter for the file's last block. With record length 100 a block holds 655 records, so record
  // 700 lies in block 1, which starts at record 656, at byte 4400. A failed read empties the block
  // and returns false so the caller reads directly; kept-back records past inFile() are never
  // served from here.
  bool heldRecord(std::uint32_t n, std::string* out) {
    const std::size_t len = header.recordLength;
    if (!holding || len == 0 || n < 1 || n > inFile()) return false;
    const std::size_t per = std::max<std::size_t>(1, kHeldBytes / len);
    const std::size_t b = (n - 1) / per;
    const auto first = static_cast<std::uint32_t>(b * per + 1);
    const std::size_t at = (n - first) * len;
    if (b >= held.size()) held.resize(b + 1);
    std::string& block = held[b];
    if (block.size() < at + len) {
      block.resize(std::min<std::size_t>(per, inFile() - first + 1) * len);
      if (!readAll(fd, block.data(), block.size(), recordOffset(first))) {
        block.clear();
        return false;
      }
    }
    out->assign(block, at, len);
    return true;
  }

  // Only a block already read is patched; a block not read yet gets the new bytes when it is read
  // from the file later.
  void patchHeld(std::uint32_t n, std::string_view rec) {
    const std::size_t len = header.recordLength;
    if (held.empty() || len == 0 || n < 1 || rec.size() != len) return;
    const std::size_t per = std::max<std::size_t>(1, kHeldBytes / len);
    const std::size_t b = (n - 1) / per, at = (n - 1 - b * per) * len;
    if (b < held.size() && held[b].size() >= at + len) held[b].replace(at, len, rec);
  }

  std::uint64_t fileSize() const {
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0) return 0;
    return static_cast<std::uint64_t>(st.st_size);
  }

  // Reads the count from the header, limited to the records the file holds.
  Status readCount() {
    // Our own append waits under the header lock: no one else can move the count.
    if (appendPending || countHeld || !added.empty()) return Status();
    unsigned char c[4];
    const bool unread = win::failAt(failpoint::kReadCount) ? (errno = EIO, true) : !readAll(fd, c, 4, 4);
    if (unread)
      return Status::fromErrno(errno, Code::Io, path, "read header").setGenCode(gen::kRead);
    std::uint32_t n = le32(c);
    // The same header count as last time: the file was checked against it then.
    if (n == rawCount) {
      // countHeld is true only while this handle holds the header lock, where no other writer can
      // move the count.
      countHeld = headerLockDepth > 0;
      return Status();
    }
    const std::uint64_t size = fileSize();
    // room is the number of whole records the file size can hold. With header 129, record length
    // 50 and size 629, room is 10, so a header count of 12 is limited to 10. rawCount keeps 12, so
    // the same header value next time is not checked again. ownEnd is cleared because the count is
    // no longer the one this handle wrote.
    const std::uint64_t room =
        size > header.headerLength ? (size - header.headerLength) / header.recordLength : 0;
    rawCount = n;
    ownEnd = 0;
    if (n > room) n = static_cast<std::uint32_t>(room);
    count = n;
    countHeld = headerLockDepth > 0;
    return Status();
  }

  // Stamps the date at most once per open (open() resets the flag). A failed write of the date is
  // ignored.
  void stampDate() {
    if (dateStamped) return;
    dateStamped = true;
    int y, m, d;
    if (!Date::today().toYmd(&y, &m, &d)) return;
    const unsigned char b[3] = {static_cast<unsigned char>((y - 1900) & 0xFF), static_cast<unsigned char>(m),
                                static_cast<unsigned char>(d)};
    (void)put(b, 3, 1, "write header");
  }

  // Under the header lock: the number of the last record, the file size
  // and the bytes behind the last record (put back when an append fails).
  Status appendSlot(std::uint32_t* last, std::uint64_t* size, std::string* tail) {
    unsigned char c[4];
    // With the count held, the value last read or written stands, and the header is not read
    // again.
    if (countHeld) {
      putLe32(c, rawCount);
    } else if (!readAll(fd, c, 4, 4)) {
      return Status::fromErrno(errno, Code::Io, path, "read header");
    }
    // The header count decides, so a shorter file (a crash mid-append) is overwritten, not skipped.
    std::uint32_t n = le32(c);
    // If this handle's last append is still the count's last word, its known file end replaces an
    // fstat of the file.
    const bool own = ownEnd != 0 && n == rawCount;
    *size = own ? ownEnd : fileSize();
    const std::uint64_t room = *size > header.headerLength ? (*size - header.headerLength) / header.recordLength : 0;
    if (n > room) n = static_cast<std::uint32_t>(room);
    // A count of 0xFFFFFFFF leaves no number for one more record.
    if (n == 0xFFFFFFFFu) return Status(Code::DataWidth, path, "table full");
    const auto at = static_cast<std::uint64_t>(recordOffset(n + 1));
    tail->clear();
    // The tail holds what stands where the new record goes, up to one record plus one byte, to be
    // put back if the append fails. After our own append only the end mark is there, so it is
    // known without a read; a file ending exactly at that place gives an empty tail.
    if (own && *size == at + 1) {
      tail->assign(1, '\x1A');
    } else {
      tail->assign(static_cast<std::size_t>(std::min<std::uint64_t>(*size > at ? *size - at : 0, header.recordLength + 1)), '\0');
      if (!tail->empty() && !readAll(fd, tail->data(), tail->size(), static_cast<off_t>(at))) tail->clear();
    }
    *last = n;
    return Status();
  }

  // Writes record `last` + 1 with the end mark behind it, then the count.
  // A failure puts back what stood behind the last record.
  Status appendWrite(std::uint32_t last, std::uint64_t size, const std::string& tail, std::string_view rec) {
    std::string bytes;
    bytes.reserve(rec.size() + 1);
    bytes.append(rec);
    bytes += '\x1A';
    return appendRecords(last, size, tail, bytes);
  }

  // The same for the whole records in `bytes`, the end mark behind them.
  Status appendRecords(std::uint32_t last, std::uint64_t size, const std::string& tail, std::string_view bytes) {
    // Any append drops the held cache, since inFile() and the last block change.
    held.clear();
    // The bytes are whole records plus one end mark: 3 records of 50 bytes make 151 bytes, so n is
    // 3.
    const auto n = static_cast<std::uint32_t>((bytes.size() - 1) / header.recordLength);
    unsigned char nc[4];
    putLe32(nc, last + n);
    // The records are written before the count, so a stop between the two writes leaves records
    // past the count, which readers do not count.
    const off_t at = recordOffset(last + 1);
    Status result = put(bytes.data(), bytes.size(), at, "append");
    if (result) result = put(nc, 4, 4, "append");
    if (!result) {
      // What stood behind the last record is put back; where the right to
      // write lapsed nothing more is written (a record past the count is none).
      if (result.code() != Code::Fenced) {
        // If the file already reached past the written range, writing the tail back restores it.
        // Otherwise the file is first cut to its old size, and only while the write fence holds,
        // before the tail goes back.
        const bool cut =
            size >= static_cast<std::uint64_t>(at) + bytes.size() ||
            (writeFenceHolds(path) && ::ftruncate(fd, static_cast<off_t>(size)) == 0);
        if (cut) (void)put(tail.data(), tail.size(), at, "append");
      }
      ownEnd = 0;
      countHeld = false;
      return result;
    }
    recordsWritten += n;
    count = last + n;
    rawCount = last + n;
    countHeld = headerLockDepth > 0;
    // The new end of the file is kept, so the next append under the same count uses it without an
    // fstat.
    ownEnd = std::max<std::uint64_t>(size, static_cast<std::uint64_t>(at) + bytes.size());
    stampDate();
    return Status();
  }

  void clearDirty() {
    if (anyDirty) std::fill(dirty.begin(), dirty.end(), false);
    anyDirty = false;
  }

  // Writes what the cursor's record buffer holds back: a waiting append as
  // one record, else each run of neighbouring changed fields. On a failure
  // the changes are dropped and the record is read again.
  Status writeBack();

  // Record n starts at headerLength + (n - 1) * recordLength, so record 1 starts right after the
  // header. n must be at least 1.
  off_t recordOffset(std::uint32_t n) const {
    return static_cast<off_t>(header.headerLength) + static_cast<off_t>(n - 1) * header.recordLength;
  }

  // The phantom record is number count + 1 with a blank buffer, the position at the end of the
  // file.
  void toPhantom() {
    recno = count + 1;
    eof = true;
    record = blank;
  }

  // A move that failed: past the end and before the start, so every walk ends.
  Status endWalk(const Status& s) {
    toPhantom();
    bof = true;
    return s;
  }
};

// Called first by each move, read and write, so fields changed with fieldPut() reach the file
// before anything else looks at it.
Status Table::Impl::writeBack() {
  if (!pending() || fd < 0) return Status();
  held.clear();
  if (appendPending) {
    appendPending = false;
    clearDirty();
    // appendBlank() set recno to last + 1, so last is the number of records before the new one.
    const std::uint32_t last = recno - 1;
    std::uint32_t kept = 0;
    // With writes deferred, or records already kept back, the new record joins them in memory.
    // Otherwise it is written now, into the place appendBlank() found.
    const Status s = deferring || !added.empty() ? keepAppend(record, &kept)
                                                 : appendWrite(last, appendSize, appendTail, record);
    appendTail.clear();
    // Releases one level of the header lock appendBlank() took; the byte is freed when the depth
    // reaches zero, as in unlockHeader().
    if (headerLockDepth > 0 && --headerLockDepth == 0) {
      countHeld = false;
      lockbytes::unlock(fd, lockbytes::kHeaderByte);
    }
    // A failed append forgets the new record: the count goes back to last and the cursor to the
    // phantom record.
    if (!s) {
      count = last;
      toPhantom();
    }
    return s;
  }
  Status result;
  const std::vector<Field>& f = header.fields;
  for (std::size_t i = 0; i < f.size() && result; ++i) {
    if (!dirty[i]) continue;
    // A run of neighbouring changed fields in one write.
    std::size_t j = i;
    while (j + 1 < f.size() && dirty[j + 1] && f[j + 1].offset == f[j].offset + static_cast<std::uint32_t>(f[j].len)) ++j;
    const std::uint32_t from = f[i].offset;
    const std::uint32_t to = f[j].offset + static_cast<std::uint32_t>(f[j].len);
    if (!(result = put(record.data() + from, to - from, recordOffset(recno) + static_cast<off_t>(from), "write"))) {
      // The runs written before it are put back (not where the right to write lapsed).
      for (std::size_t k = 0; k < i && result.code() != Code::Fenced; ++k)
        if (dirty[k] && clean.size() == record.size())
          (void)put(clean.data() + f[k].offset, static_cast<std::size_t>(f[k].len),
                    recordOffset(recno) + static_cast<off_t>(f[k].offset), "write");
    }
    i = j;
  }
  clearDirty();
  // After a failure the buffer is read again so it shows the file; if even that read fails, the
  // cursor goes to the phantom record.
  if (result) {
    stampDate();
  } else if (!readAll(fd, record.data(), record.size(), recordOffset(recno))) {
    toPhantom();
  }
  return result;
}

// The first kept-back record takes the append slot, so stored becomes the file's record count and
// the numbers continue after it.
Status Table::Impl::keepAppend(std::string_view rec, std::uint32_t* n) {
  if (added.empty()) {
    std::uint64_t size = 0;
    std::string tail;
    if (Status s = appendSlot(&stored, &size, &tail); !s) return s;
  }
  const std::size_t len = header.recordLength;
  // Refuses the record that would need number 0xFFFFFFFF or beyond.
  if (std::uint64_t(stored) + added.size() / len >= 0xFFFFFFFFu) return Status(Code::DataWidth, path, "table full");
  added.append(rec);
  count = stored + static_cast<std::uint32_t>(added.size() / len);
  *n = count;
  return Status();
}

// The count must still equal stored. If another writer moved it, the numbers already given out
// would be wrong, so the write is refused as Corrupt. The end mark is appended only for the write
// and removed after it.
Status Table::Impl::writeAdded() {
  std::uint32_t last = 0;
  std::uint64_t size = 0;
  std::string tail;
  Status s = appendSlot(&last, &size, &tail);
  if (s && last != stored) s = Status(Code::Corrupt, path, "the record count moved while appends were kept back");
  if (!s) return s;
  added += '\x1A';
  s = appendRecords(last, size, tail, added);
  added.pop_back();
  return s;
}

// After a successful write the count stands. Unwritten records stop being counted, and a cursor on
// one of them moves to the phantom record.
void Table::Impl::forgetAdded(bool written) {
  if (added.empty()) return;
  std::string().swap(added);
  if (written) return;
  count = stored;
  if (!eof && recno > count) toPhantom();
}

// Registered at construction, so closeAll() finds it until the destructor removes it.
Table::Table() : d_(std::make_unique<Impl>()) {
  std::lock_guard<std::mutex> lock(registryMutex());
  registry().insert(this);
}

Table::~Table() {
  (void)close();  // no caller left to tell: writers close() first
  std::lock_guard<std::mutex> lock(registryMutex());
  registry().erase(this);
}

// The list is copied under the lock, and the tables are closed outside it.
void Table::closeAll() {
  std::vector<Table*> all;
  {
    std::lock_guard<std::mutex> lock(registryMutex());
    all.assign(registry().begin(), registry().end());
  }
  // What a table nobody closed still held back has no caller left to be told.
  for (Table* t : all) (void)t->close();
}

// *out is reset first, so a failure leaves an empty header. Versions fall into accepted, accepted
// read-only, unsupported, and anything else, which is not a table.
Status Table::parseHeader(std::string_view bytes, std::uint64_t fileSize, DbfHeader* out) {
  *out = DbfHeader{};
  if (bytes.size() < 32 || fileSize < 32) return Status(Code::Corrupt, {}, "header too short");
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  DbfHeader h;
  h.version = p[0];
  switch (h.version) {
    case 0x03: break;
    case 0xF5: h.memo = true; break;
    case 0x30: h.readOnly = true; break;
    case 0x31: case 0x32: h.readOnly = true; h.memo = true; break;
    case 0x83: case 0x8B: h.readOnly = true; h.memo = true; h.dbtMemo = true; break;
    case 0x02: case 0x04: case 0x05: case 0x43: case 0x63: case 0x7B: case 0xCB: case 0xE5: case 0xFB:
      return Status(Code::Unsupported, {}, "table version not supported");
    default: return Status(Code::Corrupt, {}, "not a table");
  }
  h.recordCount = le32(p + 4);
  h.headerLength = le16(p + 8);
  h.recordLength = le16(p + 10);
  h.flags = p[28];
  h.codePage = p[29];
  // dBASE IV marks an encrypted table in byte 15; its records are unreadable.
  if (p[15] != 0) return Status(Code::Unsupported, {}, "encrypted table");
  // The shortest valid header holds one field: 32 + 32 + 1 = 65 bytes.
  if (h.headerLength < 32 + 32 + 1) return Status(Code::Corrupt, {}, "header length too small");
  if (fileSize < h.headerLength) return Status(Code::Corrupt, {}, "file shorter than its header");
  if (bytes.size() < h.headerLength) return Status(Code::Corrupt, {}, "header truncated");
  if (h.recordLength < 2) return Status(Code::Corrupt, {}, "record length too small");
  std::uint32_t offset = 1;
  bool terminated = false;
  // Field descriptors follow every 32 bytes until the 0x0D terminator. A descriptor that would
  // leave no room for the terminator ends the loop, and the missing terminator is then reported.
  for (std::uint32_t at = 32; at < h.headerLength; at += 32) {
    if (p[at] == 0x0D) {
      terminated = true;
      break;
    }
    if (at + 32 + 1 > h.headerLength) break;
    const unsigned char* f = p + at;
    Field field;
    std::size_t n = 0;
    while (n < 11 && f[n] != 0) ++n;
    if (n == 0 || n > 10) return Status(Code::Corrupt, {}, "bad field name");
    for (std::size_t i = 0; i < n; ++i)
      if (f[i] < 0x20) return Status(Code::Corrupt, {}, "bad field name");
    field.name = cp1252::upper(std::string_view(reinterpret_cast<const char*>(f), n));
    field.type = static_cast<char>(f[11]);
    field.len = f[16];
    field.dec = f[17];
    // Offsets start at 1, because byte 0 of each record is the deletion mark.
    field.offset = offset;
    if (h.version >= 0x30 && h.version <= 0x32) field.flags = f[18];
    if (field.len < 1) return Status(Code::Corrupt, {}, "field length 0");
    switch (field.type) {
      case 'C': break;
      case 'N': case 'F':
        if (field.len > 20 || field.dec > field.len) return Status(Code::Corrupt, {}, "bad numeric field");
        break;
      case 'L': if (field.len != 1) return Status(Code::Corrupt, {}, "bad logical field"); break;
      case 'D': if (field.len != 8) return Status(Code::Corrupt, {}, "bad date field"); break;
      case 'M':
        if (field.len != 10 && field.len != 4) return Status(Code::Corrupt, {}, "bad memo field");
        h.memo = true;
        break;
      case '0':  // Visual FoxPro's _NullFlags: one bit per field that may be null
        if (h.nullFlagsField >= 0) return Status(Code::Corrupt, {}, "two null flag fields");
        h.nullFlagsField = static_cast<int>(h.fields.size());
        h.readOnly = true;
        break;
      // Any other type makes the whole table read-only, since its fields are never written.
      default:  // I B Y T G P V Q W ...: skipped by their length, never written
        if (isMemoType(field.type)) h.memo = true;
        h.readOnly = true;
        break;
    }
    offset += static_cast<std::uint32_t>(field.len);
    if (offset > h.recordLength) return Status(Code::Corrupt, {}, "field past the end of the record");
    h.fields.push_back(std::move(field));
  }
  if (!terminated) return Status(Code::Corrupt, {}, "field list not terminated");
  if (h.fields.empty()) return Status(Code::Corrupt, {}, "no fields");
  // Null bits go to the nullable fields in field order; a variable-length
  // field (V, Q) takes a bit of its own before its null bit.
  if (h.nullFlagsField >= 0) {
    // A field with flag 0x01 takes no bit. If field A is nullable and V-type field B is nullable,
    // A gets bit 0, B skips bit 1 and gets bit 2. All bits used must fit the flag field's 8 bits
    // per byte.
    int bit = 0;
    for (Field& f : h.fields) {
      if (f.flags & 0x01) continue;
      if (f.type == 'V' || f.type == 'Q') ++bit;
      if (f.flags & 0x02) f.nullBit = bit++;
    }
    if (bit > 8 * h.fields[static_cast<std::size_t>(h.nullFlagsField)].len)
      return Status(Code::Corrupt, {}, "null flag field too short");
  }
  // The header ends right after the terminator, or after the 263-byte backlink
  // some writers add, or after one padding byte (dBASE writers).
  const std::uint32_t ownLength = 32 + 32 * static_cast<std::uint32_t>(h.fields.size()) + 1;
  if (h.headerLength != ownLength && h.headerLength != ownLength + 1 && h.headerLength != ownLength + 263)
    return Status(Code::Corrupt, {},
                  "header length " + std::to_string(h.headerLength) + " does not fit " +
                      std::to_string(h.fields.size()) + " fields (" + std::to_string(ownLength) + ")");
  // The fields and the deletion byte must fill the record exactly.
  if (offset != h.recordLength)
    return Status(Code::Corrupt, {},
                  "record length " + std::to_string(h.recordLength) + " does not fit the fields (" +
                      std::to_string(offset) + ")");
  *out = std::move(h);
  return Status();
}

// With header 129, record length 50 and count 2, the expected size is 229. Sizes 229 and 230 (with
// a 0x1A tail) pass, as do 279 and 280 when the extra 50 bytes are all blanks. A size of 228 or
// 231 is Corrupt.
Status Table::checkFileSize(const DbfHeader& header, std::uint64_t fileSize, std::string_view tail) {
  const std::uint64_t records = std::uint64_t(header.recordCount) * header.recordLength;
  const std::uint64_t expected = header.headerLength + records;
  const std::uint64_t held = fileSize > header.headerLength ? (fileSize - header.headerLength) / header.recordLength : 0;
  const auto found = [&] {
    return "record count " + std::to_string(header.recordCount) + " in the header, the file of " +
           std::to_string(fileSize) + " bytes holds " + std::to_string(held) + " records";
  };
  if (fileSize < expected) return Status(Code::Corrupt, {}, found());
  std::uint64_t rest = fileSize - expected;
  // One blank record past the count: an append that stopped before it counted its record.
  if (rest >= header.recordLength && tail.size() >= header.recordLength &&
      tail.find_first_not_of(' ') >= header.recordLength) {
    rest -= header.recordLength;
    tail.remove_prefix(header.recordLength);
  }
  if (rest == 0 || (rest == 1 && tail.size() == 1 && tail[0] == '\x1A')) return Status();
  return Status(Code::Corrupt, {}, found());
}

// Field names are upper-cased and must start with a letter or underscore, hold only A to Z, 0 to 9
// and underscore, and differ from each other.
Status Table::create(const std::string& path, const std::vector<FieldDef>& defs) {
  if (defs.empty() || defs.size() > 255) return Status(Code::Argument, path, "field count");
  std::vector<Field> fields;
  std::uint32_t offset = 1;
  bool memo = false;
  std::set<std::string> names;
  for (const FieldDef& def : defs) {
    Field f;
    f.name = cp1252::upper(def.name);
    f.type = static_cast<char>(cp1252::upper(static_cast<unsigned char>(def.type)));
    f.len = def.len;
    f.dec = def.dec;
    f.offset = offset;
    const std::string what = "field " + def.name;
    if (f.name.empty() || f.name.size() > 10 || !((f.name[0] >= 'A' && f.name[0] <= 'Z') || f.name[0] == '_'))
      return Status(Code::Argument, path, what + ": bad name");
    for (char c : f.name)
      if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
        return Status(Code::Argument, path, what + ": bad name");
    if (!names.insert(f.name).second) return Status(Code::Argument, path, what + ": duplicate name");
    bool good = false;
    switch (f.type) {
      case 'C': good = f.len >= 1 && f.len <= 254 && f.dec == 0; break;
      // A numeric field's decimals need room for the point and one digit: length 5 allows up to 3
      // decimals.
      case 'N': case 'F': good = f.len >= 1 && f.len <= 20 && f.dec >= 0 && (f.dec == 0 || f.dec <= f.len - 2); break;
      case 'L': good = f.len == 1 && f.dec == 0; break;
      case 'D': good = f.len == 8 && f.dec == 0; break;
      case 'M': good = f.len == 10 && f.dec == 0; memo = true; break;
      default: break;
    }
    if (!good) return Status(Code::Argument, path, what + ": bad type, length or decimals");
    offset += static_cast<std::uint32_t>(f.len);
    fields.push_back(std::move(f));
  }
  // The limit includes the deletion byte, which offset started with.
  if (offset > 65500) return Status(Code::Argument, path, "record too long");

  const std::string target = win::resolveCase(withDefaultExtension(path, ".dbf"));
  const std::string folder = win::folderNoSlash(target);
  // A write in the folder: asked before any file is made there.
  WriteRight right;
  if (Status s = right.take(target); !s) return s.setGenCode(gen::kCreate);
  std::string tmp;
  if (Status s = makeTempFile(folder, ".dbf", &tmp); !s) return s;
  const std::string tmpMemo = withExtension(tmp, ".fpt");
  auto fail = [&](Status s) {
    ::unlink(tmp.c_str());
    if (memo) ::unlink(tmpMemo.c_str());
    return s;
  };
  std::string bytes = buildHeader(fields, memo ? kVersionMemo : kVersionPlain, 0, offset);
  // An empty table is the header followed by the end mark.
  bytes += '\x1A';
  Status opened;
  const int fd = openRegular(tmp, O_WRONLY | O_TRUNC | O_NOFOLLOW, 0, &opened);
  if (fd < 0) return fail(opened.setGenCode(gen::kCreate));
  Status written;
  if (win::failAt(failpoint::kCreateWrite)) written = Status(Code::Io, target, failpoint::kCreateWrite);
  else if (!writeAll(fd, bytes.data(), bytes.size(), 0)) written = Status::fromErrno(errno, Code::Io, target, "write");
  else if (win::failAt(failpoint::kCreateSync)) written = Status(Code::Io, target, failpoint::kCreateSync);
  else if (::fsync(fd) != 0) written = Status::fromErrno(errno, Code::Io, target, "sync");
  closeHeld(fd);
  if (!written) return fail(written.setGenCode(gen::kCreate));
  if (memo) {
    if (Status s = MemoFile::create(tmpMemo); !s) return fail(s);
  }
  if (win::failAt(failpoint::kCreateRename)) return fail(Status(Code::Io, target, failpoint::kCreateRename).setGenCode(gen::kCreate));
  // The write right is asked again just before the files are replaced.
  if (Status s = right.holds(); !s) return fail(s);
  if (Status s = replaceTableFiles(target, tmp, kAllFiles); !s) return fail(s);
  return Status();
}

Status Table::open(const std::string& pathIn, const OpenOptions& options) {
  // What the file open before still held back is told by this call.
  if (Status s = close(); !s) return s;
  Impl& d = *d_;
  std::string path = win::resolveCase(withDefaultExtension(pathIn, ".dbf"));
  // While a replace of this name is being settled, the open is refused as a sharing violation.
  if (settleReplacesOf(path)) return Status(Code::SharingViolation, path, "being replaced");
  path = win::resolveCase(withDefaultExtension(pathIn, ".dbf"));
  bool readOnly = options.readOnly;
  d.named.note(path);
  Status opened;
  // A shared read-only open uses O_RDONLY. Otherwise the file is opened read-write, and a
  // read-only request refused with OS code 5 tries again with O_RDONLY.
  int fd = openRegular(path, readOnly && !options.exclusive ? O_RDONLY : O_RDWR, 0, &opened);
  if (fd < 0 && opened.code() != Code::NotAFile && (opened.osCode() == 5) && readOnly)
    fd = openRegular(path, O_RDONLY, 0, &opened);
  if (fd < 0) return opened.setGenCode(gen::kOpen);
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    closeHeld(fd);
    return Status::fromErrno(errno, Code::Io, path, "open").setGenCode(gen::kOpen);
  }
  // writable follows the descriptor actually obtained, so an exclusive request that fell back to
  // read-only ends neither exclusive nor writable.
  const bool writable = (::fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDWR;
  // An exclusive writable open asks writeGateOpen() and takes the open byte for writing; all
  // others take it for reading. A conflict means the file is opened elsewhere in the other way.
  const bool locked =
      (!(options.exclusive && writable) || writeGateOpen(path)) &&
      lockbytes::tryLock(fd, lockbytes::kOpenByte,
                         options.exclusive && writable ? lockbytes::Mode::Write : lockbytes::Mode::Read);
  if (!locked) {
    closeHeld(fd);
    return Status(Code::SharingViolation, path, options.exclusive ? "open exclusive" : "open shared");
  }
  const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
  unsigned char first[32];
  if (size < 32 || !readAll(fd, first, 32, 0)) {
    closeHeld(fd);
    return Status(Code::Corrupt, path, "header too short").setGenCode(gen::kOpen);
  }
  // The header length comes from bytes 8 and 9, cut at the file size, and is at least 32.
  const std::size_t want = std::min<std::uint64_t>(le16(first + 8), size);
  std::string headerBytes(std::max<std::size_t>(want, 32), '\0');
  if (!readAll(fd, headerBytes.data(), headerBytes.size(), 0)) {
    closeHeld(fd);
    return Status(Code::Corrupt, path, "header unreadable").setGenCode(gen::kOpen);
  }
  DbfHeader header;
  Status checked = parseHeader(headerBytes, size, &header);
  if (checked) checked = checkSize(fd, options.exclusive && writable, &header);
  if (!checked) {
    closeHeld(fd);
    Status r(checked.code(), checked.code() == Code::MemoMissing ? withExtension(path, ".dbt") : path,
             checked.description());
    return r.setGenCode(gen::kOpen);
  }
  // The companion memo file is .dbt or .fpt as the header says. A .dbt file only has to exist.
  if (header.memo) {
    const char* ext = header.dbtMemo ? ".dbt" : ".fpt";
    const std::string memoPath = findCompanion(path, ext);
    if (memoPath.empty()) {
      closeHeld(fd);
      return Status(Code::MemoMissing, withExtension(path, ext), "memo file missing");
    }
    if (header.dbtMemo) {
      // Present as the header demands; its memos are not read.
    } else if (Status s = d.memo.open(memoPath, readOnly || header.readOnly || !writable); !s) {
      closeHeld(fd);
      return Status(s.code(), s.fileName(), s.description()).setOsCode(s.osCode()).setGenCode(gen::kOpen);
    }
    if (!header.dbtMemo) d.memoPath = memoPath;
  }
  d.fd = fd;
  d.dev = st.st_dev;
  d.ino = st.st_ino;
  d.path = path;
  d.header = std::move(header);
  d.exclusive = options.exclusive && writable;
  d.readOnly = readOnly || d.header.readOnly || !writable;
  d.count = d.header.recordCount;
  // The count is marked unknown, so the first readCount() checks the header's count against the
  // size again.
  d.rawCount = 0xFFFFFFFFu;
  d.blank.assign(d.header.recordLength, ' ');
  d.headerLockDepth = 0;
  d.countHeld = false;
  d.fileLocked = false;
  d.dateStamped = false;
  d.ownEnd = 0;
  d.dirty.assign(d.header.fields.size(), false);
  d.anyDirty = false;
  d.appendPending = false;
  (void)goTop();
  return Status();
}

// The cursor's pending changes are written first, and their result is returned after everything is
// reset. Deferred and kept-back records are dropped unwritten.
Status Table::close() {
  Impl& d = *d_;
  const Status written = d.fd >= 0 ? d.writeBack() : Status();
  closeHeld(d.fd);
  d.fd = -1;
  d.deferring = false;
  d.deferred.clear();  // a batch writes what it kept back before it closes the table
  std::string().swap(d.added);
  d.holding = false;
  d.held.clear();
  d.memo.close();
  d.path.clear();
  d.memoPath.clear();
  d.header = DbfHeader{};
  d.count = 0;
  d.rawCount = 0xFFFFFFFFu;
  d.recno = 1;
  d.eof = d.bof = true;
  d.record.clear();
  d.blank.clear();
  d.headerLockDepth = 0;
  d.countHeld = false;
  d.fileLocked = false;
  d.ownEnd = 0;
  d.dirty.clear();
  d.anyDirty = false;
  d.appendPending = false;
  return written;
}

// The name must still lead to the same device and inode as at open, then to the same replace mark,
// and the memo file must pass its own check.
Status Table::checkStillNamed() const {
  Impl& d = *d_;  // the marks' last look is kept
  if (d.fd < 0) return Status(Code::NotOpen);
  struct stat st;
  if (::stat(d.path.c_str(), &st) != 0) {
    if (errno == ENOENT) return Status(Code::Replaced, d.path, "removed while open");
    return Status::fromErrno(errno, Code::Io, d.path, "stat");
  }
  if (st.st_dev != d.dev || st.st_ino != d.ino) return Status(Code::Replaced, d.path, "replaced by another file while open");
  // A share need not keep file numbers: the replace marks tell.
  if (Status s = d.named.still(d.path); !s) return s;
  return d.memo.stillNamed();
}

Status Table::flush() {
  if (d_->fd < 0) return Status(Code::NotOpen);
  return d_->writeBack();
}

bool Table::isOpen() const { return d_->fd >= 0; }
bool Table::exclusive() const { return d_->exclusive; }
bool Table::readOnly() const { return d_->readOnly; }
const std::string& Table::path() const { return d_->path; }
const std::string& Table::memoPath() const { return d_->memoPath; }
std::uint8_t Table::version() const { return d_->header.version; }
std::uint8_t Table::flags() const { return d_->header.flags; }
const std::vector<Field>& Table::fields() const { return d_->header.fields; }
int Table::fieldCount() const { return static_cast<int>(d_->header.fields.size()); }
std::uint32_t Table::recordLength() const { return d_->header.recordLength; }
std::uint32_t Table::headerLength() const { return d_->header.headerLength; }
const MemoFile* Table::memo() const { return d_->memo.isOpen() ? &d_->memo : nullptr; }

Status Table::setFlags(std::uint8_t flags) {
  Impl& d = *d_;
  if (d.fd < 0) return Status(Code::NotOpen);
  if (d.readOnly) return Status(Code::ReadOnly, d.path);
  if (Status s = d.put(&flags, 1, 28, "write header"); !s) return s;
  d.header.flags = flags;
  return Status();
}

int Table::fieldIndex(std::string_view name) const {
  const auto& f = d_->header.fields;
  for (std::size_t i = 0; i < f.size(); ++i)
    if (cp1252::equalNoCase(f[i].name, name)) return static_cast<int>(i);
  return -1;
}

std::vector<FieldDef> Table::structure() const {
  std::vector<FieldDef> rows;
  for (const Field& f : d_->header.fields) rows.push_back({f.name, f.type, f.len, f.dec});
  return rows;
}

// An exclusive handle never reads the count again, since no one else can append.
std::uint32_t Table::recCount() {
  if (d_->fd < 0) return 0;
  // A count that cannot be read leaves the one known; the next move or write reports the error.
  if (!d_->exclusive) (void)d_->readCount();
  return d_->count;
}

// The cache is emptied both when holding starts and when it stops.
void Table::holdRecords(bool on) {
  d_->holding = on && d_->fd >= 0;
  d_->held.clear();
}

std::uint32_t Table::knownCount() const { return d_->fd < 0 ? 0 : d_->count; }

// changed reports only a change of the record count.
Status Table::refresh(bool* changed) {
  Impl& d = *d_;
  if (changed) *changed = false;
  if (d.fd < 0) return Status(Code::NotOpen);
  const std::uint32_t before = d.count;
  if (Status s = d.readCount(); !s) return s;
  if (changed) *changed = before != d.count;
  return Status();
}

// Order: pending cursor changes, then the range (with the count read again on a shared handle),
// then a deferred change, a kept-back record, the held cache, and last the file.
Status Table::readRecord(std::uint32_t recno, std::string* buffer) {
  Impl& d = *d_;
  if (d.fd < 0) {
    buffer->clear();
    return Status(Code::NotOpen);
  }
  if (Status s = d.writeBack(); !s) {
    *buffer = d.blank;
    return s;
  }
  if (recno < 1 || recno > d.count) {
    if (!d.exclusive)
      if (Status s = d.readCount(); !s) {
        *buffer = d.blank;
        return s;
      }
    if (recno < 1 || recno > d.count) {
      *buffer = d.blank;
      return Status(Code::AtEof, d.path);
    }
  }
  if (const auto it = d.deferred.find(recno); it != d.deferred.end()) {
    *buffer = it->second;
    return Status();
  }
  if (const std::size_t at = d.addedAt(recno); at != std::string::npos) {
    buffer->assign(d.added, at, d.header.recordLength);
    return Status();
  }
  if (d.heldRecord(recno, buffer)) return Status();
  if (win::failAt(failpoint::kReadRecord)) {
    *buffer = d.blank;
    return Status(Code::Io, d.path, failpoint::kReadRecord).setGenCode(gen::kRead);
  }
  buffer->resize(d.header.recordLength);
  if (!readAll(d.fd, buffer->data(), buffer->size(), d.recordOffset(recno))) {
    *buffer = d.blank;
    // An append another handle took back since the count was read.
    if (!d.exclusive && d.readCount() && recno > d.count) return Status(Code::AtEof, d.path);
    return Status(Code::Corrupt, d.path, "record unreadable");
  }
  return Status();
}

Status Table::readRecords(std::uint32_t first, std::uint32_t n, std::string* buffer) {
  Impl& d = *d_;
  buffer->clear();
  if (d.fd < 0) return Status(Code::NotOpen);
  if (Status s = d.writeBack(); !s) return s;
  if (n == 0) return Status();
  // last is computed in 64 bits, so first + n - 1 cannot wrap.
  const std::uint64_t last = static_cast<std::uint64_t>(first) + n - 1;
  if (first < 1 || last > d.count) {
    if (!d.exclusive)
      if (Status s = d.readCount(); !s) return s;
    if (first < 1 || last > d.count) return Status(Code::AtEof, d.path);
  }
  const std::size_t len = d.header.recordLength;
  buffer->resize(static_cast<std::size_t>(n) * len);
  // The records of the file, then those kept back.
  const std::uint32_t stored = d.inFile();
  // With stored 10, two kept back, first 9 and n 4: records 9 and 10 come from the file, and 11
  // and 12 from added, starting at offset 0. Deferred changes are laid over the result afterwards.
  const std::uint32_t fromFile = first > stored ? 0 : static_cast<std::uint32_t>(std::min<std::uint64_t>(last, stored) - first + 1);
  if (fromFile > 0 && !readAll(d.fd, buffer->data(), fromFile * len, d.recordOffset(first))) {
    buffer->clear();
    return Status(Code::Corrupt, d.path, "record unreadable");
  }
  if (fromFile < n)
    std::memcpy(buffer->data() + fromFile * len, d.added.data() + d.addedAt(first + fromFile), (n - fromFile) * len);
  for (auto it = d.deferred.lower_bound(first); it != d.deferred.end() && it->first <= last; ++it)
    buffer->replace(static_cast<std::size_t>(it->first - first) * d.header.recordLength, d.header.recordLength,
                    it->second);
  return Status();
}

Status Table::Impl::current(std::uint32_t n, std::string* out) {
  if (const auto it = deferred.find(n); it != deferred.end()) {
    *out = it->second;
    return Status();
  }
  if (const std::size_t at = addedAt(n); at != std::string::npos) {
    out->assign(added, at, header.recordLength);
    return Status();
  }
  out->resize(header.recordLength);
  if (!readAll(fd, out->data(), out->size(), recordOffset(n))) return Status(Code::Corrupt, path, "record unreadable");
  return Status();
}

// A kept-back record changes in memory. Without deferral the bytes are written at once; with
// deferral the whole record as this handle sees it is copied, changed, and kept (the held cache
// too).
Status Table::Impl::change(std::uint32_t n, std::size_t from, std::string_view bytes, const char* what) {
  // A record kept back is not in the file yet: it changes in memory.
  if (const std::size_t at = addedAt(n); at != std::string::npos) {
    added.replace(at + from, bytes.size(), bytes);
    return Status();
  }
  if (!deferring) {
    Status s = put(bytes.data(), bytes.size(), recordOffset(n) + static_cast<off_t>(from), what);
    if (s) ++recordsWritten;
    return s;
  }
  std::string rec;
  if (Status s = current(n, &rec); !s) return s;
  rec.replace(from, bytes.size(), bytes);
  patchHeld(n, rec);
  deferred[n] = std::move(rec);
  return Status();
}

void Table::deferWrites(bool on) {
  Impl& d = *d_;
  // Deferral is only switched on for an open, writable handle.
  d.deferring = on && d.fd >= 0 && !d.readOnly;
}

bool Table::deferring() const { return d_->deferring; }

Status Table::writeDeferred() {
  Impl& d = *d_;
  Status result;
  const std::size_t len = d.header.recordLength;
  // Neighbouring records in one write, at most about half a megabyte each.
  const std::size_t perRun = std::max<std::size_t>(1, (512u << 10) / std::max<std::size_t>(len, 1));
  std::string run;
  auto it = d.deferred.begin();
  while (result && it != d.deferred.end()) {
    const std::uint32_t first = it->first;
    std::uint32_t next = first;
    run.clear();
    while (it != d.deferred.end() && it->first == next && run.size() / len < perRun) {
      run += it->second;
      ++next;
      ++it;
    }
    if ((result = d.put(run.data(), run.size(), d.recordOffset(first), "write")))
      d.recordsWritten += next - first;
  }
  if (result && !d.deferred.empty()) d.stampDate();
  // The appended records after the changed ones, the count last.
  const bool appended = !d.added.empty();
  if (result && appended) {
    // Kept-back appends are written after the changed records, under the header lock, with the
    // count last.
    result = lockHeader();
    if (result) {
      result = d.writeAdded();
      unlockHeader();
    }
  }
  if (!result) d.held.clear();  // what was not written is not kept as if it were
  // Deferred changes are cleared whether or not they were written. Kept-back records stay counted
  // only if they were written.
  d.deferred.clear();
  d.forgetAdded(result && appended);
  return result;
}

void Table::dropDeferred() {
  Impl& d = *d_;
  d.forgetAdded(false);
  if (d.deferred.empty()) return;
  d.deferred.clear();
  d.held.clear();
}

std::uint64_t Table::recordsWritten() const { return d_->recordsWritten; }

std::string Table::blankRecord() const { return d_->blank; }

// A bad field number or a buffer too short for the field gives an empty view.
std::string_view Table::fieldBytes(std::string_view buffer, int i) const {
  const auto& f = d_->header.fields;
  if (i < 0 || i >= static_cast<int>(f.size())) return {};
  const Field& fd = f[static_cast<std::size_t>(i)];
  if (fd.offset + static_cast<std::size_t>(fd.len) > buffer.size()) return {};
  return buffer.substr(fd.offset, static_cast<std::size_t>(fd.len));
}

// A field with null bit 10 is null when bit 2 of byte 1 of the null flags field is set.
bool Table::isNull(std::string_view buffer, int i) const {
  const DbfHeader& h = d_->header;
  if (h.nullFlagsField < 0 || i < 0 || i >= fieldCount()) return false;
  const int bit = h.fields[static_cast<std::size_t>(i)].nullBit;
  if (bit < 0) return false;
  const std::string_view flags = fieldBytes(buffer, h.nullFlagsField);
  const auto byte = static_cast<std::size_t>(bit / 8);
  return byte < flags.size() && ((static_cast<unsigned char>(flags[byte]) >> (bit % 8)) & 1) != 0;
}

bool Table::memoBlock(std::string_view fieldBytes, std::uint32_t* block) { return memoPointer(fieldBytes, block); }

// A zero block means an empty memo and succeeds. A pointer that is not a number is damaged, and a
// dBASE memo file is not read.
Status Table::readMemoBytes(std::string_view buffer, int i, std::string* bytes, std::uint64_t maxBytes) const {
  bytes->clear();
  if (d_->fd < 0) return Status(Code::NotOpen);
  if (i < 0 || i >= fieldCount()) return Status(Code::Argument, d_->path, "field number");
  const Field& f = d_->header.fields[static_cast<std::size_t>(i)];
  if (!isMemoType(f.type)) return Status(Code::DataType, d_->path, "not a memo field");
  std::uint32_t block = 0;
  if (!memoPointer(fieldBytes(buffer, i), &block)) return Status(Code::Corrupt, d_->path, "bad memo pointer");
  if (block == 0) return Status();
  if (d_->header.dbtMemo) return Status(Code::Unsupported, d_->path, "dBASE memo file");
  if (!d_->memo.isOpen()) return Status(Code::MemoMissing, d_->path);
  return d_->memo.read(block, bytes, maxBytes);
}

// A null field gives monostate. A logical is true only for T, t, Y or y. A memo that cannot be
// read gives an empty string along with the failure.
Status Table::getField(std::string_view buffer, int i, Value* out) const {
  *out = std::monostate{};
  if (d_->fd < 0) return Status(Code::NotOpen);
  if (i < 0 || i >= fieldCount()) return Status(Code::Argument, d_->path, "field number");
  const Field& f = d_->header.fields[static_cast<std::size_t>(i)];
  const std::string_view raw = fieldBytes(buffer, i);
  if (raw.size() != static_cast<std::size_t>(f.len)) return Status(Code::Argument, d_->path, "short record buffer");
  if (isNull(buffer, i)) return Status();
  switch (f.type) {
    case 'C': *out = cp1252::toUtf8(raw); return Status();
    case 'N': case 'F': *out = parseNumber(raw); return Status();
    case 'L': {
      const char c = raw[0];
      *out = c == 'T' || c == 't' || c == 'Y' || c == 'y';
      return Status();
    }
    case 'D': *out = Date::fromDtos(raw); return Status();
    case 'M': {
      std::string bytes;
      Status s = readMemoBytes(buffer, i, &bytes);
      *out = cp1252::toUtf8(bytes);
      if (!s) *out = std::string();
      return s;
    }
    default: *out = cp1252::toUtf8(raw); return Status();
  }
}

Status Table::checkRecord(std::string_view buffer) const {
  const Impl& d = *d_;
  if (d.fd < 0) return Status(Code::NotOpen);
  if (buffer.size() != d.header.recordLength) return Status(Code::Corrupt, d.path, "record incomplete");
  if (buffer[0] != ' ' && buffer[0] != '*') return Status(Code::Corrupt, d.path, "record: bad deletion mark");
  for (int i = 0; i < fieldCount(); ++i) {
    const Field& f = d.header.fields[static_cast<std::size_t>(i)];
    const std::string_view raw = fieldBytes(buffer, i);
    bool good = true;
    switch (f.type) {
      case 'N': case 'F':
        good = raw.find_first_not_of(" 0123456789.+-*Ee") == std::string_view::npos;
        break;
      // Numbers allow digits, blanks, sign, point, exponent and asterisks. Dates may be blank or
      // all zeros, otherwise 8 digits with month 01 to 12 and day 01 to 31 by text.
      case 'L': good = std::string_view("TtFfYyNn? ").find(raw[0]) != std::string_view::npos; break;
      case 'D':
        if (raw.find_first_not_of(' ') == std::string_view::npos || raw == "00000000") break;
        good = raw.find_first_not_of("0123456789") == std::string_view::npos &&
               (raw.substr(4, 2) >= "01" && raw.substr(4, 2) <= "12") &&
               (raw.substr(6, 2) >= "01" && raw.substr(6, 2) <= "31");
        break;
      case 'M': {
        std::string bytes;
        good = readMemoBytes(buffer, i, &bytes).ok();
        break;
      }
      default: break;
    }
    if (!good) return Status(Code::Corrupt, d.path, "record: field " + f.name + " unreadable");
  }
  return Status();
}

// Only the field's bytes in the buffer change. Text is converted and then padded with blanks or
// cut to the length, so "abc" in a field of length 5 becomes "abc  ".
Status Table::encodeField(int i, const Value& value, std::string* buffer) const {
  if (d_->fd < 0) return Status(Code::NotOpen);
  if (i < 0 || i >= fieldCount()) return Status(Code::Argument, d_->path, "field number");
  const Field& f = d_->header.fields[static_cast<std::size_t>(i)];
  if (buffer->size() < f.offset + static_cast<std::size_t>(f.len)) return Status(Code::Argument, d_->path, "short record buffer");
  const auto what = [&f] { return "field " + f.name; };
  std::string bytes;
  switch (f.type) {
    case 'C': {
      const auto* text = std::get_if<std::string>(&value);
      if (!text) return Status(Code::DataType, d_->path, what());
      bytes = cp1252::fromUtf8(*text);
      bytes.resize(static_cast<std::size_t>(f.len), ' ');
      break;
    }
    case 'N': case 'F': {
      const auto* num = std::get_if<double>(&value);
      if (!num) return Status(Code::DataType, d_->path, what());
      if (!formatNumber(*num, f.len, f.dec, &bytes)) return Status(Code::DataWidth, d_->path, what());
      break;
    }
    case 'L': {
      const auto* b = std::get_if<bool>(&value);
      if (!b) return Status(Code::DataType, d_->path, what());
      bytes = *b ? "T" : "F";
      break;
    }
    case 'D': {
      const auto* dt = std::get_if<Date>(&value);
      if (!dt) return Status(Code::DataType, d_->path, what());
      bytes = dt->dtos();
      break;
    }
    case 'M': return Status(Code::Argument, d_->path, what() + ": memo fields are written with putField");
    default: return Status(Code::Unsupported, d_->path, what());
  }
  buffer->replace(f.offset, static_cast<std::size_t>(f.len), bytes);
  return Status();
}

// Writes one field of any record, bypassing the cursor buffer except to keep its copy in step.
Status Table::putField(std::uint32_t recno, int i, const Value& value) {
  Impl& d = *d_;
  if (!d.deferring) d.held.clear();
  if (d.fd < 0) return Status(Code::NotOpen);
  if (d.readOnly) return Status(Code::ReadOnly, d.path);
  if (i < 0 || i >= fieldCount()) return Status(Code::Argument, d.path, "field number");
  if (Status s = d.writeBack(); !s) return s;
  if (recno < 1 || recno > d.count) {
    if (Status s = d.readCount(); !s) return s;
    if (recno < 1 || recno > d.count) return Status(Code::AtEof, d.path);
  }
  const Field& f = d.header.fields[static_cast<std::size_t>(i)];
  std::string bytes;
  if (f.type == 'M') {
    const auto* text = std::get_if<std::string>(&value);
    if (!text) return Status(Code::DataType, d.path, "field " + f.name);
    if (!d.memo.isOpen()) return Status(Code::MemoMissing, d.path);
    std::string rec;
    if (Status s = d.current(recno, &rec); !s) return s;
    const std::string old = rec.substr(f.offset, static_cast<std::size_t>(f.len));
    std::uint32_t oldBlock = 0;
    if (!memoPointer(old, &oldBlock)) oldBlock = 0;  // a damaged pointer is replaced, never followed
    std::uint32_t block = 0;
    // Kept back, the record still names the old text: the new one goes to a block of its own.
    if (Status s = d.memo.write(d.deferring ? 0 : oldBlock, cp1252::fromUtf8(*text), &block); !s) return s;
    if (f.len == 4) {
      bytes.assign(4, '\0');
      putLe32(reinterpret_cast<unsigned char*>(bytes.data()), block);
    } else if (block == 0) {
      bytes.assign(static_cast<std::size_t>(f.len), ' ');
    } else {
      bytes = std::to_string(block);
      bytes.insert(0, static_cast<std::size_t>(f.len) - bytes.size(), ' ');
    }
  } else {
    std::string buf = d.blank;
    if (Status s = encodeField(i, value, &buf); !s) return s;
    bytes = buf.substr(f.offset, static_cast<std::size_t>(f.len));
  }
  if (Status s = d.change(recno, f.offset, bytes, "write"); !s) return s;
  if (!d.deferring) d.stampDate();
  // The cursor's copy is kept in step when it stands on this record.
  if (!d.eof && d.recno == recno && d.record.size() == d.header.recordLength)
    d.record.replace(f.offset, static_cast<std::size_t>(f.len), bytes);
  return Status();
}

Status Table::writeChanged(std::uint32_t recno, std::string_view before, std::string_view after) {
  Impl& d = *d_;
  if (d.fd < 0) return Status(Code::NotOpen);
  if (d.readOnly) return Status(Code::ReadOnly, d.path);
  if (before.size() != d.header.recordLength || after.size() != d.header.recordLength)
    return Status(Code::Argument, d.path, "record buffer");
  if (Status s = d.writeBack(); !s) return s;
  if (recno < 1 || recno > d.count) {
    if (Status s = d.readCount(); !s) return s;
    if (recno < 1 || recno > d.count) return Status(Code::AtEof, d.path);
  }
  if (const std::size_t at = d.addedAt(recno); at != std::string::npos) {
    d.added.replace(at, after.size(), after);
    if (!d.eof && d.recno == recno && d.record.size() == d.header.recordLength) d.record.assign(after);
    return Status();
  }
  if (d.deferring) {
    // Kept back whole: no other handle writes the table meanwhile.
    d.patchHeld(recno, after);
    d.deferred[recno] = std::string(after);
    if (!d.eof && d.recno == recno && d.record.size() == d.header.recordLength) d.record.assign(after);
    return Status();
  }
  // Spans: the deletion mark, then each field; neighbouring changed spans go in one write.
  const std::vector<Field>& f = d.header.fields;
  // Span 0 is the deletion byte (0 to 1), and span k is field k - 1. A changed mark and first
  // field merge into one write from byte 0 to 1 + that field's length.
  const auto spanStart = [&](std::size_t k) { return k == 0 ? 0u : f[k - 1].offset; };
  const auto spanEnd = [&](std::size_t k) { return k == 0 ? 1u : f[k - 1].offset + static_cast<std::uint32_t>(f[k - 1].len); };
  const auto changed = [&](std::size_t k) {
    return before.substr(spanStart(k), spanEnd(k) - spanStart(k)) != after.substr(spanStart(k), spanEnd(k) - spanStart(k));
  };
  const off_t base = d.recordOffset(recno);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> written;
  bool any = false;
  for (std::size_t k = 0; k <= f.size(); ++k) {
    if (!changed(k)) continue;
    std::size_t j = k;
    while (j + 1 <= f.size() && changed(j + 1) && spanStart(j + 1) == spanEnd(j)) ++j;
    const std::uint32_t from = spanStart(k), to = spanEnd(j);
    if (Status s = d.put(after.data() + from, to - from, base + static_cast<off_t>(from), "write"); !s) {
      d.held.clear();
      // What this call wrote is put back (not where the right to write lapsed).
      if (s.code() != Code::Fenced)
        for (const auto& [a, b] : written) (void)d.put(before.data() + a, b - a, base + static_cast<off_t>(a), "write");
      return s;
    }
    written.emplace_back(from, to);
    any = true;
    k = j;
  }
  if (any) {
    d.stampDate();
    ++d.recordsWritten;
  }
  d.patchHeld(recno, after);
  if (!d.eof && d.recno == recno && d.record.size() == d.header.recordLength) d.record.assign(after);
  return Status();
}

Status Table::setDeleted(std::uint32_t recno, bool deleted) {
  Impl& d = *d_;
  if (!d.deferring) d.held.clear();
  if (d.fd < 0) return Status(Code::NotOpen);
  if (d.readOnly) return Status(Code::ReadOnly, d.path);
  if (Status s = d.writeBack(); !s) return s;
  if (recno < 1 || recno > d.count) {
    if (Status s = d.readCount(); !s) return s;
    if (recno < 1 || recno > d.count) return Status(Code::AtEof, d.path);
  }
  const char mark = deleted ? '*' : ' ';
  if (Status s = d.change(recno, 0, std::string_view(&mark, 1), "write"); !s) return s;
  if (!d.deferring) d.stampDate();
  if (!d.eof && d.recno == recno && !d.record.empty()) d.record[0] = mark;
  return Status();
}

// Puts back one field from an earlier image of the record. The record number is not checked
// against the count.
Status Table::restoreField(std::uint32_t recno, int i, std::string_view before) {
  Impl& d = *d_;
  if (!d.deferring) d.held.clear();
  if (d.fd < 0) return Status(Code::NotOpen);
  if (d.readOnly) return Status(Code::ReadOnly, d.path);
  if (Status s = d.writeBack(); !s) return s;
  if (i < 0 || i >= fieldCount() || before.size() != d.header.recordLength || recno < 1)
    return Status(Code::Argument, d.path, "field number");
  const Field& f = d.header.fields[static_cast<std::size_t>(i)];
  const std::string_view bytes = before.substr(f.offset, static_cast<std::size_t>(f.len));
  if (Status s = d.change(recno, f.offset, bytes, "write"); !s) return s;
  if (!d.eof && d.recno == recno && d.record.size() == d.header.recordLength)
    d.record.replace(f.offset, static_cast<std::size_t>(f.len), bytes);
  return Status();
}

// Takes back only the last record, and only if the header count still equals recno. If another
// append followed, nothing is done and Ok is returned.
Status Table::undoAppend(std::uint32_t recno) {
  Impl& d = *d_;
  d.held.clear();
  if (d.fd < 0) return Status(Code::NotOpen);
  if (d.readOnly) return Status(Code::ReadOnly, d.path);
  if (recno < 1) return Status();
  if (Status s = d.writeBack(); !s) return s;
  // Kept back, the record leaves memory only if it is the last one; otherwise nothing happens.
  if (!d.added.empty()) {
    // Kept back: taken from memory, the file untouched.
    if (recno == d.count && d.addedAt(recno) != std::string::npos) {
      d.added.resize(d.added.size() - d.header.recordLength);
      d.count = recno - 1;
      if (d.recno == recno) d.toPhantom();
    }
    return Status();
  }
  if (Status s = lockHeader(); !s) return s;
  Status result;
  d.ownEnd = 0;
  unsigned char c[4];
  if (!readAll(d.fd, c, 4, 4)) {
    result = Status::fromErrno(errno, Code::Io, d.path, "read header");
  } else if (le32(c) == recno) {
    unsigned char nc[4];
    putLe32(nc, recno - 1);
    const char eof = '\x1A';
    const off_t at = d.recordOffset(recno);
    // The count first: a record past the count is no record.
    d.deferred.erase(recno);
    result = d.put(nc, 4, 4, "append");
    if (result) result = d.put(&eof, 1, at, "append");
    // The count is lowered first, then an end mark goes where the record began, and the file is
    // cut after the mark only while the write fence still holds.
    if (result && !writeFenceHolds(d.path))
      result = Status(Code::Fenced, d.path, kFencedText);
    else if (result && ::ftruncate(d.fd, at + 1) != 0)
      result = Status::fromErrno(errno, Code::Io, d.path, "append");
    if (!result) {
      d.countHeld = false;
    } else {
      d.count = recno - 1;
      d.rawCount = recno - 1;
      if (d.recno == recno) d.toPhantom();
    }
  }
  unlockHeader();
  return result;
}

// The gate and the byte lock are asked only at depth 0; nested calls only count.
Status Table::lockHeader() {
  Impl& d = *d_;
  if (d.fd < 0) return Status(Code::NotOpen);
  if (d.readOnly) return Status(Code::ReadOnly, d.path);
  if (d.headerLockDepth == 0 &&
      (!writeGateOpen(d.path) || !lockbytes::lockWithRetry(d.fd, lockbytes::kHeaderByte, lockbytes::Mode::Write)))
    return Status(Code::LockRefused, d.path, "header lock");
  ++d.headerLockDepth;
  return Status();
}

void Table::unlockHeader() {
  Impl& d = *d_;
  if (d.headerLockDepth <= 0) return;
  if (--d.headerLockDepth == 0) {
    d.countHeld = false;
    lockbytes::unlock(d.fd, lockbytes::kHeaderByte);
  }
}

// The file lock is one level of the header lock; unlockFile() writes the cursor's changes back
// before giving it up.
Status Table::lockFile() {
  Impl& d = *d_;
  if (d.fileLocked) return Status();
  Status s = lockHeader();
  if (!s) return s;
  d.fileLocked = true;
  return Status();
}

Status Table::unlockFile() {
  if (!d_->fileLocked) return Status();
  const Status written = d_->writeBack();
  d_->fileLocked = false;
  unlockHeader();
  return written;
}

bool Table::fileLocked() const { return d_->fileLocked; }

Status Table::append(std::uint32_t* recno) { return append(d_->blank, recno); }

// The first byte must be a deletion mark. A refused header lock is reported as an append lock
// refusal.
Status Table::append(std::string_view record, std::uint32_t* recno) {
  Impl& d = *d_;
  if (d.fd < 0) return Status(Code::NotOpen);
  if (d.readOnly) return Status(Code::ReadOnly, d.path);
  if (record.size() != d.header.recordLength || (record[0] != ' ' && record[0] != '*'))
    return Status(Code::Argument, d.path, "record buffer");
  if (Status s = d.writeBack(); !s) return s;
  if (Status s = lockHeader(); !s) {
    if (s.code() == Code::LockRefused) return Status(Code::AppendLockRefused, d.path, "append lock");
    return s;
  }
  Status result;
  if (d.deferring || !d.added.empty()) {
    // Kept back with the changed records, numbered after those before it.
    result = d.keepAppend(record, recno);
  } else {
    std::uint32_t last = 0;
    std::uint64_t size = 0;
    std::string tail;
    result = d.appendSlot(&last, &size, &tail);
    if (result) result = d.appendWrite(last, size, tail, record);
    if (result) *recno = last + 1;
  }
  unlockHeader();
  return result;
}

// Needs an exclusive handle. Live records are copied, in table order or in the given order, to a
// locked temporary file, then the header with the new count and date is written last, synced and
// checked. After that the file is shared, the fence and the name are checked, and it is renamed
// over the table, which is opened again.
Status Table::pack(PackResult* result, const std::vector<std::uint32_t>* order) {
  Impl& d = *d_;
  d.held.clear();
  if (d.fd < 0) return Status(Code::NotOpen);
  if (d.readOnly) return Status(Code::ReadOnly, d.path);
  if (!d.exclusive) return Status(Code::ExclusiveRequired, d.path, "pack");
  // Taken once, asked before the packed copy replaces the table.
  WriteRight right;
  if (Status s = right.take(d.path); !s) return s;
  if (Status s = d.writeBack(); !s) return s;
  if (Status s = d.readCount(); !s) return s;
  d.ownEnd = 0;
  const std::string folder = win::folderNoSlash(d.path);
  if (win::failAt(failpoint::kPackTemp)) return Status(Code::Io, d.path, failpoint::kPackTemp);
  std::string tmp;
  if (Status s = makeTempFile(folder, ".dbf", &tmp); !s) return s;
  Status opened;
  int out = openRegular(tmp, O_RDWR | O_TRUNC | O_NOFOLLOW, 0, &opened);
  auto fail = [&](Status s) {
    closeHeld(out);
    out = -1;
    ::unlink(tmp.c_str());
    return s;
  };
  if (out < 0) return fail(opened);
  // The new file may not be opened by anyone before it is complete.
  if (!lockbytes::tryLock(out, lockbytes::kOpenByte, lockbytes::Mode::Write))
    return fail(Status(Code::SharingViolation, tmp, "pack"));

  std::string header(d.header.headerLength, '\0');
  if (!readAll(d.fd, header.data(), header.size(), 0)) return fail(Status(Code::Corrupt, d.path, "header unreadable"));
  PackResult pr;
  pr.before = d.count;
  // newRecno[r - 1] gets record r's new number, or 0 when the record is dropped.
  pr.newRecno.assign(d.count, 0);
  std::uint32_t kept = 0;
  std::string buf(d.header.recordLength, ' ');
  std::string chunk;
  off_t at = static_cast<off_t>(header.size());
  auto flush = [&]() {
    if (chunk.empty()) return true;
    const bool ok = writeAll(out, chunk.data(), chunk.size(), at);
    at += static_cast<off_t>(chunk.size());
    chunk.clear();
    return ok;
  };
  // Each named record must be in range and named once.
  if (order) {
    std::vector<bool> seen(d.count, false);
    for (std::uint32_t r : *order) {
      if (r < 1 || r > d.count || seen[r - 1]) return fail(Status(Code::Argument, d.path, "pack order"));
      seen[r - 1] = true;
    }
  }
  const std::uint32_t steps = order ? static_cast<std::uint32_t>(order->size()) : d.count;
  for (std::uint32_t i = 0; i < steps; ++i) {
    const std::uint32_t r = order ? (*order)[i] : i + 1;
    if (!readAll(d.fd, buf.data(), buf.size(), d.recordOffset(r))) return fail(Status(Code::Corrupt, d.path, "record unreadable"));
    if (deletedIn(buf)) {
      if (order) return fail(Status(Code::Argument, d.path, "pack order names a deleted record"));
      continue;
    }
    chunk += buf;
    pr.newRecno[r - 1] = ++kept;
    // Records are written in chunks of about 1 MiB.
    if (chunk.size() >= (1u << 20) && !flush()) return fail(Status::fromErrno(errno, Code::Io, tmp, "pack"));
  }
  // The order must name every record not deleted.
  if (order) {
    // Every live record must have been named.
    for (std::uint32_t r = 1; r <= d.count; ++r) {
      if (pr.newRecno[r - 1] != 0) continue;
      if (!readAll(d.fd, buf.data(), buf.size(), d.recordOffset(r))) return fail(Status(Code::Corrupt, d.path, "record unreadable"));
      if (!deletedIn(buf)) return fail(Status(Code::Argument, d.path, "pack order misses a record"));
    }
  }
  chunk += '\x1A';
  if (win::failAt(failpoint::kPackWrite)) return fail(Status(Code::Io, d.path, failpoint::kPackWrite));
  if (!flush()) return fail(Status::fromErrno(errno, Code::Io, tmp, "pack"));
  auto* hp = reinterpret_cast<unsigned char*>(header.data());
  putLe32(hp + 4, kept);
  int y, m, dd;
  if (Date::today().toYmd(&y, &m, &dd)) {
    hp[1] = static_cast<unsigned char>((y - 1900) & 0xFF);
    hp[2] = static_cast<unsigned char>(m);
    hp[3] = static_cast<unsigned char>(dd);
  }
  if (!writeAll(out, header.data(), header.size(), 0)) return fail(Status::fromErrno(errno, Code::Io, tmp, "pack"));
  if (win::failAt(failpoint::kPackSync)) return fail(Status(Code::Io, d.path, failpoint::kPackSync));
  if (::fsync(out) != 0) return fail(Status::fromErrno(errno, Code::Io, tmp, "pack"));

  // Check what was written before it replaces anything.
  {
    struct stat st;
    if (win::failAt(failpoint::kPackVerify) || ::fstat(out, &st) != 0) return fail(Status(Code::Io, tmp, failpoint::kPackVerify));
    std::string check(header.size(), '\0');
    DbfHeader h;
    // The copy must be exactly header + kept records + the end mark, with a header that parses and
    // agrees.
    const std::uint64_t expect = header.size() + std::uint64_t(kept) * d.header.recordLength + 1;
    if (!readAll(out, check.data(), check.size(), 0) || !parseHeader(check, static_cast<std::uint64_t>(st.st_size), &h) ||
        h.recordCount != kept || h.recordLength != d.header.recordLength ||
        static_cast<std::uint64_t>(st.st_size) != expect)
      return fail(Status(Code::Io, tmp, "pack.verify: written file does not match"));
  }
  if (!win::share(out, folder, win::sharingOf(d.fd))) return fail(Status::fromErrno(errno, Code::Io, tmp, "pack.share"));
  if (win::failAt(failpoint::kPackRename)) return fail(Status(Code::Io, d.path, failpoint::kPackRename));
  if (Status s = right.holds(); !s) return fail(Status(Code::Fenced, d.path, "the right to write in the folder lapsed; not packed"));
  // The table held must still be the one under its name (another
  // workstation may have replaced it while this one could not write).
  if (Status s = checkStillNamed(); !s) return fail(s);
  if (!changeReplaceMark(d.path)) return fail(Status(Code::Io, d.path, "pack: the replace mark could not be written"));
  // Both files are closed before the rename: a server share refuses to
  // rename an open file or one over an open file. The table is opened
  // again at once (whoever opens it in between holds the new file, or, on
  // a share, makes the rename fail and the old file stays).
  closeHeld(out);
  out = -1;
  const std::string path = d.path;
  const bool holding = d.holding;
  (void)close();  // written back at the start
  Status moved = renameFile(tmp, path);
  if (moved && !win::syncFolder(folder))
    moved = Status::fromErrno(errno ? errno : EIO, Code::Io, folder, "sync folder");
  else if (!moved)
    ::unlink(tmp.c_str());
  if (!changeReplaceMark(path)) std::fprintf(stderr, "pack: the replace mark of %s could not be changed\n", path.c_str());
  // The table is opened again exclusive even after a failed rename, so the handle goes on holding
  // whichever file stands under the name. The cache setting is restored, and a rename failure is
  // reported before a reopen failure.
  Status reopened = win::failAt(failpoint::kPackReopen) ? Status(Code::Io, path, failpoint::kPackReopen) : open(path, {.exclusive = true});
  if (reopened) holdRecords(holding);
  if (!moved) return Status(moved.code(), path, "pack.rename: " + moved.description()).setOsCode(moved.osCode());
  if (!reopened) return reopened;
  pr.after = kept;
  if (result) *result = std::move(pr);
  (void)goTop();
  return Status();
}

// --- cursor ---

Status Table::goTo(std::uint32_t recno) {
  Impl& d = *d_;
  if (d.fd < 0) return Status(Code::NotOpen);
  if (Status s = d.writeBack(); !s) return d.endWalk(s);
  if (!d.exclusive)
    if (Status s = d.readCount(); !s) return d.endWalk(s);
  d.bof = false;
  if (recno < 1 || recno > d.count) {
    d.toPhantom();
    return Status();
  }
  Status s = readRecord(recno, &d.record);
  if (!s) return d.endWalk(s);
  d.recno = recno;
  d.eof = false;
  return Status();
}

// Deleted records are always passed over. With none left, the cursor is at the phantom record with
// both EOF and BOF set.
Status Table::goTop() {
  Impl& d = *d_;
  if (d.fd < 0) return Status(Code::NotOpen);
  if (Status s = d.writeBack(); !s) return d.endWalk(s);
  if (!d.exclusive)
    if (Status s = d.readCount(); !s) return d.endWalk(s);
  for (std::uint32_t r = 1; r <= d.count; ++r) {
    if (Status s = readRecord(r, &d.record); !s) return d.endWalk(s);
    if (!deletedIn(d.record)) {
      d.recno = r;
      d.eof = d.bof = false;
      return Status();
    }
  }
  d.toPhantom();
  d.bof = true;
  return Status();
}

Status Table::goBottom() {
  Impl& d = *d_;
  if (d.fd < 0) return Status(Code::NotOpen);
  if (Status s = d.writeBack(); !s) return d.endWalk(s);
  if (!d.exclusive)
    if (Status s = d.readCount(); !s) return d.endWalk(s);
  for (std::uint32_t r = d.count; r >= 1; --r) {
    if (Status s = readRecord(r, &d.record); !s) return d.endWalk(s);
    if (!deletedIn(d.record)) {
      d.recno = r;
      d.eof = d.bof = false;
      return Status();
    }
  }
  d.toPhantom();
  d.bof = true;
  return Status();
}

// n = 0 reads the current record again. Each forward step finds the next record not deleted, and
// running off the end stops at the phantom record. Each backward step finds the previous one, and
// passing the first lands on goTop() with BOF set.
Status Table::skip(long n) {
  Impl& d = *d_;
  if (d.fd < 0) return Status(Code::NotOpen);
  if (Status s = d.writeBack(); !s) return d.endWalk(s);
  if (!d.exclusive)
    if (Status s = d.readCount(); !s) return d.endWalk(s);
  if (n == 0) return d.eof ? Status() : goTo(d.recno);
  std::string buf;
  if (n > 0) {
    d.bof = false;
    for (long step = 0; step < n; ++step) {
      std::uint32_t r = d.eof ? d.count + 1 : d.recno + 1;
      for (; r <= d.count; ++r) {
        if (Status s = readRecord(r, &buf); !s) return d.endWalk(s);
        if (!deletedIn(buf)) break;
      }
      if (r > d.count) {
        d.toPhantom();
        return Status();
      }
      d.recno = r;
      d.record = buf;
      d.eof = false;
    }
    return Status();
  }
  for (long step = 0; step < -n; ++step) {
    // From EOF, the walk back starts at the last record. min() keeps the start in range when the
    // count shrank below recno.
    std::uint32_t r = d.eof ? d.count : std::min(d.recno, d.count + 1) - 1;
    for (; r >= 1; --r) {
      if (Status s = readRecord(r, &buf); !s) return d.endWalk(s);
      if (!deletedIn(buf)) break;
    }
    if (r < 1) {
      // Before the first visible record: stay on it, BOF set.
      Status s = goTop();
      d.bof = true;
      return s;
    }
    d.recno = r;
    d.record = buf;
    d.eof = false;
    d.bof = false;
  }
  return Status();
}

bool Table::eof() const { return d_->fd < 0 || d_->eof; }
bool Table::bof() const { return d_->fd < 0 || d_->bof; }
std::uint32_t Table::recNo() const { return d_->fd < 0 ? 0 : d_->recno; }
// At EOF, or on a closed table, the blank record is returned.
const std::string& Table::record() const { return d_->fd < 0 || d_->eof ? d_->blank : d_->record; }
bool Table::deleted() const { return !eof() && deletedIn(d_->record); }

Status Table::fieldGet(int i, Value* out) const { return getField(record(), i, out); }

// Memo fields are written at once; others change only the cursor buffer. The record as it stood
// before the first change is kept, so a failed writeBack() can put back runs already written.
Status Table::fieldPut(int i, const Value& value) {
  Impl& d = *d_;
  if (d.fd < 0) return Status(Code::NotOpen);
  if (d.eof) return Status(Code::AtEof, d.path);
  if (d.readOnly) return Status(Code::ReadOnly, d.path);
  if (i < 0 || i >= fieldCount()) return Status(Code::Argument, d.path, "field number");
  // A memo goes to the memo file at once, with its block number.
  if (isMemoType(d.header.fields[static_cast<std::size_t>(i)].type)) {
    if (Status s = d.writeBack(); !s) return s;
    return putField(d.recno, i, value);
  }
  if (d.record.size() != d.header.recordLength) return Status(Code::Argument, d.path, "short record buffer");
  if (!d.anyDirty && !d.appendPending) d.clean = d.record;
  if (Status s = encodeField(i, value, &d.record); !s) return s;
  d.dirty[static_cast<std::size_t>(i)] = true;
  d.anyDirty = true;
  return Status();
}

// The header lock stays held until writeBack() writes the record once, with its fields. After
// kept-back records, the number follows them without asking the file.
Status Table::appendBlank() {
  Impl& d = *d_;
  if (d.fd < 0) return Status(Code::NotOpen);
  if (d.readOnly) return Status(Code::ReadOnly, d.path);
  Status s = d.writeBack();
  if (s) s = lockHeader();
  if (s.code() == Code::LockRefused) s = Status(Code::AppendLockRefused, d.path, "append lock");
  std::uint32_t last = 0;
  if (s && !d.added.empty()) {
    last = d.count;  // after the records kept back
  } else if (s) {
    s = d.appendSlot(&last, &d.appendSize, &d.appendTail);
    if (!s) unlockHeader();
  }
  if (!s) {
    // The append's failure is what is told; a count that cannot be read leaves the one known.
    if (!d.exclusive) (void)d.readCount();
    d.toPhantom();
    return s;
  }
  // The header lock stays until writeBack: the new record is written once, with its fields.
  d.appendPending = true;
  d.count = last + 1;
  d.recno = last + 1;
  d.record = d.blank;
  d.eof = d.bof = false;
  return Status();
}

// Marks the cursor's record deleted; moves then pass over it.
Status Table::deleteRecord() {
  if (d_->fd < 0) return Status(Code::NotOpen);
  if (d_->eof) return Status(Code::AtEof, d_->path);
  return setDeleted(d_->recno, true);
}

Status Table::recall() {
  if (d_->fd < 0) return Status(Code::NotOpen);
  if (d_->eof) return Status(Code::AtEof, d_->path);
  return setDeleted(d_->recno, false);
}

}  // namespace qx::xbase
