/*
 * Reads and writes a block-structured memo file: the header holds the next free block number
 * (big-endian, bytes 0 to 3) and the block size (big-endian, bytes 6 and 7). A memo at block b
 * starts at b times the block size with an 8-byte header (the value 1, then the big-endian
 * length), followed by its bytes. open validates the header and keeps only the block size; the
 * next free block is always read from disk, because other processes append. write rewrites in
 * place when the old allocation is large enough, otherwise appends under the kHeaderByte write
 * lock and advances the next-free pointer after the data.
 */
#include "platform/xbase/memo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/xbase/fileio.h"
#include "platform/xbase/heldfiles.h"
#include "platform/xbase/lock.h"
#include "platform/xbase/writegate.h"

namespace qx::xbase {

namespace {

std::uint32_t be32(const unsigned char* p) {
  return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

void putBe32(unsigned char* p, std::uint32_t v) {
  p[0] = static_cast<unsigned char>(v >> 24);
  p[1] = static_cast<unsigned char>(v >> 16);
  p[2] = static_cast<unsigned char>(v >> 8);
  p[3] = static_cast<unsigned char>(v);
}

// Counts the 8-byte block header: 100 bytes with block size 64 need (108 + 63) / 64 = 2 blocks.
std::uint64_t blocksFor(std::uint64_t bytes, std::uint32_t bs) { return (bytes + 8 + bs - 1) / bs; }

}  // namespace

MemoFile::~MemoFile() { close(); }

Status MemoFile::create(const std::string& path, std::uint32_t blockSize) {
  // The block size is stored in two bytes, so it must lie within 1 to 0xFFFF.
  if (blockSize == 0 || blockSize > 0xFFFF) return Status(Code::Argument, path, "block size");
  Status opened;
  // O_EXCL refuses an existing file instead of truncating it.
  const int fd = openRegular(path, O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW, 0644, &opened);
  if (fd < 0) return opened.setGenCode(gen::kCreate);
  unsigned char header[kHeaderSize] = {};
  // The first free block is the header size rounded up to whole blocks.
  putBe32(header, (kHeaderSize + blockSize - 1) / blockSize);
  header[6] = static_cast<unsigned char>(blockSize >> 8);
  header[7] = static_cast<unsigned char>(blockSize);
  const bool ok = writeAll(fd, header, sizeof header, 0);
  // errno is saved before closeHeld, which may change it.
  const int err = errno;
  closeHeld(fd);
  if (!ok) {
    ::unlink(path.c_str());
    return Status::fromErrno(err, Code::Io, path, "write memo header");
  }
  return Status();
}

Status MemoFile::parseHeader(std::string_view header, std::uint64_t fileSize, std::uint32_t* nextFree,
                             std::uint32_t* blockSize) {
  if (header.size() < kHeaderSize || fileSize < kHeaderSize) return Status(Code::Corrupt, {}, "memo header too short");
  const auto* p = reinterpret_cast<const unsigned char*>(header.data());
  const std::uint32_t bs = (std::uint32_t(p[6]) << 8) | p[7];
  if (bs == 0) return Status(Code::Corrupt, {}, "memo block size 0");
  const std::uint64_t next = std::uint64_t(be32(p)) * bs;
  // File size rounded up to a block boundary: block size 64 and 1000 bytes give 1024, so next free
  // block 16 passes and 17 (1088 bytes) is corrupt.
  const std::uint64_t end = (fileSize + bs - 1) / bs * bs;
  // Past the end means a file cut short; inside the header the writer does not believe it anyway.
  if (next > end)
    return Status(Code::Corrupt, {},
                  "memo header: next free block " + std::to_string(be32(p)) + " (block size " + std::to_string(bs) +
                      ") outside the file of " + std::to_string(fileSize) + " bytes");
  *blockSize = bs;
  *nextFree = be32(p);
  return Status();
}

Status MemoFile::open(const std::string& path, bool readOnly) {
  // Closing first means a failed open leaves the object closed rather than on the previous file.
  close();
  named_.note(path);
  Status opened;
  const int fd = openRegular(path, readOnly ? O_RDONLY : O_RDWR, 0, &opened);
  if (fd < 0) {
    // A file-not-found from opening is reported as Code::MemoMissing.
    if (opened.code() == Code::FileNotFound) return Status(Code::MemoMissing, path, "memo file missing");
    return opened.setGenCode(gen::kOpen);
  }
  struct stat st;
  char header[kHeaderSize];
  std::uint32_t nf = 0, bs = 0;
  Status s;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    s = Status(Code::Corrupt, path, "not a file");
  } else if (static_cast<std::uint64_t>(st.st_size) < kHeaderSize || !readAll(fd, header, kHeaderSize, 0)) {
    s = Status(Code::Corrupt, path, "memo header too short");
  } else {
    s = parseHeader(std::string_view(header, kHeaderSize), static_cast<std::uint64_t>(st.st_size), &nf, &bs);
  }
  if (!s) {
    closeHeld(fd);
    // Rebuilt with the path, since parseHeader reports none.
    return Status(s.code(), path, s.description());
  }
  // State is set only after every check has passed.
  fd_ = fd;
  readOnly_ = readOnly;
  blockSize_ = bs;
  path_ = path;
  return Status();
}

void MemoFile::close() {
  closeHeld(fd_);
  fd_ = -1;
  path_.clear();
}

Status MemoFile::nextFree(std::uint32_t* block) const {
  if (fd_ < 0) return Status(Code::NotOpen);
  unsigned char h[4];
  if (!readAll(fd_, h, 4, 0)) return Status::fromErrno(errno, Code::Io, path_, "read memo header").setGenCode(gen::kRead);
  *block = be32(h);
  return Status();
}

Status MemoFile::read(std::uint32_t block, std::string* bytes, std::uint64_t maxBytes) const {
  bytes->clear();
  if (fd_ < 0) return Status(Code::NotOpen);
  // Block 0 means no memo: empty result, no error.
  if (block == 0) return Status();
  struct stat st;
  if (::fstat(fd_, &st) != 0) return Status::fromErrno(errno, Code::Io, path_, "stat").setGenCode(gen::kRead);
  const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
  const std::uint64_t at = std::uint64_t(block) * blockSize_;
  // The pointer must lie past the header and leave room for the 8-byte block header.
  if (at < kHeaderSize || at + 8 > size) return Status(Code::Corrupt, path_, "memo pointer outside the file");
  unsigned char h[8];
  if (!readAll(fd_, h, 8, static_cast<off_t>(at))) return Status(Code::Corrupt, path_, "memo block unreadable");
  const std::uint64_t len = be32(h + 4);
  // Cannot underflow: the check above ensures at + 8 <= size.
  if (len > size - at - 8) return Status(Code::Corrupt, path_, "memo length past the end");
  // maxBytes only truncates what is read; the stored length is not reported.
  bytes->resize(static_cast<std::size_t>(std::min(len, maxBytes)));
  if (!bytes->empty() && !readAll(fd_, bytes->data(), bytes->size(), static_cast<off_t>(at + 8))) {
    bytes->clear();
    return Status(Code::Corrupt, path_, "memo data unreadable");
  }
  return Status();
}

Status MemoFile::put(const void* bytes, std::size_t n, std::uint64_t at) {
  // Each write first passes named_.mayWrite for path_; its refusal is returned unchanged.
  if (Status s = named_.mayWrite(path_); !s) return s;
  if (!writeAll(fd_, bytes, n, static_cast<off_t>(at))) return Status::fromErrno(errno, Code::Io, path_, "write memo");
  return Status();
}

Status MemoFile::write(std::uint32_t oldBlock, std::string_view bytes, std::uint32_t* newBlock) {
  if (fd_ < 0) return Status(Code::NotOpen);
  if (readOnly_) return Status(Code::ReadOnly, path_);
  if (bytes.size() > 0x7FFFFFF0u) return Status(Code::DataWidth, path_, "memo too long");
  // An empty memo writes nothing and leaves the old blocks as they are.
  if (bytes.empty()) {
    *newBlock = 0;
    return Status();
  }
  unsigned char h[8];
  putBe32(h, 1);
  putBe32(h + 4, static_cast<std::uint32_t>(bytes.size()));
  const std::uint64_t need = blocksFor(bytes.size(), blockSize_);

  // In place when the old allocation is valid and large enough.
  if (oldBlock != 0) {
    struct stat st;
    unsigned char oh[8];
    const std::uint64_t at = std::uint64_t(oldBlock) * blockSize_;
    if (::fstat(fd_, &st) == 0 && at >= kHeaderSize && at + 8 <= static_cast<std::uint64_t>(st.st_size) &&
        readAll(fd_, oh, 8, static_cast<off_t>(at))) {
      const std::uint64_t oldLen = be32(oh + 4);
      if (oldLen <= static_cast<std::uint64_t>(st.st_size) - at - 8 && blocksFor(oldLen, blockSize_) >= need) {
        if (Status s = put(h, 8, at); !s) return s;
        if (Status s = put(bytes.data(), bytes.size(), at + 8); !s) return s;
        *newBlock = oldBlock;
        return Status();
      }
    }
  }

  // The lock serialises appenders so that no two read the same next-free block.
  if (!writeGateOpen(path_) || !lockbytes::lockWithRetry(fd_, lockbytes::kHeaderByte, lockbytes::Mode::Write))
    return Status(Code::LockRefused, path_, "memo allocation lock");
  Status result;
  unsigned char nf[4];
  if (!readAll(fd_, nf, 4, 0)) {
    result = Status::fromErrno(errno, Code::Io, path_, "read memo header");
  } else {
    std::uint64_t block = be32(nf);
    struct stat st;
    // Never trust a next-free pointer that lies inside the header or the data.
    std::uint64_t minBlock = (kHeaderSize + blockSize_ - 1) / blockSize_;
    if (::fstat(fd_, &st) == 0) {
      const std::uint64_t endBlock = (static_cast<std::uint64_t>(st.st_size) + blockSize_ - 1) / blockSize_;
      if (endBlock > minBlock) minBlock = endBlock;
    }
    if (block < minBlock) block = minBlock;
    const std::uint64_t next = block + need;
    // The pointer must fit 32 bits and the byte offset stay below the bound.
    if (next > 0xFFFFFFFFu || next * blockSize_ > 0x7FFFFFFFFFFFull) {
      result = Status(Code::DataWidth, path_, "memo file full");
    } else {
      // Whole blocks are written, zero-padded, so the file ends on a block boundary.
      std::string data(static_cast<std::size_t>(need * blockSize_), '\0');
      std::memcpy(data.data(), h, 8);
      std::memcpy(data.data() + 8, bytes.data(), bytes.size());
      unsigned char nh[4];
      putBe32(nh, static_cast<std::uint32_t>(next));
      // The data goes first; if it or the pointer update fails, newBlock stays unset and the error
      // is returned.
      result = put(data.data(), data.size(), block * blockSize_);
      if (result) result = put(nh, 4, 0);
      if (result) {
        *newBlock = static_cast<std::uint32_t>(block);
      }
    }
  }
  // Reached on every path once the lock was taken.
  lockbytes::unlock(fd_, lockbytes::kHeaderByte);
  return result;
}

}  // namespace qx::xbase
