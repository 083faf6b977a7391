// DBF tables: byte layout, field conversions, walks, memos, pack, damaged files.
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/xbase/files.h"
#include "platform/xbase/lock.h"
#include "platform/xbase/lock_testing.h"
#include "platform/xbase/memo.h"
#include "platform/xbase/table.h"
#include "tests/common/german_numbers.h"
#include "tests/xbase/xbase_fixture.h"
#include "platform/win/failpoint.h"
#include "platform/win/files.h"

namespace qx::xbase::test {
namespace {

// Reads a little-endian 32-bit value from four bytes of b starting at at. Each byte is cast to
// unsigned char first, so bytes of 0x80 and above do not sign-extend into the upper bits. The
// caller must keep at + 3 inside b.
std::uint32_t le32(const std::string& b, std::size_t at) {
  return std::uint32_t(static_cast<unsigned char>(b[at])) | (std::uint32_t(static_cast<unsigned char>(b[at + 1])) << 8) |
         (std::uint32_t(static_cast<unsigned char>(b[at + 2])) << 16) |
         (std::uint32_t(static_cast<unsigned char>(b[at + 3])) << 24);
}
// Little-endian 16-bit read, as used below for the header length at offset 8 and the record length
// at offset 10. at + 1 must lie inside b.
unsigned le16(const std::string& b, std::size_t at) {
  return static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8);
}
// Big-endian 32-bit read, used only on the memo file, whose next-free-block word and per-memo
// words the tests read in this order.
std::uint32_t be32(const std::string& b, std::size_t at) {
  return (std::uint32_t(static_cast<unsigned char>(b[at])) << 24) | (std::uint32_t(static_cast<unsigned char>(b[at + 1])) << 16) |
         (std::uint32_t(static_cast<unsigned char>(b[at + 2])) << 8) | std::uint32_t(static_cast<unsigned char>(b[at + 3]));
}

// One field of each writable type, with two memo fields so that a test can change one memo and
// check that the other stays as it was. The record is 1 + 20 + 2 + 5 + 1 + 8 + 10 + 10 = 57 bytes,
// with the deletion mark first. NAME therefore starts at 1, ANZAHL at 21, BETRAG at 23, AKTIV at
// 28, DATUM at 29, NOTIZ at 37 and EXTRA at 47, and several offsets below rest on this order.
std::vector<FieldDef> mixedFields() {
  return {{"NAME", 'C', 20, 0}, {"ANZAHL", 'N', 2, 0}, {"BETRAG", 'N', 5, 2}, {"AKTIV", 'L', 1, 0},
          {"DATUM", 'D', 8, 0}, {"NOTIZ", 'M', 10, 0}, {"EXTRA", 'M', 10, 0}};
}

// Compares the freshly created files byte by byte with the expected layout: header words, one
// 32-byte descriptor per field, a terminator, then the end byte, with no records yet.
TEST(Table, CreateWritesTheFoxProLayout) {
  TempDir dir;
  ASSERT_OK(Table::create(dir.file("Projekte.dbf"), projectFields()));
  ASSERT_OK(Table::create(dir.file("Schueler.dbf"), pupilFields()));
  // Only the table with a memo field gets a .fpt file; Schueler gets none.
  EXPECT_EQ(listDir(dir.path()), (std::vector<std::string>{"Projekte.dbf", "Projekte.fpt", "Schueler.dbf"}));

  const std::string p = readFile(dir.file("Projekte.dbf"));
  const auto fields = projectFields();
  // The record length starts at 1 for the deletion byte in front of the fields.
  std::uint32_t recLen = 1;
  for (const auto& f : fields) recLen += static_cast<std::uint32_t>(f.len);
  // A 32-byte file header, 32 bytes per field descriptor and one terminator byte.
  const std::size_t hdr = 32 + 32 * fields.size() + 1;
  // An empty table is exactly its header plus the single end byte.
  ASSERT_EQ(p.size(), hdr + 1);
  EXPECT_EQ(static_cast<unsigned char>(p[0]), 0xF5);
  EXPECT_EQ(le32(p, 4), 0u);
  EXPECT_EQ(le16(p, 8), hdr);
  EXPECT_EQ(le16(p, 10), recLen);
  EXPECT_EQ(static_cast<unsigned char>(p[29]), 0x03);
  std::uint32_t offset = 1;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    // Descriptor i starts after the 32-byte file header. Its name is NUL-terminated, which is why
    // c_str() reading stops at the name. The type is at +11, the offset within the record at +12,
    // the length at +16 and the decimals at +17.
    const std::size_t at = 32 + 32 * i;
    EXPECT_EQ(std::string(p.c_str() + at), fields[i].name);
    EXPECT_EQ(p[at + 11], fields[i].type);
    // Offsets start at 1 because byte 0 of each record is the deletion mark.
    EXPECT_EQ(le32(p, at + 12), offset) << fields[i].name;
    EXPECT_EQ(static_cast<unsigned char>(p[at + 16]), fields[i].len);
    EXPECT_EQ(static_cast<unsigned char>(p[at + 17]), fields[i].dec);
    offset += static_cast<std::uint32_t>(fields[i].len);
  }
  // The last header byte is the terminator, and the byte right after the header is the end byte.
  EXPECT_EQ(p[hdr - 1], '\x0D');
  EXPECT_EQ(p[hdr], '\x1A');

  const std::string s = readFile(dir.file("Schueler.dbf"));
  // The table without a memo field carries a different first byte from Projekte's.
  EXPECT_EQ(static_cast<unsigned char>(s[0]), 0x03);
  // Schueler's record is the deletion byte plus eight fields: 1 + 14 + 20 + 20 + 1 + 2 + 2 + 2 + 2
  // = 64.
  EXPECT_EQ(le16(s, 10), 1u + 14 + 20 + 20 + 1 + 2 + 2 + 2 + 2);

  const std::string m = readFile(dir.file("Projekte.fpt"));
  // The empty memo file is 512 bytes, or eight blocks of 64. So the first free block, read at
  // offset 0, is 8, and the block size is the big-endian 16-bit value in bytes 6 and 7.
  ASSERT_EQ(m.size(), 512u);
  EXPECT_EQ(be32(m, 0), 8u);
  EXPECT_EQ((static_cast<unsigned char>(m[6]) << 8) | static_cast<unsigned char>(m[7]), 64);
}

