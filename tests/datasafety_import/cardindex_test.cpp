// The card-index program's settings, its main table, and append by field name.
#include <gtest/gtest.h>

#include <optional>

#include "datasafety/import/cardindex.h"
#include "datasafety/import/cardindextable.h"
#include "datasafety/import/mydbserver.h"
#include "fixture.h"
#include "foundation/inifile.h"
#include "platform/win/cp1252.h"

namespace qx::datasafety::test {
namespace {

// Points the settings' card-index folder at a temporary ProgramData tree, maps drive letter M to
// the temporary root, and names the settings file in the global QXINIDATEI.
class CardIndex : public School {
 protected:
  void SetUp() override {
    School::SetUp();
    merovial = path("wine/ProgramData/");
    INIFILE(settings + "QXProjekt.ini").WRITESTRING("Merovial", "Einstellungspfad", merovial);
    // Drive M of the card-index program's Windows paths is the temporary folder.
    INIFILE(settings + "QXProjekt.ini").WRITESTRING("Laufwerke", "M", root_);
    SETGLOBAL("QXINIDATEI", Value(std::string("QXProjekt.ini")));
  }
  std::string merovial;
};

// HOLEQXDATENPFAD reads [Pfad] LetzterPfad from QXGlobal.INI, then [Setup] Datenverzeichnis from
// Merovix.ini. A folder counts only if it holds Bestand.dbf in any case, and the result ends with
// a separator.
TEST_F(CardIndex, DataFolderFromItsSettings) {
  const std::string a = path("meroA/"), b = path("meroB/");
  // meroA is reached by name and by "M:\\MEROA\\", so both the file name and the folder name are
  // matched regardless of case.
  writeBytes(a + "BESTAND.DBF", "x");  // found without regard to case
  writeBytes(b + "Bestand.dbf", "x");
  const std::string global = merovial + "WOX-Soft/QX/001/QXGlobal.INI";
  const std::string setup = merovial + "WOX-Soft/QX/001/01/Merovix.ini";
  struct Case {
    const char* name;
    std::optional<std::string> last;   // [Pfad] LetzterPfad, none: no file
    std::optional<std::string> setup;  // [Setup] Datenverzeichnis, none: no file
    std::string expect;
  };
  // Dropping the trailing slash ("…/meroA/" becomes "…/meroA") checks that the separator is added
  // back in the result.
  const std::string aNoSep = a.substr(0, a.size() - 1);
  const Case cases[] = {
      {"global file names the folder", aNoSep, std::nullopt, a},
      {"global folder without Bestand: second file", "/nowhere", b, b},
      {"lone backslash: second file", "\\", b, b},
      {"neither file", std::nullopt, std::nullopt, ""},
      {"both without Bestand", "/nowhere", "/nowhere2", ""},
      {"blank values", " ", " ", ""},
      {"a drive letter no drive answers", "Q:\\MEROVIAL\\DATEN\\", std::nullopt, ""},
      {"a drive letter of the school's drive table", "M:\\MEROA\\", std::nullopt, a},
      {"a way out of the folder", aNoSep + "/../meroA", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty settings tree, so a file written by an earlier case cannot
    // answer.
    std::filesystem::remove_all(merovial);
    std::filesystem::create_directories(merovial + "WOX-Soft/QX/001/01");
    if (c.last) INIFILE(global).WRITESTRING("Pfad", "LetzterPfad", *c.last);
    if (c.setup) INIFILE(setup).WRITESTRING("Setup", "Datenverzeichnis", *c.setup);
    EXPECT_EQ(HOLEQXDATENPFAD(), c.expect);
  }
  // No root configured: nothing is looked for.
  INIFILE(global).WRITESTRING("Pfad", "LetzterPfad", aNoSep);
  // With the settings root emptied, even a valid LetzterPfad yields "".
  INIFILE(settings + "QXProjekt.ini").WRITESTRING("Merovial", "Einstellungspfad", "");
  EXPECT_EQ(HOLEQXDATENPFAD(), "");
}

TEST_F(CardIndex, SchoolNameLinesFromTheCardIndexSettings) {
  const std::string own = path("other/QXAndere.ini");
  const std::string meroData = path("MEROVIAL/DATEN/");
  std::filesystem::create_directories(path("other"));
  writeBytes(meroData + "BENUTZER.DBF", "x");
  // The card-index settings sit in the parent of the data folder named below by
  // QXDatenVerzeichnis.
  INIFILE mero(path("MEROVIAL/Merovix.ini"));
  for (int i = 1; i <= 5; ++i) mero.WRITESTRING("Schuladresse", "Zeile" + std::to_string(i), "Zeile " + std::to_string(i));
  const std::string meroBefore = readBytes(path("MEROVIAL/Merovix.ini"));

  INIFILE(own).WRITESTRING("Setup", "QXDatenVerzeichnis", meroData);
  INIFILE(own).WRITESTRING("Schuladresse", "Schulname1", "Realschule");
  // The first call runs with a school name already set; the second runs after it is cleared and
  // must copy all five address lines.
  GETSCHULNAME(own);
  EXPECT_EQ(INIFILE(own).GETSTRING("Schuladresse", "Zeile1"), " ");  // a name is there: nothing read

  INIFILE(own).WRITESTRING("Schuladresse", "Schulname1", "");
  GETSCHULNAME(own);
  for (int i = 1; i <= 5; ++i)
    EXPECT_EQ(INIFILE(own).GETSTRING("Schuladresse", "Zeile" + std::to_string(i)), "Zeile " + std::to_string(i));
  EXPECT_EQ(readBytes(path("MEROVIAL/Merovix.ini")), meroBefore);  // only read
}

TEST_F(CardIndex, DateiFilter) {
  struct Case {
    const char* datei;
    bool kept;
  };
  const Case cases[] = {{"2", true}, {"2a", true}, {"20", true}, {"1", false}, {"3", false},
                        {"", false}, {" 2", false}, {"12", false}};
  // DATEI is given with trailing spaces. Per the cases, "2", "2a" and "20" are kept, while "12", "
  // 2", "" and other digits are not.
  for (const Case& c : cases) EXPECT_EQ(isCurrentPupil(std::string(c.datei) + "  "), c.kept) << '"' << c.datei << '"';
}

// One table format for writeCardIndex: its type tag, its field spec, and JSON values for the
// fields after DATEI.
struct Kind {
  const char* name;
  const char* type;
  const char* spec;
  const char* tail;  // values of the fields after DATEI
};
const Kind kKinds[] = {
    {"FoxPro 2 with memo", "fp",
     "KLASSE C(14); ZUNAME_S C(20); VORNAME_S C(20); DATEI C(3); GEBDAT D; BEMERK M; SEX N(1,0); KL_NR N(3,0)",
     "\"2010-05-06\", \"Bemerkung\", 1, 12"},
    {"Visual FoxPro", "vfp",
     "KLASSE C(14) NULL; ZUNAME_S C(20) NULL; VORNAME_S C(20) NULL; DATEI C(3); GELD Y; ANGELEGT T; NR I; NOTIZ M; "
     "WERT B; SEX N(1,0)",
     "12.5, \"2020-01-02T03:04:05\", -7, \"Notiz\", 1.5, 1"},
    {"dBASE III", "db3", "KLASSE C(14); ZUNAME_S C(20); VORNAME_S C(20); DATEI C(3); SEX N(1,0); AKTIV L; GEBDAT D",
     "1, true, \"2010-05-06\""},
};

// 1 in 3 records has DATEI "1"; names with umlauts and full width.
std::string rows(const Kind& k, int n, std::vector<Pupil>* kept) {
  std::string json = "[";
  for (int i = 0; i < n; ++i) {
    const bool current = i % 3 != 1;
    const std::string klasse = i % 2 ? "10b" : "5a";
    const std::string zuname = "M\\u00fcller-L\\u00fcdenscheidt" + std::to_string(i);  // 21+ characters: cut to 20
    const std::string vorname = "J\\u00f6rg " + std::to_string(i);
    if (i) json += ",";
    json += "[\"" + klasse + "\", \"" + zuname + "\", \"" + vorname + "\", \"" + (current ? "2" : "1") + "\", " +
            k.tail + "]";
    if (current && kept) {
      std::string z = "Müller-Lüdenscheidt" + std::to_string(i);
      // The expected surname is cut to 20 cp1252 bytes, so each umlaut counts as one byte, then
      // converted back to UTF-8 for comparison.
      kept->push_back({klasse, cp1252::toUtf8(cp1252::fromUtf8(z).substr(0, 20)), "Jörg " + std::to_string(i)});
    }
  }
  return json + "]";
}

TEST_F(CardIndex, PupilsTableFromEachKindOfCardIndexTable) {
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(k.name);
    const std::string bestand = path(std::string("mero_") + k.type + "/Bestand.dbf");
    std::filesystem::create_directories(std::filesystem::path(bestand).parent_path());
    std::vector<Pupil> expect;
    ASSERT_TRUE(qx::test::writeCardIndex(k.type, bestand, k.spec, rows(k, 9, &expect)));
    // The snapshot before building, compared afterwards, proves the card-index folder is only
    // read.
    const auto before = snapshot(std::filesystem::path(bestand).parent_path());
    const std::string target = path("stage/Schueler.dbf");
    std::filesystem::create_directories(path("stage"));
    const CardIndexStage r = buildPupilsTable(bestand, target);
    ASSERT_EQ(r.kind, CardIndexStage::Ok) << r.detail;
    EXPECT_EQ(r.read, 9u);
    EXPECT_EQ(r.kept, 6u);
    EXPECT_EQ(snapshot(std::filesystem::path(bestand).parent_path()), before);  // only read

    xbase::DBSERVER s(target);
    ASSERT_TRUE(s.USED());
    // The built table is expected to carry eight orders.
    EXPECT_EQ(s.ORDERCOUNT(), 8);
    std::size_t i = 0;
    for (s.GOTOP(); !s.EOF_(); s.SKIP(), ++i) {
      ASSERT_LT(i, expect.size());
      // Class, surname and first name byte for byte.
      std::string rec;
      ASSERT_TRUE(s.peekRecord(s.RECNO(), &rec).ok());
      // Picks the expected value by field name, converts it to cp1252 and pads it with spaces to
      // the field width. Past the expected list it yields blanks, so a surplus record fails the
      // comparison instead of reading out of range.
      auto bytes = [&](const char* f, int w) {
        std::string b = cp1252::fromUtf8(i < expect.size() ? (std::string(f) == "KLASSE"     ? expect[i].klasse
                                                              : std::string(f) == "ZUNAME_S" ? expect[i].zuname
                                                                                             : expect[i].vorname)
                                                           : "");
        b.resize(static_cast<std::size_t>(w), ' ');
        return b;
      };
      // FIELDPOS is 1-based while fieldBytes takes a 0-based index, hence the subtraction.
      EXPECT_EQ(s.table().fieldBytes(rec, s.FIELDPOS("KLASSE") - 1), bytes("KLASSE", 14));
      EXPECT_EQ(s.table().fieldBytes(rec, s.FIELDPOS("ZUNAME_S") - 1), bytes("ZUNAME_S", 20));
      EXPECT_EQ(s.table().fieldBytes(rec, s.FIELDPOS("VORNAME_S") - 1), bytes("VORNAME_S", 20));
      EXPECT_EQ(std::get<double>(s.FIELDGET("SEX")), 1.0);
      // These fields have no source in the card-index table and must start at zero.
      for (const char* f : {"WUNSCH1", "WUNSCH2", "WUNSCH3", "PROJEKT"}) EXPECT_EQ(std::get<double>(s.FIELDGET(f)), 0.0);
    }
    EXPECT_EQ(i, expect.size());
    EXPECT_TRUE(s.CLOSE());
    std::filesystem::remove_all(path("stage"));
  }
}

TEST_F(CardIndex, UnusableCardIndexTablesLeaveNoTable) {
  const std::string dir = path("mero/");
  std::filesystem::create_directories(dir);
  ASSERT_TRUE(qx::test::writeCardIndex("fp", dir + "Bestand.dbf", kKinds[0].spec, rows(kKinds[0], 4, nullptr)));
  const std::string good = readBytes(dir + "Bestand.dbf");
  // Dropping the last 60 bytes must be reported as Truncated. The case named encrypted changes one
  // header byte and must be reported as Unreadable.
  std::string cut = good.substr(0, good.size() - 60);
  std::string encrypted = good;
  encrypted[15] = 1;
  // The DATEI field is spelled DATEX here, so the table is readable but lacks the field the filter
  // needs.
  ASSERT_TRUE(qx::test::writeCardIndex("db3", path("nodatei/Bestand.dbf"), "KLASSE C(14); ZUNAME_S C(20); DATEX C(3)",
                                       "[[\"5a\", \"A\", \"2\"]]"));
  const std::string noDatei = readBytes(path("nodatei/Bestand.dbf"));
  struct Case {
    const char* name;
    std::string bytes;
    CardIndexStage::Kind kind;
  };
  const Case cases[] = {{"garbage header", std::string(600, 'G'), CardIndexStage::Unreadable},
                        {"encrypted", encrypted, CardIndexStage::Unreadable},
                        {"truncated", cut, CardIndexStage::Truncated},
                        {"no DATEI field", noDatei, CardIndexStage::NoDatei}};
  std::filesystem::create_directories(path("stage"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeBytes(dir + "Bestand.dbf", c.bytes);
    const CardIndexStage r = buildPupilsTable(dir + "Bestand.dbf", path("stage/Schueler.dbf"));
    EXPECT_EQ(r.kind, c.kind) << r.detail;
    // Whatever the failure, the stage folder must end up empty, with no partial Schueler.dbf left
    // behind.
    EXPECT_TRUE(snapshot(path("stage")).empty());
  }
}

TEST_F(CardIndex, AppendByFieldNameConverts) {
  // A transfer table with fields in another order, case and type.
  const std::string trans = path("imp/QXTRANS.dbf");
  std::filesystem::create_directories(path("imp"));
  ASSERT_TRUE(qx::test::writeCardIndex(
      "db3", trans, "vorname_s C(30); KLASSENLEH C(20); klasse C(20); SEX C(3); ZUNAME_S C(20); WUNSCH1 N(5,0); GEBDAT D",
      "[[\"Anna\", \"Frau Lehrer\", \"5a-Sprachzug-lang\", \"1\", \"Zahl\", 99999, \"2010-01-02\"],"
      " [\"Ben\", \"Herr X\", \"5b\", \"w\", \"Zahl\", 2, \"2010-01-02\"]]"));
  // One pupil already exists, so the two appended records are records 2 and 3.
  addPupils({{"4c", "Alt", "Ada"}});
  {
    xbase::DBSERVER src(trans);
    MYDBSERVER target(data + "Schueler.dbf");
    target.MYAPPENDDB(src);
    EXPECT_EQ(target.lastAppend().appended, 2u);
    // Only the value that does not fit is zeroed; the record is still appended and the append is
    // still ok.
    EXPECT_EQ(target.lastAppend().zeroed, 1u);  // 99999 does not fit WUNSCH1 (N 2)
    EXPECT_TRUE(target.lastAppend().ok);
    ASSERT_TRUE(target.GOTO(2));
    // "5a-Sprachzug-lang" is cut to the 14 characters of KLASSE.
    EXPECT_EQ(std::get<std::string>(target.FIELDGET("KLASSE")), "5a-Sprachzug-l");  // cut to 14
    EXPECT_EQ(std::get<double>(target.FIELDGET("SEX")), 1.0);                    // "1" -> 1
    EXPECT_EQ(std::get<double>(target.FIELDGET("WUNSCH1")), 0.0);
    ASSERT_TRUE(target.GOTO(3));
    EXPECT_EQ(std::get<double>(target.FIELDGET("SEX")), 0.0);  // "w" -> 0
    EXPECT_EQ(std::get<double>(target.FIELDGET("WUNSCH1")), 2.0);
    EXPECT_EQ(std::get<double>(target.FIELDGET("PROJEKT")), 0.0);
  }
  const auto list = pupils();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[2].vorname, "Ben");

  // APPFROM: a target field takes the first source field that begins with its name ("KLASSENLEH" fills
  // "KLASSE"), deleted source records give nothing.
  {
    // The exclusive open is closed at the end of this scope, before APPFROM reads the table.
    // Marking record 2 (Ben) deleted leaves only Anna to append.
    xbase::Table t;
    ASSERT_TRUE(t.open(path("imp/QXTRANS.dbf"), {.exclusive = true}).ok());
    ASSERT_TRUE(t.setDeleted(2, true).ok());
  }
  const std::string other = path("imp/ANDERE.dbf");
  ASSERT_TRUE(qx::test::writeCardIndex("db3", other, "KLASSENLEH C(14); ZUNAME_S C(20)", "[[\"Frau L\", \"Neu\"]]"));
  xbase::DBSERVER target(data + "Schueler.dbf");
  ASSERT_TRUE(APPFROM(other, target));
  ASSERT_TRUE(APPFROM(trans, target));
  EXPECT_FALSE(APPFROM(path("imp/fehlt.dbf"), target));
  // 3 records, plus one from ANDERE, plus Anna (Ben is deleted), gives 5; the missing file adds
  // nothing.
  EXPECT_EQ(target.RECCOUNT(), 5u);
  ASSERT_TRUE(target.GOTO(4));
  // Record 4 comes from ANDERE: KLASSENLEH fills KLASSE, "Frau L" padded with 8 spaces to 14.
  EXPECT_EQ(std::get<std::string>(target.FIELDGET("KLASSE")), "Frau L" + std::string(8, ' '));
  EXPECT_EQ(std::get<std::string>(target.FIELDGET("ZUNAME_S")).substr(0, 3), "Neu");
  int calls = 0;
  // The condition is false on its first call (calls becomes 1, which is not ≤ 0), so nothing is
  // appended, yet APPFROM still reports success.
  ASSERT_TRUE(APPFROM(other, target, [&] { return ++calls <= 0; }));
  EXPECT_EQ(target.RECCOUNT(), 5u);  // the condition stops it at once
}

}  // namespace
}  // namespace qx::datasafety::test
