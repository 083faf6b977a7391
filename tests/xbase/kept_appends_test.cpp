// Records appended while a table keeps its writes back: counted, read and
// taken back by the handle that made them, in the file only when the kept
// records are written (records, end mark, count), and none of them when the
// right to write lapsed before.
#include <gtest/gtest.h>

#include "platform/xbase/writegate.h"
#include "xbase_fixture.h"

namespace qx::xbase::test {
namespace {

// A table of five pupils, N1 to N5.
void makePupilTable(const std::string& path) {
  ASSERT_OK(Table::create(path, pupilFields()));
  Table t;
  ASSERT_OK(t.open(path));
  for (int i = 1; i <= 5; ++i) {
    std::string rec = t.blankRecord();
    ASSERT_OK(t.encodeField(1, Value("N" + std::to_string(i)), &rec));
    std::uint32_t r = 0;
    ASSERT_OK(t.append(rec, &r));
  }
}

std::string trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

TEST(KeptAppends, TheTableCountsReadsAndTakesThemBackAndWritesThemAfterTheChangedRecords) {
  for (const bool fenceHolds : {true, false}) {
    SCOPED_TRACE(fenceHolds ? "written" : "the right to write lapsed before");
    TempDir dir;
    const std::string path = dir.file("s.dbf");
    makePupilTable(path);
    const std::string before = readFile(path);
    bool fence = true;
    setWriteGate(dir.path(), [] { return true; }, [&] { return fence; });
    {
      Table t, other;
      ASSERT_OK(t.open(path));
      ASSERT_OK(other.open(path));
      ASSERT_OK(t.lockFile());
      t.holdRecords(true);
      t.deferWrites(true);
      std::string rec;
      ASSERT_OK(t.readRecord(5, &rec));  // the held block, read before the appends
      ASSERT_OK(t.putField(2, 1, Value(std::string("Neu2"))));
      std::uint32_t r = 0;
      rec = t.blankRecord();
      ASSERT_OK(t.encodeField(1, Value(std::string("A6")), &rec));
      ASSERT_OK(t.append(rec, &r));
      EXPECT_EQ(r, 6u);
      ASSERT_OK(t.append(&r));
      EXPECT_EQ(r, 7u);
      ASSERT_OK(t.putField(7, 1, Value(std::string("A7"))));
      ASSERT_OK(t.append(&r));
      EXPECT_EQ(r, 8u);
      ASSERT_OK(t.undoAppend(7));  // not the last one: stays
      ASSERT_OK(t.undoAppend(8));
      EXPECT_EQ(t.recCount(), 7u);
      ASSERT_OK(t.append(&r));  // the number taken back, once more
      EXPECT_EQ(r, 8u);
      ASSERT_OK(t.putField(8, 1, Value(std::string("A8"))));
      ASSERT_OK(t.setDeleted(8, true));

      // This handle counts and reads them; the file holds none of them.
      ASSERT_OK(t.refresh());
      EXPECT_EQ(t.recCount(), 8u);
      EXPECT_EQ(t.knownCount(), 8u);
      std::string block;
      ASSERT_OK(t.readRecords(4, 5, &block));
      ASSERT_EQ(block.size(), 5u * t.recordLength());
      std::vector<std::string> names;
      for (std::size_t i = 0; i < 5; ++i) {
        Value v;
        ASSERT_OK(t.getField(std::string_view(block).substr(i * t.recordLength(), t.recordLength()), 1, &v));
        names.push_back((Table::deletedIn(block.substr(i * t.recordLength(), 1)) ? "*" : "") +
                        trimmed(std::get<std::string>(v)));
      }
      EXPECT_EQ(names, (std::vector<std::string>{"N4", "N5", "A6", "A7", "*A8"}));
      ASSERT_OK(t.goBottom());
      EXPECT_EQ(t.recNo(), 7u);
      ASSERT_OK(t.goTo(9));
      EXPECT_TRUE(t.eof());
      EXPECT_EQ(other.recCount(), 5u);
      EXPECT_EQ(readFile(path), before);

      fence = fenceHolds;
      const Status w = t.writeDeferred();
      fence = true;
      t.deferWrites(false);
      t.holdRecords(false);
      EXPECT_OK(t.unlockFile());
      if (fenceHolds) {
        EXPECT_OK(w);
        EXPECT_EQ(t.recCount(), 8u);
        EXPECT_EQ(other.recCount(), 8u);
        ASSERT_OK(other.readRecord(7, &rec));
        Value v;
        ASSERT_OK(other.getField(rec, 1, &v));
        EXPECT_EQ(trimmed(std::get<std::string>(v)), "A7");
      } else {
        EXPECT_EQ(w.code(), Code::Fenced);
        EXPECT_EQ(readFile(path), before);
        EXPECT_EQ(t.recCount(), 5u);
        ASSERT_OK(t.goTo(6));
        EXPECT_TRUE(t.eof());
        // The next append takes the number the lost ones had.
        ASSERT_OK(t.append(&r));
        EXPECT_EQ(r, 6u);
        ASSERT_OK(t.undoAppend(6));
        EXPECT_EQ(readFile(path).size(), before.size());
      }
    }
    const std::string after = readFile(path);
    Table t;
    ASSERT_OK(t.open(path));
    if (fenceHolds) {
      // The records, the end mark behind them, and the count.
      EXPECT_EQ(headerCount(after), 8u);
      EXPECT_EQ(after.size(), t.headerLength() + 8u * t.recordLength() + 1);
      EXPECT_EQ(after.back(), '\x1A');
      EXPECT_EQ(dbfreadColumn(path, "ZUNAME_S"),
                (std::vector<std::string>{"8", "N1", "Neu2", "N3", "N4", "N5", "A6", "A7", "*A8"}));
    } else {
      EXPECT_EQ(headerCount(after), 5u);
      EXPECT_EQ(dbfreadColumn(path, "ZUNAME_S"), (std::vector<std::string>{"5", "N1", "N2", "N3", "N4", "N5"}));
    }
    setWriteGate(dir.path(), {});
  }
}

}  // namespace
}  // namespace qx::xbase::test
