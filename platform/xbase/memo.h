// FPT memo file (FoxPro 2.x). Format: FPT.md beside this file.
//
// Speaks bytes (Windows-1252); the table converts to UTF-8. Every block
// pointer and length read from the file is checked against the file size:
// a bad one is Code::Corrupt, never a read outside the file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/xbase/status.h"
#include "platform/xbase/writegate.h"

namespace qx::xbase {

class MemoFile {
 public:
  static constexpr std::uint32_t kDefaultBlockSize = 64;
  static constexpr std::uint32_t kHeaderSize = 512;

  MemoFile() = default;
  ~MemoFile();
  MemoFile(const MemoFile&) = delete;
  MemoFile& operator=(const MemoFile&) = delete;

  // Writes a new, empty memo file (fails if `path` exists).
  static Status create(const std::string& path, std::uint32_t blockSize = kDefaultBlockSize);

  // Checks the header (size >= 512, block size >= 1).
  Status open(const std::string& path, bool readOnly);
  void close();
  bool isOpen() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }
  std::uint32_t blockSize() const { return blockSize_; }

  // Block 0 reads as empty. Otherwise block * blockSize + 8 + length must lie inside the file.
  // Only the first maxBytes of the text are read (what a view shows of it).
  Status read(std::uint32_t block, std::string* bytes, std::uint64_t maxBytes = UINT64_MAX) const;

  // Stores `bytes` and gives its block in `newBlock` (0 for an empty text).
  // A text that fits the old allocation is rewritten in place; otherwise it
  // goes to the end of the file under the allocation lock and the old blocks
  // become unused.
  Status write(std::uint32_t oldBlock, std::string_view bytes, std::uint32_t* newBlock);

  // Next free block as the header says now.
  Status nextFree(std::uint32_t* block) const;

  // Whether the path still names the file held (writegate.h, NamedFile).
  [[nodiscard]] Status stillNamed() { return fd_ < 0 ? Status() : named_.still(path_); }

  // Parses the 512-byte header; used by open and by the fuzz target.
  static Status parseHeader(std::string_view header, std::uint64_t fileSize, std::uint32_t* nextFree,
                            std::uint32_t* blockSize);

 private:
  // Every write to the file: asks the folder's fence first (writegate.h).
  Status put(const void* bytes, std::size_t n, std::uint64_t at);
  int fd_ = -1;
  bool readOnly_ = true;
  std::uint32_t blockSize_ = kDefaultBlockSize;
  std::string path_;
  NamedFile named_;
};

}  // namespace qx::xbase