// Each structure below must be refused with Code::Argument before anything reaches the disk, which
// the empty folder at the end confirms.
TEST(Table, CreateRefusesBadStructures) {
  TempDir dir;
  // In order: no fields, an empty name, a 13-character name, a name starting with a digit, two
  // names differing only in case, character widths 0 and 255, a numeric 21 wide, a numeric 3 wide
  // with 2 decimals, logical, date and memo widths other than 1, 8 and 10, and an unknown type
  // letter.
  const std::vector<std::vector<FieldDef>> bad = {
      {},
      {{"", 'C', 10, 0}},
      {{"NAMEISTOOLONG", 'C', 10, 0}},
      {{"1ST", 'C', 10, 0}},
      {{"A", 'C', 10, 0}, {"a", 'N', 2, 0}},
      {{"A", 'C', 0, 0}},
      {{"A", 'C', 255, 0}},
      {{"A", 'N', 21, 0}},
      {{"A", 'N', 3, 2}},
      {{"A", 'L', 2, 0}},
      {{"A", 'D', 10, 0}},
      {{"A", 'M', 4, 0}},
      {{"A", 'X', 4, 0}},
  };
  for (std::size_t i = 0; i < bad.size(); ++i) {
    const Status s = Table::create(dir.file("t.dbf"), bad[i]);
    EXPECT_EQ(s.code(), Code::Argument) << "case " << i;
  }
  // Not even a partial t.dbf may remain after a refused create.
  EXPECT_TRUE(listDir(dir.path()).empty());
}

// Writes one record through Table, checks the raw bytes of both files, then reads the values back
// through a fresh open.
TEST(Table, RoundTripOfEveryTypeWithRawBytes) {
  TempDir dir;
  const std::string path = dir.file("mix.dbf");
  ASSERT_OK(Table::create(path, mixedFields()));
  {
    Table t;
    ASSERT_OK(t.open(path));
    ASSERT_OK(t.appendBlank());
    ASSERT_OK(t.fieldPut(0, Value(std::string("Müller €"))));
    ASSERT_OK(t.fieldPut(1, Value(42.0)));
    ASSERT_OK(t.fieldPut(2, Value(12.345)));
    ASSERT_OK(t.fieldPut(3, Value(true)));
    ASSERT_OK(t.fieldPut(4, Value(Date::fromYmd(2024, 1, 31))));
    // EXTRA (field 6) is never written, so its pointer must stay blank.
    ASSERT_OK(t.fieldPut(5, Value(std::string("Zeile 1\r\nZeile 2 mit Ä"))));
  }
  const std::string b = readFile(path);
  // The header length is also where record 1 starts.
  const std::size_t rec = le16(b, 8);
  // One record plus the end byte after the header.
  ASSERT_EQ(b.size(), rec + le16(b, 10) + 1);
  EXPECT_EQ(le32(b, 4), 1u);
  // A live record's deletion byte is a space. The eight characters are stored one byte each, ü as
  // 0xFC and € as 0x80, then padded with 12 spaces to the 20-character width.
  EXPECT_EQ(b.substr(rec, 1 + 20), std::string(" M\xFCller \x80") + std::string(12, ' '));
  EXPECT_EQ(b.substr(rec + 21, 2), "42");
  // 12.345 is rounded to two decimals to fit the five-character width.
  EXPECT_EQ(b.substr(rec + 23, 5), "12.35");
  EXPECT_EQ(b.substr(rec + 28, 1), "T");
  EXPECT_EQ(b.substr(rec + 29, 8), "20240131");
  // The memo pointer is the block number right-aligned in ten characters. The first memo lands in
  // block 8, the first free block of a new memo file.
  EXPECT_EQ(b.substr(rec + 37, 10), "         8");
  EXPECT_EQ(b.substr(rec + 47, 10), std::string(10, ' '));
  EXPECT_EQ(b.back(), '\x1A');
  const std::string m = readFile(dir.file("mix.fpt"));
  // The memo at byte 8 * 64 begins with a word the test expects to be 1, then its length. "Zeile
  // 1" (7) + CRLF (2) + "Zeile 2 mit " (12) + Ä stored as the single byte 0xC4 (1) gives 22 bytes.
  EXPECT_EQ(be32(m, 8 * 64), 1u);
  EXPECT_EQ(be32(m, 8 * 64 + 4), 22u);
  EXPECT_EQ(m.substr(8 * 64 + 8, 22), "Zeile 1\r\nZeile 2 mit \xC4");

  Table t;
  // "MIX", without extension and in another case, still opens mix.dbf.
  ASSERT_OK(t.open(dir.file("MIX")));
  ASSERT_EQ(t.recCount(), 1u);
  Value v;
  ASSERT_OK(t.fieldGet(0, &v));
  // The value comes back as UTF-8, padded to a width of 20 counted in characters: 8 characters
  // plus 12 spaces.
  EXPECT_EQ(std::get<std::string>(v), "Müller €            ");
  ASSERT_OK(t.fieldGet(2, &v));
  // Reading gives the rounded value that was stored, not 12.345.
  EXPECT_DOUBLE_EQ(std::get<double>(v), 12.35);
  ASSERT_OK(t.fieldGet(3, &v));
  EXPECT_TRUE(std::get<bool>(v));
  ASSERT_OK(t.fieldGet(4, &v));
  EXPECT_EQ(std::get<Date>(v), Date::fromYmd(2024, 1, 31));
  ASSERT_OK(t.fieldGet(5, &v));
  EXPECT_EQ(std::get<std::string>(v), "Zeile 1\r\nZeile 2 mit Ä");
  ASSERT_OK(t.fieldGet(6, &v));
  // A blank memo pointer reads as an empty string.
  EXPECT_EQ(std::get<std::string>(v), "");
}

