// FPT memo files: allocation, in-place rewrites, damaged headers, concurrent writers.
#include <sys/wait.h>
#include <unistd.h>

#include "platform/xbase/expr.h"
#include "platform/xbase/lock.h"
#include "platform/xbase/lock_testing.h"
#include "platform/xbase/memo.h"
#include "platform/xbase/table.h"
#include "tests/xbase/xbase_fixture.h"

namespace qx::xbase::test {
namespace {

// Reads a big-endian 32-bit value from the four bytes at `at`. Each byte goes through unsigned
// char first, so a byte above 0x7F is not sign-extended into the upper bits. The caller must keep
// at + 3 inside the string.
std::uint32_t be32(const std::string& b, std::size_t at) {
  return (std::uint32_t(static_cast<unsigned char>(b[at])) << 24) | (std::uint32_t(static_cast<unsigned char>(b[at + 1])) << 16) |
         (std::uint32_t(static_cast<unsigned char>(b[at + 2])) << 8) | std::uint32_t(static_cast<unsigned char>(b[at + 3]));
}

// With 64-byte blocks the first data block is 8, at byte 512. A memo of 57 bytes needs 65 bytes
// with its header, which is two blocks (9 and 10), so the next free block becomes 11. A memo of
// 100 bytes no longer fits block 8 and moves to 11, taking 11 and 12. A memo of 120 bytes plus its
// header is exactly 128, so it stays in block 9's two blocks.
TEST(Memo, AllocatesBlocksAndRewritesInPlace) {
  TempDir dir;
  const std::string path = dir.file("m.fpt");
  ASSERT_OK(MemoFile::create(path));
  EXPECT_EQ(MemoFile::create(path).code(), Code::Io);  // never overwrites
  MemoFile m;
  ASSERT_OK(m.open(path, false));
  struct Step {
    std::uint32_t oldBlock;
    std::size_t length;
    std::uint32_t block;     // expected block
    std::uint32_t nextFree;  // expected header afterwards
  };
  // 64-byte blocks, 8 bytes of memo header: 56 bytes fit one block.
  const Step steps[] = {
      {0, 56, 8, 9},     // one block
      {0, 57, 9, 11},    // two blocks
      {8, 10, 8, 11},    // shrinks in place
      {8, 56, 8, 11},    // still fits its one block
      {8, 100, 11, 13},  // grows: moves to the end
      {9, 120, 9, 13},   // exactly two blocks: in place
      {0, 0, 0, 13},     // empty text: no block
  };
  for (const Step& s : steps) {
    // The fill letter comes from the expected block, so texts in different places differ. For
    // example, block 8 gives 'i'.
    const std::string text(s.length, static_cast<char>('a' + s.block % 26));
    // The 99 sentinel makes a write that never sets `block` fail the check, including the empty
    // case that expects 0.
    std::uint32_t block = 99;
    ASSERT_OK(m.write(s.oldBlock, text, &block));
    EXPECT_EQ(block, s.block) << s.length;
    std::uint32_t nf = 0;
    ASSERT_OK(m.nextFree(&nf));
    EXPECT_EQ(nf, s.nextFree) << s.length;
    std::string back;
    ASSERT_OK(m.read(block, &back));
    EXPECT_EQ(back, text);
  }
  const std::string bytes = readFile(path);
  // Thirteen blocks of 64 bytes are 832 bytes, which ends where the next-free pointer says. The
  // empty write did not grow the file.
  EXPECT_EQ(bytes.size(), 13u * 64);
  // Block 9 starts at byte 576 with its memo header: a type word, then the text length.
  EXPECT_EQ(be32(bytes, 9 * 64), 1u);  // type text
  EXPECT_EQ(be32(bytes, 9 * 64 + 4), 120u);
}

// The 200-byte memo plus its 8-byte header takes four blocks from 8, leaving next free at 12.
TEST(Memo, ANextFreePointerInsideTheDataIsNotBelieved) {
  TempDir dir;
  const std::string path = dir.file("m.fpt");
  ASSERT_OK(MemoFile::create(path));
  std::uint32_t first = 0, second = 0;
  {
    MemoFile m;
    ASSERT_OK(m.open(path, false));
    ASSERT_OK(m.write(0, std::string(200, 'x'), &first));
  }
  std::string bytes = readFile(path);
  // Only the low byte of the big-endian pointer changes. The old value 12 fits in that byte, so
  // the field now reads 2.
  bytes[3] = 2;  // next free block 2: inside the header
  writeFile(path, bytes);
  MemoFile m;
  ASSERT_OK(m.open(path, false));
  ASSERT_OK(m.write(0, "neu", &second));
  // The new memo must not land in the four blocks still holding the first one.
  EXPECT_GE(second, first + 4);
  std::string back;
  ASSERT_OK(m.read(first, &back));
  EXPECT_EQ(back, std::string(200, 'x'));
  EXPECT_EQ(m.read(1, &back).code(), Code::Corrupt);  // inside the header
}

TEST(Memo, ForeignBlockSizesAreRead) {
  TempDir dir;
  for (std::uint32_t bs : {1u, 32u, 512u}) {
    const std::string path = dir.file("b" + std::to_string(bs) + ".fpt");
    ASSERT_OK(MemoFile::create(path, bs));
    MemoFile m;
    ASSERT_OK(m.open(path, false));
    EXPECT_EQ(m.blockSize(), bs);
    std::uint32_t block = 0;
    ASSERT_OK(m.write(0, "Grüße", &block));
    // Whatever the block size, the first memo starts at byte 512: block 512, 16 and 1 for sizes 1,
    // 32 and 512.
    EXPECT_EQ(std::uint64_t(block) * bs, 512u);
    std::string back;
    ASSERT_OK(m.read(block, &back));
    EXPECT_EQ(back, "Grüße");
  }
  MemoFile m;
  // A missing file opened read-only reports MemoMissing, not a plain Io error.
  EXPECT_EQ(m.open(dir.file("fehlt.fpt"), true).code(), Code::MemoMissing);
  // A block size of 0 is refused as a bad argument.
  EXPECT_EQ(MemoFile::create(dir.file("x.fpt"), 0).code(), Code::Argument);
}

TEST(Memo, ReadOnlyFileRefusesWrites) {
  TempDir dir;
  ASSERT_OK(MemoFile::create(dir.file("m.fpt")));
  MemoFile m;
  ASSERT_OK(m.open(dir.file("m.fpt"), true));
  std::uint32_t block = 0;
  EXPECT_EQ(m.write(0, "x", &block).code(), Code::ReadOnly);
}

TEST(Memo, WritersInTwoProcessesNeverShareBlocks) {
  TempDir dir;
  const std::string path = dir.file("Projekte.dbf");
  ASSERT_OK(Table::create(path, projectFields()));
  {
    Table t;
    ASSERT_OK(t.open(path));
    for (int i = 0; i < 40; ++i) ASSERT_OK(t.appendBlank());
  }
  const int memo = 10;  // BESCHREIB
  std::vector<pid_t> pids;
  for (int w = 0; w < 2; ++w) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      // The long timeout lets a writer wait while the other process holds the lock, instead of
      // failing.
      lockbytes::setLockTimeout(30000);
      Table t;
      // The exit status carries the failure: 1 if open failed, 2 if a write failed, 0 if all went
      // well.
      int bad = t.open(path).ok() ? 0 : 1;
      // Each writer owns every other record and lets its memos grow step by step.
      for (int round = 1; round <= 6 && bad == 0; ++round)
        for (std::uint32_t r = 1 + static_cast<std::uint32_t>(w); r <= 40 && bad == 0; r += 2)
          if (!t.putField(r, memo, Value(std::string(static_cast<std::size_t>(round * 50), static_cast<char>('A' + r % 26)) +
                                         std::to_string(r)))
                   .ok())
            bad = 2;
      ::_exit(bad);
    }
    // Only the parent gets here, since each child ends with _exit.
    pids.push_back(pid);
  }
  for (pid_t pid : pids) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  Table t;
  ASSERT_OK(t.open(path));
  for (std::uint32_t r = 1; r <= 40; ++r) {
    ASSERT_OK(t.goTo(r));
    Value v;
    ASSERT_OK(t.fieldGet(memo, &v));
    // The last round wrote 6 × 50 = 300 letters plus the record number. For record 3 that is 300
    // 'D' followed by "3". If another writer's text turns up here, the two shared blocks.
    EXPECT_EQ(std::get<std::string>(v), std::string(300, static_cast<char>('A' + r % 26)) + std::to_string(r)) << r;
  }
}

