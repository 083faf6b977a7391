// Tables written by other programs (dBASE III, FoxPro 2, Visual FoxPro),
// made by Python's dbf module.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "platform/win/cp1252.h"
#include "platform/xbase/server.h"
#include "platform/xbase/table.h"
#include "tests/common/cardindex.h"
#include "xbase_fixture.h"

namespace qx::xbase::test {
namespace {

// One foreign format under test: a label for the trace, the format name passed to writeCardIndex,
// the field spec it writes, the value byte 0 of the written file must hold, the memo extension,
// and whether Table::open is expected to report the table read-only.
struct Kind {
  const char* name;
  const char* type;
  const char* spec;
  std::uint8_t version;
  const char* memoExt;  // "" without memo file
  bool readOnly;
};

// The position of each entry matters: NullFlagsOfVisualFoxPro reuses entry 1's spec, and
// RefusedCleanly reuses entries 0 and 3. Only entries 1 and 3 expect a read-only table.
const Kind kKinds[] = {
    {"FoxPro 2 with memo", "fp",
     "KLASSE C(14); ZUNAME_S C(20); VORNAME_S C(20); DATEI C(3); GEBDAT D; BEMERK M; SEX N(1,0); KL_NR N(3,0)", 0xF5,
     ".fpt", false},
    {"Visual FoxPro", "vfp",
     "KLASSE C(14) NULL; ZUNAME_S C(20) NULL; VORNAME_S C(20) NULL; DATEI C(3); GELD Y; ANGELEGT T; NR I; "
     "NOTIZ M; WERT B; SEX N(1,0)",
     0x30, ".fpt", true},
    {"dBASE III", "db3", "KLASSE C(14); ZUNAME_S C(20); VORNAME_S C(20); DATEI C(3); SEX N(1,0); AKTIV L; GEBDAT D",
     0x03, "", false},
    {"dBASE III with memo", "db3", "KLASSE C(14); ZUNAME_S C(20); VORNAME_S C(20); DATEI C(3); BEMERK M; SEX N(1,0)",
     0x83, ".dbt", true},
};

// Rows for a spec: the three names, DATEI, then a value for each further field.
std::string rowsFor(const Kind& k) {
  const std::string t = k.type;
  const std::string spec = k.spec;
  // Builds the row tail after DATEI by testing in a fixed order: the "vfp" type, then any spec
  // with AKTIV (plain "db3"), then the remaining "db3" spec, then "fp". For "fp" with sex 1 it
  // yields `, "2010-05-06", "Bemerkung", 1, 12`, which fills GEBDAT, BEMERK, SEX and KL_NR.
  auto rest = [&](int sex) -> std::string {
    if (t == "vfp") return ", 12.5, \"2020-01-02T03:04:05\", -7, \"Notiz\", 1.5, " + std::to_string(sex);
    if (spec.find("AKTIV") != std::string::npos) return ", " + std::to_string(sex) + ", true, \"2010-05-06\"";
    if (t == "db3") return ", \"Bemerkung\", " + std::to_string(sex);
    return ", \"2010-05-06\", \"Bemerkung\", " + std::to_string(sex) + ", 12";
  };
  return "[[\"5a\", \"M\\u00fcller\", \"J\\u00f6rg\", \"2\"" + rest(1) + "], [\"10b\", \"Stra\\u00dfer\", \"\\u00c4nne\", \"1\"" +
         rest(0) + "], [\"5a\", \"Zoe\", \"Ida\", \"2x\"" + rest(1) + "]]";
}

// Expected stored bytes of a character field: the text converted to Windows-1252, padded with
// spaces or cut to the field width. For example, "Jörg" at width 20 becomes 4 single bytes
// followed by 16 spaces.
std::string cp(const std::string& utf8, int width) {
  std::string b = cp1252::fromUtf8(utf8);
  b.resize(static_cast<std::size_t>(width), ' ');
  return b;
}

TEST(ForeignTables, OpenAndCarryTextAndNumbers) {
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(k.name);
    TempDir dir;
    const std::string path = dir.file("Bestand.dbf");
    // The file comes from an outside writer for each kind, and byte 0 is checked at once, so a
    // wrong writer setting fails here and not in the later reads.
    ASSERT_TRUE(qx::test::writeCardIndex(k.type, path, k.spec, rowsFor(k)));
    std::string bytes = readFile(path);
    ASSERT_EQ(static_cast<std::uint8_t>(bytes[0]), k.version);
    // The card-index program's header says it has a production index; only .dbf and memo travel.
    bytes[28] = static_cast<char>(bytes[28] | 0x01);
    writeFile(path, bytes);

    Table t;
    ASSERT_TRUE(t.open(path).ok());
    EXPECT_EQ(t.readOnly(), k.readOnly);
    EXPECT_EQ(t.recCount(), 3u);
    // The names are given in mixed case, so a lookup that cared about case would return a negative
    // index and fail the ASSERT_GE checks.
    const int klasse = t.fieldIndex("klasse"), zuname = t.fieldIndex("ZUNAME_S"), vorname = t.fieldIndex("vorname_s");
    const int datei = t.fieldIndex("DATEI"), sex = t.fieldIndex("SEX");
    ASSERT_GE(klasse, 0);
    ASSERT_GE(sex, 0);
    const char* names[3][3] = {{"5a", "Müller", "Jörg"}, {"10b", "Straßer", "Änne"}, {"5a", "Zoe", "Ida"}};
    const char* dateis[3] = {"2", "1", "2x"};
    int n = 0;
    // n counts the records visited. ASSERT_LT stops the walk if eof is never reached after the
    // three expected rows.
    for (Status s = t.goTop(); s.ok() && !t.eof(); s = t.skip(), ++n) {
      ASSERT_LT(n, 3);
      // fieldBytes gives the raw stored bytes, so the comparison uses the padded Windows-1252 form
      // and not UTF-8.
      EXPECT_EQ(t.fieldBytes(t.record(), klasse), cp(names[n][0], 14));
      EXPECT_EQ(t.fieldBytes(t.record(), zuname), cp(names[n][1], 20));
      EXPECT_EQ(t.fieldBytes(t.record(), vorname), cp(names[n][2], 20));
      EXPECT_EQ(t.fieldBytes(t.record(), datei), cp(dateis[n], 3));
      Value v;
      ASSERT_TRUE(t.fieldGet(sex, &v).ok());
      // SEX is N(1,0) and is read as a double; only the second row (n == 1) holds 0.
      EXPECT_EQ(std::get<double>(v), n == 1 ? 0.0 : 1.0);
      // Every other field decodes without error or reads as opaque bytes.
      for (int i = 0; i < t.fieldCount(); ++i) {
        const Status g = t.fieldGet(i, &v);
        // Unsupported is accepted for field types the engine leaves undecoded. The name of a
        // failing field is streamed into the message.
        EXPECT_TRUE(g.ok() || g.code() == Code::Unsupported) << t.fields()[static_cast<std::size_t>(i)].name;
      }
    }
    EXPECT_EQ(n, 3);

    // The table server opens it too, without an index file.
    EXPECT_TRUE(t.close().ok());
    // The server opens the path with no index file next to it, even though the header bit set
    // above claims one.
    DBSERVER server(path);
    ASSERT_TRUE(server.USED());
    EXPECT_TRUE(server.indexStatus().ok());
    // FIELDGET returns UTF-8 text that keeps the field's padding, so the expected value is the
    // 20-byte padded form converted back.
    EXPECT_EQ(std::get<std::string>(server.FIELDGET("ZUNAME_S")), cp1252::toUtf8(cp("Müller", 20)));
  }
}

// Row one leaves KLASSE and VORNAME_S null (fields 0 and 2) but gives ZUNAME_S a value, even
// though it is nullable too. Row two fills all three.
TEST(ForeignTables, NullFlagsOfVisualFoxPro) {
  TempDir dir;
  const std::string path = dir.file("vfp.dbf");
  ASSERT_TRUE(qx::test::writeCardIndex("vfp", path, kKinds[1].spec,
                                       "[[null, \"Ohne\", null, \"2\", 0, \"2021-02-03T04:05:06\", 0, \"\", 0, 1],"
                                       " [\"7c\", \"Mit\", \"Eva\", \"2\", 1, \"2021-02-03T04:05:06\", 1, \"\", 0, 0]]"));
  Table t;
  ASSERT_TRUE(t.open(path).ok());
  // The hidden null-flag field must be reachable by name like any other field.
  ASSERT_GE(t.fieldIndex("_NULLFLAGS"), 0);
  ASSERT_TRUE(t.goTop().ok());
  Value v;
  EXPECT_TRUE(t.isNull(t.record(), 0));
  EXPECT_FALSE(t.isNull(t.record(), 1));
  EXPECT_TRUE(t.isNull(t.record(), 2));
  ASSERT_TRUE(t.fieldGet(0, &v).ok());
  // A flagged field reads as std::monostate and not as blank text.
  EXPECT_TRUE(std::holds_alternative<std::monostate>(v));
  ASSERT_TRUE(t.fieldGet(1, &v).ok());
  // substr is used because the value keeps its trailing padding.
  EXPECT_EQ(std::get<std::string>(v).substr(0, 4), "Ohne");
  ASSERT_TRUE(t.skip().ok());
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(t.isNull(t.record(), i));
  ASSERT_TRUE(t.fieldGet(2, &v).ok());
  EXPECT_EQ(std::get<std::string>(v).substr(0, 3), "Eva");
}

// Each damaged variant must be refused with its own code, leave the Table closed, and leave the
// .dbf bytes untouched.
TEST(ForeignTables, RefusedCleanly) {
  TempDir dir;
  const std::string path = dir.file("Bestand.dbf");
  ASSERT_TRUE(qx::test::writeCardIndex("fp", path, kKinds[0].spec, rowsFor(kKinds[0])));
  const std::string good = readFile(path);
  std::string encrypted = good;
  // Setting the single byte at offset 15 is enough to make the table be refused as Unsupported.
  encrypted[15] = 1;
  std::string scrambled = good;
  // XOR with 0x5A over the first 64 bytes damages the header, so open must report Corrupt.
  for (std::size_t i = 0; i < 64 && i < scrambled.size(); ++i) scrambled[i] = static_cast<char>(scrambled[i] ^ 0x5A);
  struct Case {
    const char* name;
    std::string dbf;
    bool memo;
    Code code;
  };
  const Case cases[] = {
      {"encrypted", encrypted, true, Code::Unsupported},
      {"scrambled header", scrambled, true, Code::Corrupt},
      {"memo file missing", good, false, Code::MemoMissing},
      {"cut inside the header", good.substr(0, 100), true, Code::Corrupt},
  };
  // The memo is read once here, because each case deletes it and writes it back only when c.memo
  // is set.
  const std::string memo = readFile(dir.file("Bestand.fpt"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(path, c.dbf);
    // remove returns false without an error when the file is absent, so this works on every pass.
    std::filesystem::remove(dir.file("Bestand.fpt"));
    if (c.memo) writeFile(dir.file("Bestand.fpt"), memo);
    Table t;
    EXPECT_EQ(t.open(path).code(), c.code);
    EXPECT_FALSE(t.isOpen());
    // A refused open must not write to the file.
    EXPECT_EQ(readFile(path), c.dbf);
  }
  // dBASE III with memo: the .dbt is required and named.
  const std::string db3 = dir.file("db3.dbf");
  ASSERT_TRUE(qx::test::writeCardIndex("db3", db3, kKinds[3].spec, rowsFor(kKinds[3])));
  std::filesystem::remove(dir.file("db3.dbt"));
  Table t;
  const Status s = t.open(db3);
  EXPECT_EQ(s.code(), Code::MemoMissing);
  // The status names the missing companion, so a caller can report which file is absent.
  EXPECT_EQ(std::filesystem::path(s.fileName()).filename(), "db3.dbt");
}

TEST(ForeignTables, OpenWithoutTheIndex) {
  TempDir dir;
  const std::string path = dir.file("QXTRANS.dbf");
  ASSERT_TRUE(qx::test::writeCardIndex("fp", path, kKinds[0].spec, rowsFor(kKinds[0])));
  // A compound index of another program that this engine cannot read.
  writeFile(dir.file("QXTRANS.cdx"), std::string(1024, '\x7F'));
  const std::string before = readFile(path);
  {
    DBSERVER withIndex(path);
    ASSERT_TRUE(withIndex.USED());
    // A normal open still opens the table but reports the unreadable .cdx through indexStatus. The
    // scope closes this server before the next one opens.
    EXPECT_FALSE(withIndex.indexStatus().ok());
  }
  DBSERVER server;
  // With openWithoutIndex there is no order, indexStatus is ok and the table is read-only.
  ASSERT_TRUE(server.openWithoutIndex(path));
  EXPECT_TRUE(server.indexStatus().ok());
  EXPECT_EQ(server.ORDERCOUNT(), 0);
  EXPECT_TRUE(server.table().readOnly());
  std::vector<std::string> walked;
  for (server.GOTOP(); !server.EOF_(); server.SKIP()) walked.push_back(std::get<std::string>(server.FIELDGET("ZUNAME_S")));
  ASSERT_EQ(walked.size(), 3u);
  EXPECT_EQ(walked[2].substr(0, 3), "Zoe");
  EXPECT_EQ(server.RECCOUNT(), 3u);
  EXPECT_TRUE(server.CLOSE());
  // Walking and closing leave the .dbf byte-identical.
  EXPECT_EQ(readFile(path), before);
}

}  // namespace
}  // namespace qx::xbase::test