// Each case writes one value into record 1, then reads the raw record to check both the status and
// the field bytes. A refused write must leave the previous case's bytes in place.
TEST(Table, PutConversionsAndRefusals) {
  TempDir dir;
  const std::string path = dir.file("mix.dbf");
  ASSERT_OK(Table::create(path, mixedFields()));
  Table t;
  ASSERT_OK(t.open(path));
  ASSERT_OK(t.appendBlank());
  struct Case {
    int field;
    Value value;
    Code code;
    std::string bytes;  // field bytes afterwards
  };
  const std::string before2 = "  ";
  // Field 2 is N(5,2) and field 1 is N(2,0). 123.4 needs "123.40", six characters, so it is
  // refused and "99.99" stays. -0.004 rounds to zero and is written without a minus sign. -10
  // needs three characters. 2.5 rounds to " 3". Wrong-typed values and an empty Value are type
  // errors. Character values over 20 are cut. Each character that has no single-byte form becomes
  // '?'. An empty Date writes eight spaces.
  const std::vector<Case> cases = {
      {2, Value(12.345), Code::Ok, "12.35"},
      {2, Value(99.99), Code::Ok, "99.99"},
      {2, Value(123.4), Code::DataWidth, "99.99"},
      {2, Value(-0.004), Code::Ok, " 0.00"},
      {2, Value(-9.995), Code::Ok, "-10.00"},  // does not fit: see next case
      {1, Value(99.0), Code::Ok, "99"},
      {1, Value(100.0), Code::DataWidth, "99"},
      {1, Value(-10.0), Code::DataWidth, "99"},
      {1, Value(-9.0), Code::Ok, "-9"},
      {1, Value(2.5), Code::Ok, " 3"},
      {1, Value(std::string("12")), Code::DataType, " 3"},
      {0, Value(42.0), Code::DataType, std::string(20, ' ')},
      {0, Value(std::string("1234567890123456789012345")), Code::Ok, "12345678901234567890"},
      {0, Value(std::string("中文")), Code::Ok, "??" + std::string(18, ' ')},
      {3, Value(std::string("T")), Code::DataType, " "},
      {3, Value(false), Code::Ok, "F"},
      {4, Value(Date{}), Code::Ok, std::string(8, ' ')},
      {4, Value(1.0), Code::DataType, std::string(8, ' ')},
      {5, Value(3.0), Code::DataType, std::string(10, ' ')},
      {1, Value(std::monostate{}), Code::DataType, " 3"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    // The bytes listed for case 4 are never compared; this branch instead checks that the field
    // still holds " 0.00" from case 3.
    if (i == 4) {
      // -9.995 rounds to -10.00, six characters: refused, field keeps " 0.00".
      EXPECT_EQ(t.fieldPut(c.field, c.value).code(), Code::DataWidth);
      std::string rec;
      // readRecord reads record 1 from the file, and fieldBytes cuts one field's bytes out of that
      // buffer.
      ASSERT_OK(t.readRecord(1, &rec));
      EXPECT_EQ(std::string(t.fieldBytes(rec, c.field)), " 0.00");
      continue;
    }
    EXPECT_EQ(t.fieldPut(c.field, c.value).code(), c.code) << "case " << i;
    std::string rec;
    ASSERT_OK(t.readRecord(1, &rec));
    EXPECT_EQ(std::string(t.fieldBytes(rec, c.field)), c.bytes) << "case " << i;
  }
  (void)before2;
}

// Under a locale whose decimal separator is a comma, numbers must still be written and parsed with
// a point.
TEST(Table, NumbersUseAPointWhateverTheLocale) {
  TempDir dir;
  ASSERT_OK(Table::create(dir.file("p.dbf"), projectFields()));
  Table t;
  ASSERT_OK(t.open(dir.file("p.dbf")));
  ASSERT_OK(t.appendBlank());
  std::string bytes;
  double back = 0;
  {
    // GermanNumbers switches the locale while it lives; the test is skipped where no such locale
    // is installed.
    qx::test::GermanNumbers german;
    if (!german.active()) GTEST_SKIP() << "no German locale available";
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    // Confirms the switch took effect, since otherwise the test would prove nothing.
    ASSERT_STREQ(probe, "1,5");  // the locale really uses a comma
    // Field names are looked up without regard to case, so "kosten" and "KOSTEN" give the same
    // index.
    ASSERT_OK(t.fieldPut(t.fieldIndex("kosten"), Value(12.5)));
    std::string rec;
    ASSERT_OK(t.readRecord(1, &rec));
    bytes = std::string(t.fieldBytes(rec, t.fieldIndex("KOSTEN")));
    Value v;
    ASSERT_OK(t.getField(rec, t.fieldIndex("KOSTEN"), &v));
    // Both the bytes and the value read are kept, so they can be compared after the scope ends.
    back = std::get<double>(v);
  }
  EXPECT_EQ(bytes, "12.50");
  EXPECT_EQ(back, 12.5);
}

// getField is fed hand-made record bytes, so these cases test parsing of values that this table
// would never write.
TEST(Table, LenientReadsOfForeignNumbersAndLogicals) {
  TempDir dir;
  const std::string path = dir.file("n.dbf");
  ASSERT_OK(Table::create(path, {{"N", 'N', 5, 1}, {"L", 'L', 1, 0}, {"D", 'D', 8, 0}}));
  Table t;
  ASSERT_OK(t.open(path));
  struct Case {
    std::string raw;  // N(5) + L(1) + D(8)
    double number;
    bool logical;
    Date date;
  };
  // Numbers that do not parse, such as stars or letters, read as 0, and "+3.  " reads as 3. Y, y,
  // T and t read true; F and ? read false. Dates that do not exist (29 February 2023, month 13),
  // dates with letters, and all zeros or blanks read as an empty Date, not an error.
  const std::vector<Case> cases = {
      {"  1.5Y20240229", 1.5, true, Date::fromYmd(2024, 2, 29)},
      {"*****T20230229", 0, true, Date{}},
      {" -2.5t        ", -2.5, true, Date{}},
      {"  abcF2024013x", 0, false, Date{}},
      {"     ?00000000", 0, false, Date{}},
      {"+3.  y20001301", 3, true, Date{}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // The space in front is a live record's deletion byte, so every field is shifted by one.
    std::string rec = " " + cases[i].raw;
    Value v;
    ASSERT_OK(t.getField(rec, 0, &v));
    EXPECT_DOUBLE_EQ(std::get<double>(v), cases[i].number) << i;
    ASSERT_OK(t.getField(rec, 1, &v));
    EXPECT_EQ(std::get<bool>(v), cases[i].logical) << i;
    ASSERT_OK(t.getField(rec, 2, &v));
    EXPECT_EQ(std::get<Date>(v), cases[i].date) << i;
  }
}

// An empty table sits on the phantom record past the end. recNo is recCount + 1 = 1, eof and bof
// are both set, fields read blank, and every write is refused with AtEof.
TEST(Table, PhantomRecordOfAnEmptyTable) {
  TempDir dir;
  const std::string path = dir.file("Schueler.dbf");
  ASSERT_OK(Table::create(path, pupilFields()));
  const std::string before = readFile(path);
  Table t;
  ASSERT_OK(t.open(path));
  EXPECT_TRUE(t.eof());
  EXPECT_TRUE(t.bof());
  EXPECT_EQ(t.recNo(), 1u);
  Value v;
  ASSERT_OK(t.fieldGet(t.fieldIndex("klasse"), &v));
  // The lowercase name finds KLASSE. A blank character field reads as its full width of spaces,
  // and a blank numeric reads 0.
  EXPECT_EQ(std::get<std::string>(v), std::string(14, ' '));
  ASSERT_OK(t.fieldGet(t.fieldIndex("SEX"), &v));
  EXPECT_EQ(std::get<double>(v), 0.0);
  EXPECT_EQ(t.fieldPut(0, Value(std::string("5a"))).code(), Code::AtEof);
  EXPECT_EQ(t.deleteRecord().code(), Code::AtEof);
  EXPECT_EQ(t.putField(1, 0, Value(std::string("5a"))).code(), Code::AtEof);
  EXPECT_TRUE(t.close().ok());
  // Open, refused writes and close together change nothing on disk.
  EXPECT_EQ(readFile(path), before);
}

// With records 1, 3 and 6 deleted, the walking moves skip them, but goTo lands on any record
// number that exists.
TEST(Table, NaturalWalksHideDeletedRecords) {
  TempDir dir;
  const std::string path = dir.file("w.dbf");
  ASSERT_OK(Table::create(path, {{"N", 'N', 3, 0}}));
  Table t;
  ASSERT_OK(t.open(path));
  for (int i = 1; i <= 6; ++i) {
    ASSERT_OK(t.appendBlank());
    ASSERT_OK(t.fieldPut(0, Value(double(i))));
  }
  for (std::uint32_t r : {1u, 3u, 6u}) ASSERT_OK(t.setDeleted(r, true));
  EXPECT_EQ(t.recCount(), 6u);

  std::vector<std::uint32_t> seen;
  ASSERT_OK(t.goTop());
  while (!t.eof()) {
    seen.push_back(t.recNo());
    ASSERT_OK(t.skip());
  }
  EXPECT_EQ(seen, (std::vector<std::uint32_t>{2, 4, 5}));
  // Past the last record the position is recCount + 1 = 7, even though record 6 is deleted.
  EXPECT_EQ(t.recNo(), 7u);  // phantom
  // skip(-1) from the phantom passes deleted record 6 and stops on 5.
  ASSERT_OK(t.skip(-1));
  EXPECT_EQ(t.recNo(), 5u);
  ASSERT_OK(t.goBottom());
  EXPECT_EQ(t.recNo(), 5u);
  ASSERT_OK(t.goTo(3));
  EXPECT_EQ(t.recNo(), 3u);
  // goTo does not skip a deleted record; the handle stays on it and is not at eof.
  EXPECT_TRUE(t.deleted());
  EXPECT_FALSE(t.eof());
  ASSERT_OK(t.goTop());
  // Skipping back from the first visible record sets bof and stays on record 2 rather than
  // reaching deleted record 1.
  ASSERT_OK(t.skip(-1));
  EXPECT_TRUE(t.bof());
  EXPECT_EQ(t.recNo(), 2u);
  EXPECT_FALSE(t.eof());
  // A record number past the end gives the phantom 7, not 99.
  ASSERT_OK(t.goTo(99));
  EXPECT_TRUE(t.eof());
  EXPECT_EQ(t.recNo(), 7u);
  ASSERT_OK(t.goTo(2));
  // From 2, two visible steps pass deleted record 3: first 4, then 5.
  ASSERT_OK(t.skip(2));
  EXPECT_EQ(t.recNo(), 5u);
  // With every record deleted, goTop finds nothing and sets eof and bof at once.
  for (std::uint32_t r : {2u, 4u, 5u}) ASSERT_OK(t.setDeleted(r, true));
  ASSERT_OK(t.goTop());
  EXPECT_TRUE(t.eof());
  EXPECT_TRUE(t.bof());
  ASSERT_OK(t.goTo(4));
  // Recalling 4 makes it the only visible record, so goTop lands on it.
  ASSERT_OK(t.recall());
  ASSERT_OK(t.goTop());
  EXPECT_EQ(t.recNo(), 4u);
}

// Two handles write different fields of the same record. Each write must change only its own
// field's bytes; otherwise b's flush of its older buffer, whose field 0 is still blank, would undo
// a's "7b".
TEST(Table, WritesTouchOnlyTheirFieldSoOtherWritersSurvive) {
  TempDir dir;
  const std::string path = dir.file("Schueler.dbf");
  ASSERT_OK(Table::create(path, pupilFields()));
  Table a, b;
  ASSERT_OK(a.open(path));
  ASSERT_OK(b.open(path));
  ASSERT_OK(a.appendBlank());
  ASSERT_OK(a.flush());         // the new record is written when a leaves it or flushes
  EXPECT_EQ(b.recCount(), 1u);  // b sees the append
  ASSERT_OK(b.goTo(1));         // b's buffer is now the blank record
  ASSERT_OK(a.fieldPut(0, Value(std::string("7b"))));
  ASSERT_OK(b.fieldPut(1, Value(std::string("Özdemir"))));
  ASSERT_OK(b.flush());
  ASSERT_OK(a.goTo(1));
  Value v;
  ASSERT_OK(a.fieldGet(0, &v));
  EXPECT_EQ(std::get<std::string>(v).substr(0, 2), "7b");
  ASSERT_OK(a.fieldGet(1, &v));
  // "Özdemir" takes 8 bytes in UTF-8 (Ö is two), so the first 9 bytes are the name plus one pad
  // space.
  EXPECT_EQ(std::get<std::string>(v).substr(0, 9), "Özdemir ");
}

// Checks where memo writes land: a longer text moves to new blocks, a shorter one keeps its
// blocks, and neither touches EXTRA.
TEST(Table, MemoGrowsShrinksAndLeavesTheOtherMemoAlone) {
  TempDir dir;
  const std::string path = dir.file("mix.dbf");
  ASSERT_OK(Table::create(path, mixedFields()));
  Table t;
  ASSERT_OK(t.open(path));
  ASSERT_OK(t.appendBlank());
  std::string longText;
  for (int i = 0; i < 30; ++i) longText += "Zeile " + std::to_string(i) + " äöüß\r\n";
  ASSERT_OK(t.fieldPut(5, Value(std::string("kurz"))));
  ASSERT_OK(t.fieldPut(6, Value(std::string("andere Notiz"))));
  // Returns a field's raw pointer bytes as stored in record 1 on disk, not the memo text.
  auto pointer = [&](int field) {
    std::string rec;
    EXPECT_TRUE(t.readRecord(1, &rec).ok());
    return std::string(t.fieldBytes(rec, field));
  };
  const std::string first = pointer(5);
  // NOTIZ was written first, so it got block 8, the first free block.
  EXPECT_EQ(first, "         8");
  ASSERT_OK(t.fieldPut(5, Value(longText)));  // grows: moves to the end
  const std::string grown = pointer(5);
  EXPECT_NE(grown, first);
  ASSERT_OK(t.fieldPut(5, Value(longText.substr(0, 100))));  // shrinks: stays
  // The shortened text reuses the same pointer.
  EXPECT_EQ(pointer(5), grown);
  ASSERT_OK(t.fieldPut(5, Value(longText)));
  // Closing and reopening makes the values below come from the files.
  EXPECT_TRUE(t.close().ok());
  ASSERT_OK(t.open(path));
  Value v;
  ASSERT_OK(t.fieldGet(5, &v));
  EXPECT_EQ(std::get<std::string>(v), longText);
  ASSERT_OK(t.fieldGet(6, &v));
  EXPECT_EQ(std::get<std::string>(v), "andere Notiz");
  ASSERT_OK(t.fieldPut(6, Value(std::string())));
  // Writing an empty string blanks the pointer rather than keeping an empty memo.
  EXPECT_EQ(pointer(6), std::string(10, ' '));
}

// Failed opens return a Status carrying the numbers callers test, and they leave the table closed.
TEST(Table, OpenErrorsCarryTheCodesCallersSwitchOn) {
  TempDir dir;
  ASSERT_OK(Table::create(dir.file("Projekte.dbf"), projectFields()));
  Table t;
  Status s = t.open(dir.file("Fehlt.dbf"));
  EXPECT_EQ(s.code(), Code::FileNotFound);
  EXPECT_EQ(s.genCode(), 21u);
  EXPECT_EQ(s.osCode(), 2u);
  EXPECT_FALSE(t.isOpen());

  // Without extension and in another case, the path resolves to the real file name and its memo
  // file.
  ASSERT_OK(t.open(dir.file("PROJEKTE")));  // no extension, other case
  EXPECT_EQ(t.path(), dir.file("Projekte.dbf"));
  EXPECT_EQ(t.memoPath(), dir.file("Projekte.fpt"));
  EXPECT_TRUE(t.close().ok());
  // A second close on a closed table also succeeds.
  EXPECT_TRUE(t.close().ok());  // idempotent
  Value v;
  // Calls on a closed table return NotOpen, while eof reports true.
  EXPECT_EQ(t.fieldGet(0, &v).code(), Code::NotOpen);
  EXPECT_EQ(t.goTop().code(), Code::NotOpen);
  EXPECT_TRUE(t.eof());

  // With the .fpt gone, open fails on the memo rather than the table. osCode stays 0 and the file
  // name is the .fpt, so a caller checking for a missing table does not take this for one.
  std::filesystem::remove(dir.file("Projekte.fpt"));
  s = t.open(dir.file("Projekte"));
  EXPECT_EQ(s.code(), Code::MemoMissing);
  EXPECT_EQ(s.subCode(), 2035u);
  EXPECT_EQ(s.genCode(), 21u);
  EXPECT_EQ(s.osCode(), 0u);
  EXPECT_EQ(s.fileName(), dir.file("Projekte.fpt"));
  EXPECT_FALSE(t.isOpen());
}

// resolveCase corrects the case of each path part that exists on disk.
TEST(Table, CaseInsensitiveLookUpOfFolderAndFile) {
  TempDir dir;
  std::filesystem::create_directory(dir.file("Daten"));
  ASSERT_OK(Table::create(dir.file("Daten/Schueler.dbf"), pupilFields()));
  EXPECT_EQ(win::resolveCase(dir.file("DATEN/schueler.DBF")), dir.file("Daten/Schueler.dbf"));
  // A last part that does not exist keeps the case it was given, while the folder part is still
  // corrected.
  EXPECT_EQ(win::resolveCase(dir.file("daten/fehlt.dbf")), dir.file("Daten/fehlt.dbf"));
  Table t;
  // Table::open applies the same lookup to a folder and name in other cases and with no extension.
  EXPECT_OK(t.open(dir.file("daten/SCHUELER")));
}

// Each damaged file must give an error status, never a crash.
TEST(Table, DamagedFilesGiveErrorsNotCrashes) {
  // Builds a good table of three records with memos. For each case it writes a damaged copy to
  // bad.dbf and bad.fpt, then checks the status of open and of reading record 1's memo.
  TempDir dir;
  const std::string good = dir.file("good.dbf");
  ASSERT_OK(Table::create(good, mixedFields()));
  {
    Table t;
    ASSERT_OK(t.open(good));
    for (int i = 0; i < 3; ++i) {
      ASSERT_OK(t.appendBlank());
      ASSERT_OK(t.fieldPut(0, Value(std::string("Satz ") + std::to_string(i))));
      ASSERT_OK(t.fieldPut(5, Value(std::string("Notiz ") + std::to_string(i))));
    }
  }
  const std::string dbf = readFile(good);
  const std::string fpt = readFile(dir.file("good.fpt"));
  // Header and record lengths come from the good file, so the damage offsets follow its real
  // layout.
  const std::size_t hdr = le16(dbf, 8);
  const std::size_t recLen = le16(dbf, 10);
  // These helpers take the buffer by value and return a changed copy, so dbf and fpt stay intact
  // for the cases after.
  auto set16 = [](std::string b, std::size_t at, unsigned v) {
    b[at] = static_cast<char>(v & 0xFF);
    b[at + 1] = static_cast<char>(v >> 8);
    return b;
  };
  auto set32 = [](std::string b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
    return b;
  };
  auto setBe32 = [](std::string b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (24 - 8 * i));
    return b;
  };
  // Replaces the ten-byte NOTIZ pointer of record 1, which sits at hdr + 37 per mixedFields.
  auto memoField = [&](std::string b, const std::string& ptr) {
    b.replace(hdr + 1 + 20 + 2 + 5 + 1 + 8, 10, ptr);
    return b;
  };
  struct Case {
    const char* name;
    std::string dbf;
    std::string fpt;
    Code openCode;   // expected from open
    Code fieldCode;  // expected from reading the memo field of record 1 (when open worked)
  };
  std::string noTerminator = dbf;
  // The byte before the first record is the header terminator.
  noTerminator[hdr - 1] = 'X';
  std::string fieldZero = dbf;
  // Length byte (+16) of the first descriptor, NAME.
  fieldZero[32 + 16] = 0;
  std::string wideNumber = dbf;
  // Length byte of the second descriptor, the numeric ANZAHL, set to 200.
  wideNumber[32 + 32 + 16] = static_cast<char>(200);
  std::string badName = dbf;
  // First byte of NAME's name, which leaves the name empty.
  badName[32] = 0;
  std::string fptBlock0 = fpt;
  // Zeroes the memo block size in bytes 6 and 7.
  fptBlock0[6] = fptBlock0[7] = 0;
  // As the expected codes show, header, descriptor, count and size damage fails at open. A missing
  // end byte is the only damage tolerated there. A bad memo pointer or memo length opens fine and
  // fails only when that memo is read. Left-aligned and zero-padded pointers still read block 8.
  // Changing the first byte gives MemoMissing instead of Corrupt.
  const std::vector<Case> cases = {
      {"truncated header", dbf.substr(0, 10), fpt, Code::Corrupt, Code::Ok},
      {"header cut inside the fields", dbf.substr(0, 100), fpt, Code::Corrupt, Code::Ok},
      {"header length past the end", set16(dbf, 8, 60000), fpt, Code::Corrupt, Code::Ok},
      {"header length too small", set16(dbf, 8, 40), fpt, Code::Corrupt, Code::Ok},
      {"header length cuts the fields", set16(dbf, 8, static_cast<unsigned>(hdr - 64)), fpt, Code::Corrupt, Code::Ok},
      {"field past the record", set16(dbf, 10, static_cast<unsigned>(recLen - 5)), fpt, Code::Corrupt, Code::Ok},
      {"record length 0", set16(dbf, 10, 0), fpt, Code::Corrupt, Code::Ok},
      {"no terminator", noTerminator, fpt, Code::Corrupt, Code::Ok},
      {"field length 0", fieldZero, fpt, Code::Corrupt, Code::Ok},
      {"numeric field 200 wide", wideNumber, fpt, Code::Corrupt, Code::Ok},
      {"empty field name", badName, fpt, Code::Corrupt, Code::Ok},
      {"not a table", std::string("PK\x03\x04") + std::string(200, 'x'), fpt, Code::Corrupt, Code::Ok},
      {"dBASE memo version", std::string("\x83") + dbf.substr(1), fpt, Code::MemoMissing, Code::Ok},
      {"huge record count", set32(dbf, 4, 0xFFFFFFFFu), fpt, Code::Corrupt, Code::Ok},
      {"record count one too high", set32(dbf, 4, 4), fpt, Code::Corrupt, Code::Ok},
      {"record count one too low", set32(dbf, 4, 2), fpt, Code::Corrupt, Code::Ok},
      {"record count 0", set32(dbf, 4, 0), fpt, Code::Corrupt, Code::Ok},
      {"record length one longer", set16(dbf, 10, static_cast<unsigned>(recLen + 1)), fpt, Code::Corrupt, Code::Ok},
      {"record length bit flipped", set16(dbf, 10, static_cast<unsigned>(recLen ^ 0x40)), fpt, Code::Corrupt, Code::Ok},
      {"header length 32 longer", set16(dbf, 8, static_cast<unsigned>(hdr + 32)), fpt, Code::Corrupt, Code::Ok},
      {"header length one shorter", set16(dbf, 8, static_cast<unsigned>(hdr - 1)), fpt, Code::Corrupt, Code::Ok},
      {"cut inside the last record", dbf.substr(0, hdr + 2 * recLen + 5), fpt, Code::Corrupt, Code::Ok},
      {"cut after the second record", dbf.substr(0, hdr + 2 * recLen), fpt, Code::Corrupt, Code::Ok},
      {"cut after the header", dbf.substr(0, hdr), fpt, Code::Corrupt, Code::Ok},
      {"garbage after the end byte", dbf + "xyz", fpt, Code::Corrupt, Code::Ok},
      {"other byte in place of the end byte", dbf.substr(0, dbf.size() - 1) + "x", fpt, Code::Corrupt, Code::Ok},
      {"no end byte", dbf.substr(0, dbf.size() - 1), fpt, Code::Ok, Code::Ok},
      {"memo next free block past the end", dbf, setBe32(fpt, 0, 100000), Code::Corrupt, Code::Ok},
      {"memo file cut inside a memo", dbf, fpt.substr(0, fpt.size() - 70), Code::Corrupt, Code::Ok},
      {"memo pointer past the end", memoField(dbf, "    999999"), fpt, Code::Ok, Code::Corrupt},
      {"memo pointer inside the header", memoField(dbf, "         1"), fpt, Code::Ok, Code::Corrupt},
      {"memo pointer not a number", memoField(dbf, "    12x456"), fpt, Code::Ok, Code::Corrupt},
      {"memo pointer with a gap", memoField(dbf, "   1    10"), fpt, Code::Ok, Code::Corrupt},
      {"memo pointer past 32 bits", memoField(dbf, "9999999999"), fpt, Code::Ok, Code::Corrupt},
      {"memo pointer left-aligned", memoField(dbf, "8         "), fpt, Code::Ok, Code::Ok},
      {"memo pointer with leading zeros", memoField(dbf, "0000000008"), fpt, Code::Ok, Code::Ok},
      {"memo length huge", dbf, setBe32(fpt, 8 * 64 + 4, 0x7FFFFFFFu), Code::Ok, Code::Corrupt},
      {"memo block size 0", dbf, fptBlock0, Code::Corrupt, Code::Ok},
      {"memo file truncated", dbf, fpt.substr(0, 100), Code::Corrupt, Code::Ok},
      {"empty files", "", "", Code::Corrupt, Code::Ok},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(dir.file("bad.dbf"), c.dbf);
    writeFile(dir.file("bad.fpt"), c.fpt);
    Table t;
    const Status s = t.open(dir.file("bad.dbf"));
    // toString is streamed so a failing case shows the full status.
    EXPECT_EQ(s.code(), c.openCode) << s.toString();
    if (!s.ok()) {
      EXPECT_FALSE(t.isOpen());
      continue;
    }
    // An opened damaged file must still report all three records.
    EXPECT_EQ(t.recCount(), 3u);
    ASSERT_OK(t.goTo(1));
    Value v;
    EXPECT_EQ(t.fieldGet(5, &v).code(), c.fieldCode);
    // Walk and read everything: must not crash under the sanitizers.
    for (Status w = t.goTop(); w.ok() && !t.eof(); w = t.skip())
      for (int i = 0; i < t.fieldCount(); ++i) (void)t.fieldGet(i, &v);
    // Writing over a damaged memo pointer replaces it instead of following it.
    if (c.fieldCode == Code::Corrupt && c.fpt == fpt) {
      // Runs only when the memo file itself is intact. The write must store a new memo instead of
      // reading through the bad pointer, and reading "neu" back proves it.
      ASSERT_OK(t.goTo(1));
      EXPECT_OK(t.fieldPut(5, Value(std::string("neu"))));
      EXPECT_OK(t.fieldGet(5, &v));
      EXPECT_EQ(std::get<std::string>(v), "neu");
    }
  }
}

// What the count check tells, and the one surplus it lets pass: the blank
// record of an append that stopped before it counted it.
TEST(Table, RecordCountIsCheckedAgainstTheFileSize) {
  // Five blank records are written; then the header count is damaged.
  TempDir dir;
  const std::string path = dir.file("s.dbf");
  ASSERT_OK(Table::create(path, pupilFields()));
  {
    Table t;
    ASSERT_OK(t.open(path));
    for (int i = 0; i < 5; ++i) ASSERT_OK(t.appendBlank());
  }
  std::string bytes = readFile(path);
  const std::size_t hdr = le16(bytes, 8);
  const std::size_t recLen = le16(bytes, 10);
  std::string flipped = bytes;
  // Flipping bit 0x40 of 5 gives 69. Only the low byte of the count at offset 4 changes.
  flipped[4] = static_cast<char>(5 ^ 0x40);  // 69
  writeFile(path, flipped);
  Table t;
  Status s = t.open(path);
  EXPECT_EQ(s.code(), Code::Corrupt);
  EXPECT_EQ(s.fileName(), path);
  // The description names both the header count and the count that the file size allows.
  EXPECT_NE(s.description().find("record count 69"), std::string::npos) << s.description();
  EXPECT_NE(s.description().find("holds 5 records"), std::string::npos) << s.description();
  // A refused open must not repair the file.
  EXPECT_EQ(readFile(path), flipped);  // nothing written

  // An append stopped after writing its blank record and end byte, before the count.
  std::string stopped = bytes.substr(0, hdr + 5 * recLen) + std::string(recLen, ' ') + "\x1A";
  // The file now holds six records' worth of bytes under a count of 5, and the sixth is all
  // blanks.
  writeFile(path, stopped);
  ASSERT_OK(t.open(path, {.exclusive = true}));
  EXPECT_EQ(t.recCount(), 5u);
  std::uint32_t recno = 0;
  // The append reuses the surplus blank slot as record 6.
  ASSERT_OK(t.append(&recno));
  EXPECT_EQ(recno, 6u);
  EXPECT_TRUE(t.close().ok());
  // The file ends with exactly six records and one end byte, so no seventh record was added after
  // the surplus.
  EXPECT_EQ(readFile(path).size(), hdr + 6 * recLen + 1);

  // The same surplus holding data is no append of ours.
  std::string filled = stopped;
  // One non-blank byte in the surplus record is enough for open to refuse it with Corrupt.
  filled[hdr + 5 * recLen + 3] = 'X';
  writeFile(path, filled);
  EXPECT_EQ(t.open(path).code(), Code::Corrupt);
}

// checkRecord validates a record buffer field by field without touching the file.
TEST(Table, RecordCheckFindsGarbageInARecord) {
  TempDir dir;
  const std::string path = dir.file("m.dbf");
  ASSERT_OK(Table::create(path, mixedFields()));
  Table t;
  ASSERT_OK(t.open(path));
  ASSERT_OK(t.appendBlank());
  ASSERT_OK(t.fieldPut(0, Value(std::string("Satz"))));
  ASSERT_OK(t.fieldPut(5, Value(std::string("Notiz"))));
  std::string good;
  ASSERT_OK(t.readRecord(1, &good));
  EXPECT_OK(t.checkRecord(good));
  // A blank record passes too: empty fields are valid.
  EXPECT_OK(t.checkRecord(t.blankRecord()));
  struct Case {
    const char* name;
    std::size_t field;  // index into fields(), or 99 for the deletion mark
    std::string bytes;
  };
  // Each case spoils one part of the good record: a deletion byte of 0x07, a numeric with letters,
  // a date with month 13 or letters, a logical "x", and the NOTIZ pointer (not a number, or past
  // the end of the memo file).
  const Case cases[] = {
      {"deletion mark", 99, "\x07"},
      {"letters in a number", 1, "1a"},
      {"month 13", 4, "20261301"},
      {"letters in a date", 4, "2026ab01"},
      {"logical", 3, "x"},
      {"memo pointer not a number", 5, "   zz"},
      {"memo pointer past the memo file", 5, "    999999"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bad = good;
    if (c.field == 99) bad[0] = c.bytes[0];
    else {
      const Field& f = t.fields()[c.field];
      std::string v = c.bytes;
      // Pads the test bytes with spaces to the field's width, so only that field changes; for
      // example, "   zz" becomes ten characters for NOTIZ.
      v.resize(static_cast<std::size_t>(f.len), ' ');
      bad.replace(f.offset, static_cast<std::size_t>(f.len), v);
    }
    EXPECT_EQ(t.checkRecord(bad).code(), Code::Corrupt);
  }
}

// A table becomes read-only on request, through its first byte, or through a field type it cannot
// write. In each case reads work and every write is refused.
TEST(Table, ReadOnlyTablesRefuseEveryWrite) {
  TempDir dir;
  const std::string good = dir.file("s.dbf");
  ASSERT_OK(Table::create(good, pupilFields()));
  {
    Table t;
    ASSERT_OK(t.open(good));
    ASSERT_OK(t.appendBlank());
    ASSERT_OK(t.fieldPut(0, Value(std::string("5a"))));
  }
  const std::string bytes = readFile(good);
  std::string vfp = bytes;
  vfp[0] = 0x30;  // Visual FoxPro: read only
  std::string intField = bytes;
  // 32 + 32 * 3 + 11 is the type byte of the fourth descriptor.
  intField[32 + 32 * 3 + 11] = 'I';  // SEX becomes an integer field we do not write
  struct Case {
    const char* name;
    std::string file;
    bool askReadOnly;
  };
  const Case cases[] = {{"asked for", bytes, true}, {"Visual FoxPro version", vfp, false}, {"unknown field type", intField, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(good, c.file);
    Table t;
    ASSERT_OK(t.open(good, {.readOnly = c.askReadOnly}));
    EXPECT_TRUE(t.readOnly());
    Value v;
    ASSERT_OK(t.fieldGet(0, &v));
    EXPECT_EQ(std::get<std::string>(v).substr(0, 2), "5a");
    EXPECT_EQ(t.fieldPut(0, Value(std::string("6b"))).code(), Code::ReadOnly);
    EXPECT_EQ(t.deleteRecord().code(), Code::ReadOnly);
    EXPECT_EQ(t.appendBlank().code(), Code::ReadOnly);
    // Changing flags counts as a write as well.
    EXPECT_EQ(t.setFlags(1).code(), Code::ReadOnly);
    EXPECT_TRUE(t.close().ok());
    // After close, the file bytes equal what was written before open.
    EXPECT_EQ(readFile(good), c.file);
  }
}

// The read-only attribute (no write permission bit) binds the super-user
// as it binds every other user: no open for writing, so no write and no
// pack; reading goes on.
TEST(Table, TheReadOnlyAttributeRefusesEveryOpenForWriting) {
  // Makes a table with a memo, then removes write permission from one of its two files at a time.
  TempDir dir;
  const std::string path = dir.file("p.dbf");
  ASSERT_OK(Table::create(path, projectFields()));
  {
    Table t;
    ASSERT_OK(t.open(path));
    ASSERT_OK(t.appendBlank());
    ASSERT_OK(t.fieldPut(t.fieldIndex("BESCHREIB"), Value(std::string("Beschreibung"))));
  }
  for (const char* file : {"p.dbf", "p.fpt"}) {
    SCOPED_TRACE(file);
    const std::string f = dir.file(file);
    const std::string before = readFile(f);
    // 0444 leaves read permission only.
    ASSERT_EQ(::chmod(f.c_str(), 0444), 0);
    // Both plain and exclusive opens need write access, so both must fail with osCode 5.
    for (const OpenOptions o : {OpenOptions{}, OpenOptions{.exclusive = true}}) {
      Table t;
      const Status s = t.open(path, o);
      EXPECT_FALSE(s.ok()) << o.exclusive;
      EXPECT_EQ(s.osCode(), 5u) << o.exclusive << ": " << s.toString();
    }
    Table reader;
    // A read-only open still works, memo included.
    ASSERT_OK(reader.open(path, {.readOnly = true}));
    Value v;
    ASSERT_OK(reader.fieldGet(reader.fieldIndex("BESCHREIB"), &v));
    EXPECT_EQ(std::get<std::string>(v), "Beschreibung");
    EXPECT_TRUE(reader.close().ok());
    EXPECT_EQ(readFile(f), before);
    // Restores write permission, so the next pass tests only the next file.
    ASSERT_EQ(::chmod(f.c_str(), 0644), 0);
  }
}

// Pack needs an exclusive open; a shared open must refuse it.
TEST(Table, PackRemovesDeletedRecordsAndKeepsMemos) {
  TempDir dir;
  const std::string path = dir.file("p.dbf");
  ASSERT_OK(Table::create(path, projectFields()));
  Table t;
  ASSERT_OK(t.open(path, {.exclusive = true}));
  for (int i = 1; i <= 6; ++i) {
    ASSERT_OK(t.appendBlank());
    ASSERT_OK(t.fieldPut(0, Value(double(i))));
    ASSERT_OK(t.fieldPut(t.fieldIndex("BESCHREIB"), Value("Beschreibung " + std::to_string(i))));
  }
  ASSERT_OK(t.setDeleted(2, true));
  ASSERT_OK(t.setDeleted(5, true));
  PackResult r;
  ASSERT_OK(t.pack(&r));
  EXPECT_EQ(r.before, 6u);
  EXPECT_EQ(r.after, 4u);
  // newRecno maps each old record number to its new one, with 0 for removed records: 1→1, 3→2, 4→3
  // and 6→4.
  EXPECT_EQ(r.newRecno, (std::vector<std::uint32_t>{1, 0, 2, 3, 0, 4}));
  EXPECT_EQ(t.recCount(), 4u);
  EXPECT_TRUE(t.exclusive());
  // No temporary files are left beside the table.
  EXPECT_EQ(listDir(dir.path()), (std::vector<std::string>{"p.dbf", "p.fpt"}));
  // The packed table still holds its exclusive lock.
  Table other;
  // The exclusive lock survives the pack.
  EXPECT_EQ(other.open(path).code(), Code::SharingViolation);
  EXPECT_TRUE(t.close().ok());
  // Reopened shared, so the pack below must be refused.
  ASSERT_OK(t.open(path));
  std::vector<double> nrs;
  ASSERT_OK(t.goTop());
  for (; !t.eof(); (void)t.skip()) {
    Value v, m;
    ASSERT_OK(t.fieldGet(0, &v));
    ASSERT_OK(t.fieldGet(t.fieldIndex("BESCHREIB"), &m));
    nrs.push_back(std::get<double>(v));
    // Each memo follows its record through the renumbering.
    EXPECT_EQ(std::get<std::string>(m), "Beschreibung " + std::to_string(int(std::get<double>(v))));
  }
  EXPECT_EQ(nrs, (std::vector<double>{1, 3, 4, 6}));
  EXPECT_EQ(t.pack().code(), Code::ExclusiveRequired);
}

// Fails `step` while it lives.
struct FailAt : win::FailPointScope {
  // The predicate matches only this step name, so exactly one step fails while the object lives.
  explicit FailAt(const char* step) : win::FailPointScope([step](std::string_view s) { return s == step; }) {}
};

// For each pack step made to fail: the result is Io, both files are byte-identical, nothing is
// left over, the count is unchanged, and a retry succeeds.
TEST(Table, InterruptedPackLeavesTheOriginalIntact) {
  for (const char* step : {failpoint::kPackTemp, failpoint::kPackWrite, failpoint::kPackSync, failpoint::kPackVerify,
                           failpoint::kPackRename}) {
    SCOPED_TRACE(step);
    // A fresh folder for each step keeps the cases apart.
    TempDir dir;
    const std::string path = dir.file("p.dbf");
    ASSERT_OK(Table::create(path, projectFields()));
    Table t;
    ASSERT_OK(t.open(path, {.exclusive = true}));
    for (int i = 1; i <= 5; ++i) {
      ASSERT_OK(t.appendBlank());
      ASSERT_OK(t.fieldPut(0, Value(double(i))));
    }
    ASSERT_OK(t.setDeleted(3, true));
    const std::string dbf = readFile(path);
    const std::string fpt = readFile(dir.file("p.fpt"));
    {
      // The fail point holds only inside this scope, so the second pack runs normally.
      FailAt fail(step);
      EXPECT_EQ(t.pack().code(), Code::Io);
    }
    EXPECT_EQ(readFile(path), dbf);
    EXPECT_EQ(readFile(dir.file("p.fpt")), fpt);
    EXPECT_EQ(listDir(dir.path()), (std::vector<std::string>{"p.dbf", "p.fpt"}));
    EXPECT_EQ(t.recCount(), 5u);
    ASSERT_OK(t.pack());  // and a second try works
    // Five records minus deleted record 3.
    EXPECT_EQ(t.recCount(), 4u);
  }
}

// Create over an existing table, failing at each of its write and replace steps, must keep the old
// table and memo file byte for byte and leave no extra files.
TEST(Table, InterruptedCreateOverAnExistingTableKeepsIt) {
  for (const char* step : {failpoint::kCreateWrite, failpoint::kCreateSync, failpoint::kCreateRename,
                           failpoint::kReplaceLock, failpoint::kReplaceBackupFpt, failpoint::kReplaceBackupDbf,
                           failpoint::kReplaceDbf, failpoint::kReplaceFpt}) {
    SCOPED_TRACE(step);
    TempDir dir;
    const std::string path = dir.file("Projekte.dbf");
    ASSERT_OK(Table::create(path, projectFields()));
    {
      Table t;
      ASSERT_OK(t.open(path));
      ASSERT_OK(t.appendBlank());
      ASSERT_OK(t.fieldPut(1, Value(std::string("Theater"))));
      ASSERT_OK(t.fieldPut(10, Value(std::string("Bühne"))));
    }
    const std::string dbf = readFile(path);
    const std::string fpt = readFile(dir.file("Projekte.fpt"));
    {
      FailAt fail(step);
      // A failed create reports Io whatever step failed.
      EXPECT_EQ(Table::create(path, projectFields()).code(), Code::Io);
    }
    EXPECT_EQ(readFile(path), dbf);
    EXPECT_EQ(readFile(dir.file("Projekte.fpt")), fpt);
    EXPECT_EQ(listDir(dir.path()), (std::vector<std::string>{"Projekte.dbf", "Projekte.fpt"}));
  }
}

// Creating over a table no handle has open replaces it. Its stale .cdx goes, and so does the .fpt,
// since the new pupil structure has no memo field.
TEST(Table, CreateReplacesAnUnusedTableAndDropsItsStaleFiles) {
  TempDir dir;
  const std::string path = dir.file("Projekte.dbf");
  ASSERT_OK(Table::create(path, projectFields()));
  writeFile(dir.file("Projekte.cdx"), "stale index");
  // The lowercase name without extension resolves to Projekte.dbf.
  ASSERT_OK(Table::create(dir.file("projekte"), pupilFields()));
  EXPECT_EQ(listDir(dir.path()), (std::vector<std::string>{"Projekte.dbf"}));
  Table t;
  ASSERT_OK(t.open(path));
  EXPECT_EQ(t.structure().size(), pupilFields().size());
}

// A refused append leaves the handle on the phantom record, with the count unchanged.
TEST(Table, FailedAppendLeavesTheTableAtTheEnd) {
  TempDir dir;
  const std::string path = dir.file("s.dbf");
  ASSERT_OK(Table::create(path, pupilFields()));
  Table a, b;
  ASSERT_OK(a.open(path));
  ASSERT_OK(b.open(path));
  // b holds record 1 and is positioned on it.
  ASSERT_OK(b.appendBlank());
  ASSERT_OK(b.goTo(1));
  ASSERT_OK(a.lockFile());
  // A timeout of 0 makes b fail at once instead of waiting, and the old value is restored right
  // after.
  const int old = lockbytes::setLockTimeout(0);
  const Status s = b.appendBlank();
  lockbytes::setLockTimeout(old);
  EXPECT_EQ(s.code(), Code::AppendLockRefused);
  EXPECT_EQ(s.genCode(), 40u);
  // b now sits past the end, so the write below is refused with AtEof.
  EXPECT_TRUE(b.eof());
  EXPECT_EQ(b.fieldPut(0, Value(std::string("x"))).code(), Code::AtEof);
  EXPECT_EQ(b.recCount(), 1u);
  // The lock holder may append; after unlocking so may b.
  ASSERT_OK(a.appendBlank());
  EXPECT_TRUE(a.unlockFile().ok());
  ASSERT_OK(b.appendBlank());
  // After the unlock, b's append gets 3, after a's record 2.
  EXPECT_EQ(b.recNo(), 3u);
}

}  // namespace
}  // namespace qx::xbase::test