TEST(Memo, ExpressionsReadMemoFieldsThroughTheTable) {
  TempDir dir;
  const std::string path = dir.file("Projekte.dbf");
  ASSERT_OK(Table::create(path, projectFields()));
  Table t;
  ASSERT_OK(t.open(path));
  ASSERT_OK(t.appendBlank());
  ASSERT_OK(t.fieldPut(t.fieldIndex("BESCHREIB"), Value(std::string("Theater und Bühne"))));
  Expression e;
  ASSERT_OK(Expression::parse("'Bühne' $ beschreib", t.fields(), &e));
  Result r;
  // Passing the table lets the expression fetch the memo text, so 'Bühne' is found in it.
  ASSERT_OK(e.evaluate(t.record(), &r, t.recNo(), &t));
  EXPECT_TRUE(r.logical);
  ASSERT_OK(e.evaluate(t.record(), &r, t.recNo()));  // no table: the memo reads as empty
  EXPECT_FALSE(r.logical);
}

TEST(Memo, RefreshNoticesAppendsOfOtherHandles) {
  TempDir dir;
  const std::string path = dir.file("s.dbf");
  ASSERT_OK(Table::create(path, pupilFields()));
  Table a, b;
  ASSERT_OK(a.open(path));
  ASSERT_OK(b.open(path));
  bool changed = true;
  // A handle opened after the last change sees nothing new.
  ASSERT_OK(b.refresh(&changed));
  EXPECT_FALSE(changed);
  ASSERT_OK(a.appendBlank());
  ASSERT_OK(a.flush());  // the new record is written when a leaves it or flushes
  ASSERT_OK(b.refresh(&changed));
  EXPECT_TRUE(changed);
  ASSERT_OK(b.goBottom());
  // b now sees the record that a flushed.
  EXPECT_EQ(b.recNo(), 1u);
}

}  // namespace
}  // namespace qx::xbase::test
