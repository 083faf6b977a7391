// Independent readers from Debian read what the engine writes, and the
// engine reads FoxPro tables that python3-dbf writes.
#include <sys/wait.h>

#include <cstdio>

#include "platform/xbase/table.h"
#include "tests/xbase/xbase_fixture.h"

namespace qx::xbase::test {
namespace {

// Counts UTF-8 characters by skipping continuation bytes (10xxxxxx). For example, "Müller" is 7
// bytes but 6 characters. The result gives the padding of a 20-character field at the read check
// below.
std::size_t cp1252Length(const std::string& utf8) {
  std::size_t n = 0;
  for (unsigned char c : utf8)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// Writes a projects table with umlauts, memos and a deleted record.
void writeProjects(const std::string& path) {
  ASSERT_OK(Table::create(path, projectFields()));
  Table t;
  ASSERT_OK(t.open(path));
  struct Row {
    double nr;
    std::string titel, leiter, beschreib;
    double kosten;
    bool deleted;
  };
  // Row 2 is deleted after its fields are written, so readers must still report it as deleted. Row
  // 3's memo runs past 300 bytes and ends in non-ASCII characters.
  const Row rows[] = {
      {1, "Theater für Anfänger", "Frau Müller", "Wir üben\r\nein Stück ein.\r\nKostüme: Größe egal", 12.5, false},
      {2, "Gelöscht", "Herr Weiß", "weg", 1, true},
      {3, "Fußball", "Herr Öztürk", std::string(300, 'x') + "ÄÖÜäöüß€", 99.99, false},
  };
  for (const Row& r : rows) {
    // Each row is appended blank and then filled by field index looked up by name. deleteRecord
    // acts on the record just appended.
    ASSERT_OK(t.appendBlank());
    ASSERT_OK(t.fieldPut(t.fieldIndex("NR"), Value(r.nr)));
    ASSERT_OK(t.fieldPut(t.fieldIndex("TITEL"), Value(r.titel)));
    ASSERT_OK(t.fieldPut(t.fieldIndex("LEITER"), Value(r.leiter)));
    ASSERT_OK(t.fieldPut(t.fieldIndex("BESCHREIB"), Value(r.beschreib)));
    ASSERT_OK(t.fieldPut(t.fieldIndex("KOSTEN"), Value(r.kosten)));
    if (r.deleted) ASSERT_OK(t.deleteRecord());
  }
}

// Strict decoding makes the script fail on any byte that does not decode as CP1252. Deleted
// records are read from t.deleted, so they print after all the active ones.
TEST(Conformance, DbfreadReadsEngineTables) {
  if (!pythonModule("dbfread")) GTEST_SKIP() << "python3-dbfread is not installed";
  TempDir dir;
  writeProjects(dir.file("Projekte.dbf"));
  const std::string script = dir.file("read.py");
  writeFile(script,
            "import sys, json\n"
            "from dbfread import DBF\n"
            "t = DBF(sys.argv[1], encoding='cp1252', char_decode_errors='strict')\n"
            "print(hex(t.header.dbversion), t.header.numrecords)\n"
            "for r in t.records:\n"
            "    print(json.dumps([r['NR'], r['TITEL'], r['LEITER'], r['BESCHREIB'], r['BESONDERES'], float(r['KOSTEN'])], ensure_ascii=True))\n"
            "for r in t.deleted:\n"
            "    print('deleted', json.dumps([r['NR'], r['TITEL'], r['BESCHREIB']], ensure_ascii=True))\n");
  int rc = 0;
  // Stderr is merged into stdout, so a Python traceback shows up in the failure message together
  // with rc.
  const std::string out = runCommand(std::string(kPython) + " " + script + " " + dir.file("Projekte.dbf") + " 2>&1", &rc);
  ASSERT_EQ(rc, 0) << out;
  // The first line is the header's version byte and a record count of 3, which includes the
  // deleted record. BESONDERES is never written and must read as null.
  const std::string expected =
      "0xf5 3\n"
      "[1, \"Theater f\\u00fcr Anf\\u00e4nger\", \"Frau M\\u00fcller\", \"Wir \\u00fcben\\r\\nein St\\u00fcck ein.\\r\\nKost\\u00fcme: "
      "Gr\\u00f6\\u00dfe egal\", null, 12.5]\n"
      "[3, \"Fu\\u00dfball\", \"Herr \\u00d6zt\\u00fcrk\", \"" +
      std::string(300, 'x') +
      "\\u00c4\\u00d6\\u00dc\\u00e4\\u00f6\\u00fc\\u00df\\u20ac\", null, 99.99]\n"
      "deleted [2, \"Gel\\u00f6scht\", \"weg\"]\n";
  EXPECT_EQ(out, expected);
}

// Reads both tables with a second library. Strings are right-trimmed and numbers are printed as
// floats. vals[:4] + vals[10:11] picks NR, TITEL, LEITER, MAXIMUM and BESCHREIB for projects. The
// pupils table has only eight fields, so there the slice yields just four values.
TEST(Conformance, PythonDbfReadsEngineTables) {
  if (!pythonModule("dbf")) GTEST_SKIP() << "python3-dbf is not installed";
  TempDir dir;
  writeProjects(dir.file("Projekte.dbf"));
  ASSERT_OK(Table::create(dir.file("Schueler.dbf"), pupilFields()));
  {
    Table t;
    ASSERT_OK(t.open(dir.file("Schueler.dbf")));
    // Fields 0, 1, 3 and 4 are set. VORNAME_S is left blank and reads back as "" after rstrip.
    // WUNSCH1 (12) falls outside the printed slice.
    ASSERT_OK(t.appendBlank());
    ASSERT_OK(t.fieldPut(0, Value(std::string("5ä"))));
    ASSERT_OK(t.fieldPut(1, Value(std::string("Jäger"))));
    ASSERT_OK(t.fieldPut(3, Value(1.0)));
    ASSERT_OK(t.fieldPut(4, Value(12.0)));
  }
  const std::string script = dir.file("read.py");
  writeFile(script,
            "import sys, json, dbf\n"
            "for name in sys.argv[1:]:\n"
            "    t = dbf.Table(name, codepage='cp1252')\n"
            "    t.open(dbf.READ_ONLY)\n"
            "    print(len(t), [n.upper() for n in t.field_names])\n"
            "    for r in t:\n"
            "        vals = [v.rstrip() if isinstance(v, str) else (None if v is None else float(v)) for v in r]\n"
            "        print(dbf.is_deleted(r), json.dumps(vals[:4] + vals[10:11], ensure_ascii=True))\n"
            "    t.close()\n");
  int rc = 0;
  const std::string out = runCommand(std::string(kPython) + " " + script + " " + dir.file("Projekte.dbf") + " " +
                                  dir.file("Schueler.dbf") + " 2>&1",
                              &rc);
  ASSERT_EQ(rc, 0) << out;
  const std::string expected =
      "3 ['NR', 'TITEL', 'LEITER', 'MAXIMUM', 'TEILNEHMER', 'ERSTWAHL', 'ZWEITWAHL', 'DRITTWAHL', 'PLUS', 'MINUS', "
      "'BESCHREIB', 'BESONDERES', 'ZIELGRUPPE', 'KOSTEN', 'RAUM']\n"
      "False [1.0, \"Theater f\\u00fcr Anf\\u00e4nger\", \"Frau M\\u00fcller\", null, \"Wir \\u00fcben\\r\\nein St\\u00fcck "
      "ein.\\r\\nKost\\u00fcme: Gr\\u00f6\\u00dfe egal\"]\n"
      "True [2.0, \"Gel\\u00f6scht\", \"Herr Wei\\u00df\", null, \"weg\"]\n"
      "False [3.0, \"Fu\\u00dfball\", \"Herr \\u00d6zt\\u00fcrk\", null, \"" +
      std::string(300, 'x') +
      "\\u00c4\\u00d6\\u00dc\\u00e4\\u00f6\\u00fc\\u00df\\u20ac\"]\n"
      "1 ['KLASSE', 'ZUNAME_S', 'VORNAME_S', 'SEX', 'WUNSCH1', 'WUNSCH2', 'WUNSCH3', 'PROJEKT']\n"
      "False [\"5\\u00e4\", \"J\\u00e4ger\", \"\", 1.0]\n";
  EXPECT_EQ(out, expected);
}

TEST(Conformance, PgdbfConvertsEngineTables) {
  int rc = 0;
  // command -v exits non-zero when pgdbf is not on the PATH, and the test is then skipped.
  runCommand("command -v pgdbf >/dev/null 2>&1", &rc);
  if (rc != 0) GTEST_SKIP() << "pgdbf is not installed";
  TempDir dir;
  writeProjects(dir.file("Projekte.dbf"));
  // -s names the character encoding and -m the memo file. The checks look for substrings of the
  // generated CREATE TABLE and the data rows, where the memo's CR LF appears escaped.
  const std::string out = runCommand("pgdbf -s cp1252 -m " + dir.file("Projekte.fpt") + " " + dir.file("Projekte.dbf") + " 2>&1", &rc);
  ASSERT_EQ(rc, 0) << out;
  EXPECT_NE(out.find("CREATE TABLE projekte (nr NUMERIC(2), titel VARCHAR(30)"), std::string::npos) << out;
  EXPECT_NE(out.find("beschreib TEXT"), std::string::npos) << out;
  EXPECT_NE(out.find("kosten NUMERIC(5, 2)"), std::string::npos) << out;
  EXPECT_NE(out.find("Theater für Anfänger"), std::string::npos) << out;
  EXPECT_NE(out.find("Wir üben\\r\\nein Stück ein.\\r\\nKostüme: Größe egal"), std::string::npos) << out;
  EXPECT_NE(out.find("ÄÖÜäöüß€"), std::string::npos) << out;
  EXPECT_NE(out.find("99.99"), std::string::npos) << out;
  // The deleted record must not reach the output at all.
  EXPECT_EQ(out.find("Gelöscht"), std::string::npos) << "pgdbf skips deleted records\n" << out;

  // The pupils table has no memo field, so pgdbf is run without -m.
  ASSERT_OK(Table::create(dir.file("Schueler.dbf"), pupilFields()));
  {
    Table t;
    ASSERT_OK(t.open(dir.file("Schueler.dbf")));
    ASSERT_OK(t.appendBlank());
    ASSERT_OK(t.fieldPut(0, Value(std::string("7ö"))));
    ASSERT_OK(t.fieldPut(2, Value(std::string("Jürgen"))));
    ASSERT_OK(t.fieldPut(4, Value(12.0)));
  }
  const std::string pupils = runCommand("pgdbf -s cp1252 " + dir.file("Schueler.dbf") + " 2>&1", &rc);
  ASSERT_EQ(rc, 0) << pupils;
  EXPECT_NE(pupils.find("CREATE TABLE schueler (klasse VARCHAR(14), zuname_s VARCHAR(20), vorname_s VARCHAR(20), sex NUMERIC(1), "
                        "wunsch1 NUMERIC(2), wunsch2 NUMERIC(2), wunsch3 NUMERIC(2), projekt NUMERIC(2));"),
            std::string::npos)
      << pupils;
  // This is one tab-separated row: KLASSE "7ö", an empty ZUNAME_S, "Jürgen", SEX never written and
  // shown as the null marker \N, then WUNSCH1 12.
  EXPECT_NE(pupils.find("7ö\t\tJürgen\t\\N\t12\t"), std::string::npos) << pupils;
}

// This runs the other direction: the Python library writes a FoxPro-type table with memo, numeric,
// logical and date fields. Record 2 has an empty memo and no date and is then deleted. The engine
// must open it writable and read it.
TEST(Conformance, EngineReadsFoxProTablesWrittenByPythonDbf) {
  if (!pythonModule("dbf")) GTEST_SKIP() << "python3-dbf is not installed";
  TempDir dir;
  const std::string script = dir.file("write.py");
  writeFile(script,
            "# -*- coding: utf-8 -*-\n"
            "import sys, dbf\n"
            "t = dbf.Table(sys.argv[1], 'NAME C(20); NOTIZ M; BETRAG N(5,2); AKTIV L; DATUM D', dbf_type='fp', codepage='cp1252')\n"
            "t.open(dbf.READ_WRITE)\n"
            "t.append(('M\\u00fcller', 'Zeile 1\\r\\n\\u00c4rger \\u20ac' + 'y' * 200, 12.5, True, dbf.Date(2024, 1, 31)))\n"
            "t.append(('Wei\\u00df', '', 1.25, False, None))\n"
            "t.append(('\\u00d6z', 'kurz', -3.5, True, dbf.Date(1999, 12, 31)))\n"
            "dbf.delete(t[1])\n"
            "t.close()\n");
  int rc = 0;
  const std::string out = runCommand(std::string(kPython) + " " + script + " " + dir.file("fremd.dbf") + " 2>&1", &rc);
  ASSERT_EQ(rc, 0) << out;
  Table t;
  ASSERT_OK(t.open(dir.file("fremd.dbf")));
  EXPECT_EQ(t.version(), 0xF5);
  EXPECT_EQ(t.recCount(), 3u);
  EXPECT_FALSE(t.readOnly());
  struct Expect {
    std::uint32_t recno;
    std::string name, notiz;
    double betrag;
    bool aktiv;
    Date datum;
  };
  const Expect rows[] = {
      {1, "Müller", "Zeile 1\r\nÄrger €" + std::string(200, 'y'), 12.5, true, Date::fromYmd(2024, 1, 31)},
      {3, "Öz", "kurz", -3.5, true, Date::fromYmd(1999, 12, 31)},
  };
  // goTop and skip visit only records 1 and 3, and eof follows. Navigation therefore passes over
  // deleted record 2.
  ASSERT_OK(t.goTop());
  for (const Expect& e : rows) {
    ASSERT_FALSE(t.eof());
    EXPECT_EQ(t.recNo(), e.recno);
    Value v;
    ASSERT_OK(t.fieldGet(0, &v));
    // fieldGet returns the text in UTF-8, padded to the field's 20 characters. "Müller" gets 14
    // spaces.
    EXPECT_EQ(std::get<std::string>(v), e.name + std::string(20 - cp1252Length(e.name), ' '));
    ASSERT_OK(t.fieldGet(1, &v));
    EXPECT_EQ(std::get<std::string>(v), e.notiz);
    ASSERT_OK(t.fieldGet(2, &v));
    EXPECT_DOUBLE_EQ(std::get<double>(v), e.betrag);
    ASSERT_OK(t.fieldGet(3, &v));
    EXPECT_EQ(std::get<bool>(v), e.aktiv);
    ASSERT_OK(t.fieldGet(4, &v));
    EXPECT_EQ(std::get<Date>(v), e.datum);
    ASSERT_OK(t.skip());
  }
  EXPECT_TRUE(t.eof());
  // goTo still reaches a deleted record directly by its number.
  ASSERT_OK(t.goTo(2));
  EXPECT_TRUE(t.deleted());
  // Writing into the foreign table keeps it readable by its writer.
  ASSERT_OK(t.goTo(3));
  // The new memo is longer than "kurz" and longer than 64 bytes. The check script then confirms
  // that record 3 (t[2]) holds the new text and that record 1's memo still starts with "Zeile 1".
  ASSERT_OK(t.fieldPut(1, Value(std::string("länger als vorher, viel länger als ein Block von vierundsechzig Bytes"))));
  EXPECT_TRUE(t.close().ok());
  writeFile(dir.file("check.py"),
            "import sys, dbf\n"
            "t = dbf.Table(sys.argv[1]); t.open(dbf.READ_ONLY)\n"
            "print(t[2].notiz == 'l\\u00e4nger als vorher, viel l\\u00e4nger als ein Block von vierundsechzig Bytes', t[0].notiz[:7])\n");
  const std::string check = runCommand(std::string(kPython) + " " + dir.file("check.py") + " " + dir.file("fremd.dbf") + " 2>&1", &rc);
  EXPECT_EQ(check, "True Zeile 1\n");
}

}  // namespace
}  // namespace qx::xbase::test
