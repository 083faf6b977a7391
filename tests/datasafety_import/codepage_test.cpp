// Texts of tables in other code pages reach the pupils table as Windows-1252.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "datasafety/import/cardindextable.h"
#include "datasafety/import/codepage.h"
#include "datasafety/import/mediumimport.h"
#include "datasafety/import/mydbserver.h"
#include "fixture.h"
#include "platform/xbase/table.h"

namespace qx::datasafety::test {
namespace {

namespace fs = std::filesystem;

// The one pupil of every case, as a reader of Windows-1252 sees it.
const std::string kSurname = "M\xFCller / Gr\xF6\xDF" "e";
const std::string kFirstName = "Wei\xDF / Dvo?\xE1k";

struct Source {
  std::uint8_t mark;
  std::string surname, firstName;  // the bytes in the source's code page
  std::uint32_t replaced;          // pupils with a character Windows-1252 lacks
};

const Source kSources[] = {
    {0x03, "M\xFCller / Gr\xF6\xDF" "e", "Wei\xDF / Dvo?\xE1k", 0},
    {0x57, "M\xFCller / Gr\xF6\xDF" "e", "Wei\xDF / Dvo?\xE1k", 0},
    {0x01, "M\x81ller / Gr\x94\xE1" "e", "Wei\xE1 / Dvo?\xA0k", 0},
    {0x02, "M\x81ller / Gr\x94\xE1" "e", "Wei\xE1 / Dvo?\xA0k", 0},
    {0xC8, "M\xFCller / Gr\xF6\xDF" "e", "Wei\xDF / Dvo\xF8\xE1k", 1},
};

// Replaces the placeholder `from` in the file by the bytes `to` (same length).
void patch(const std::string& file, const std::string& from, const std::string& to) {
  std::string bytes = readBytes(file);
  const auto at = bytes.find(from);
  ASSERT_NE(at, std::string::npos) << from;
  ASSERT_EQ(from.size(), to.size());
  bytes.replace(at, from.size(), to);
  writeBytes(file, bytes);
}

class CodePages : public School {
 protected:
  // A table of another program with one pupil, its texts in the source's code page.
  void sourceTable(const std::string& file, const Source& s, const std::string& kind = "db3",
                   const std::string& extra = "") {
    fs::remove(file);
    ASSERT_TRUE(qx::test::writeCardIndex(kind, file, "DATEI C(2); KLASSE C(14); ZUNAME_S C(20); VORNAME_S C(20)" + extra,
                                         "[[\"2\", \"5a\", \"M_ller / Gr__e\", \"Wei_ / Dvo__k\"]]"));
    patch(file, "M_ller / Gr__e", s.surname);
    patch(file, "Wei_ / Dvo__k", s.firstName);
    setMark(file, s.mark);
  }

  static void setMark(const std::string& file, std::uint8_t mark) {
    std::string bytes = readBytes(file);
    bytes[29] = static_cast<char>(mark);
    writeBytes(file, bytes);
  }

  // The direct takeover's new pupils table from `source`, in a fresh folder "stage".
  CardIndexStage buildStaged(const std::string& source) {
    fs::remove_all(path("stage"));
    fs::create_directories(path("stage"));
    return buildPupilsTable(source, path("stage/Schueler.dbf"));
  }

  // The import from a medium of the table `source` (MYAPPENDDB).
  static PupilImport importFrom(const std::string& source) {
    xbase::DBSERVER trans;
    if (!trans.openWithoutIndex(source)) {
      PupilImport unread;
      unread.kind = PupilImport::WriteFailed;
      unread.detail = "transfer table does not open";
      return unread;
    }
    return appendPupils(nullptr, trans, {}, [](xbase::DBSERVER& from, MYDBSERVER& pupils) {
      pupils.MYAPPENDDB(from);
      return pupils.lastAppend();
    });
  }

  // The last record's name fields as stored, and whether dbfread reads them as meant.
  void expectLastPupil(const std::string& file) {
    xbase::Table t;
    ASSERT_TRUE(t.open(file, {.exclusive = false, .readOnly = true}).ok());
    ASSERT_GT(t.recCount(), 0u);
    ASSERT_TRUE(t.goTo(t.recCount()).ok());
    EXPECT_EQ(std::string(t.fieldBytes(t.record(), t.fieldIndex("ZUNAME_S"))), kSurname + std::string(6, ' '));
    EXPECT_EQ(std::string(t.fieldBytes(t.record(), t.fieldIndex("VORNAME_S"))), kFirstName + std::string(7, ' '));
    EXPECT_TRUE(t.close().ok());
    EXPECT_TRUE(qx::test::runProgram(
        {"/usr/bin/python3", "-c",
         "import sys, dbfread\n"
         "rows = list(dbfread.DBF(sys.argv[1], char_decode_errors='strict'))\n"
         "last = rows[-1]\n"
         "sys.exit(0 if (last['ZUNAME_S'].rstrip(), last['VORNAME_S'].rstrip()) == (sys.argv[2], sys.argv[3]) else 1)",
         file, "Müller / Größe", "Weiß / Dvo?ák"}))
        << file;
  }
};

TEST_F(CodePages, EveryWayInConvertsToWindows1252) {
  const std::string source = path("quelle/Bestand.dbf");
  for (const Source& s : kSources) {
    SCOPED_TRACE(markText(s.mark));
    // The direct takeover builds the new pupils table from it.
    sourceTable(source, s);
    const CardIndexStage built = buildStaged(source);
    ASSERT_EQ(built.kind, CardIndexStage::Ok) << built.detail;
    EXPECT_EQ(built.replaced, s.replaced);
    expectLastPupil(path("stage/Schueler.dbf"));

    // The import from a medium appends it to the pupils table.
    {
      Boxes boxes;
      const PupilImport r = importFrom(source);
      ASSERT_EQ(r.kind, PupilImport::Ok) << r.detail;
      EXPECT_EQ(r.added, 1u);
      EXPECT_EQ(r.replaced, s.replaced);
      showPupilImport(nullptr, r);
      EXPECT_EQ(boxes.any("Bei 1 Schüler enthielt der Name Zeichen"), s.replaced == 1);
    }
    expectLastPupil(data + "Schueler.dbf");

    // APPFROM too.
    {
      xbase::DBSERVER target(data + "Schueler.dbf");
      AppendResult r;
      ASSERT_TRUE(APPFROM(source, target, {}, &r));
      EXPECT_EQ(r.replaced, s.replaced);
    }
    expectLastPupil(data + "Schueler.dbf");
  }
}

TEST_F(CodePages, UnknownMarkIsRefusedAndChangesNothing) {
  const std::string source = path("quelle/Bestand.dbf");
  Source russian = kSources[0];
  russian.mark = 0x65;  // DOS 866
  sourceTable(source, russian);
  const auto before = snapshot(data);
  fs::create_directories(path("stage"));
  const CardIndexStage built = buildPupilsTable(source, path("stage/Schueler.dbf"));
  EXPECT_EQ(built.kind, CardIndexStage::UnknownCodePage);
  EXPECT_EQ(built.mark, 0x65);
  EXPECT_TRUE(snapshot(path("stage")).empty());
  {
    Boxes boxes;
    xbase::DBSERVER trans;
    ASSERT_TRUE(trans.openWithoutIndex(source));
    const PupilImport r = appendPupils(nullptr, trans, {}, [](xbase::DBSERVER& from, MYDBSERVER& pupils) {
      return appendByName(from, pupils);
    });
    EXPECT_EQ(r.kind, PupilImport::UnknownCodePage);
    showPupilImport(nullptr, r);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_NE(boxes.shown[0].text.find("unbekannten Zeichentabelle gespeichert (Kennung 0x65)"), std::string::npos);
    EXPECT_NE(boxes.shown[0].text.find("Es wurden keine Schüler eingelesen"), std::string::npos);
  }
  xbase::DBSERVER target(data + "Schueler.dbf");
  EXPECT_FALSE(APPFROM(source, target));
  EXPECT_TRUE(target.CLOSE());
  EXPECT_EQ(snapshot(data), before);
}

// A character Windows-1252 lacks counts only when it lies within what the
// pupils field keeps (ZUNAME_S: 20 characters); one cut away is never stored.
TEST_F(CodePages, OnlyStoredCharactersCountAsReplaced) {
  struct Case {
    const char* name;
    std::string surname;     // Windows-1250 bytes, in a source field of 30
    std::string stored;      // what the pupils field holds, as Windows-1252
    std::uint32_t replaced;  // pupils told of a "?"
  };
  const Case cases[] = {
      {"beyond the field width", std::string(20, 'A') + "\xF8" "ek", std::string(20, 'A'), 0},
      {"the last stored place", std::string(19, 'A') + "\xF8" "ek", std::string(19, 'A') + "?", 1},
      {"within", "Dvo\xF8\xE1k", "Dvo?\xE1k" + std::string(14, ' '), 1},
      {"none", "Dvor\xE1k", "Dvor\xE1k" + std::string(14, ' '), 0},
  };
  const std::string source = path("quelle/Bestand.dbf");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(source);
    const std::string placeholder(c.surname.size(), '_');
    ASSERT_TRUE(qx::test::writeCardIndex("db3", source, "DATEI C(2); KLASSE C(14); ZUNAME_S C(30); VORNAME_S C(20)",
                                         "[[\"2\", \"5a\", \"" + placeholder + "\", \"Jan\"]]"));
    patch(source, placeholder, c.surname);
    setMark(source, 0xC8);  // Windows-1250

    // The direct takeover.
    const CardIndexStage built = buildStaged(source);
    ASSERT_EQ(built.kind, CardIndexStage::Ok) << built.detail;
    EXPECT_EQ(built.replaced, c.replaced);
    auto lastSurname = [](const std::string& file) {
      xbase::Table t;
      if (!t.open(file, {.exclusive = false, .readOnly = true}).ok() || !t.goTo(t.recCount()).ok()) return std::string("-");
      return std::string(t.fieldBytes(t.record(), t.fieldIndex("ZUNAME_S")));
    };
    EXPECT_EQ(lastSurname(path("stage/Schueler.dbf")), c.stored);

    // The import from a medium, with its notice.
    Boxes boxes;
    const PupilImport r = importFrom(source);
    ASSERT_EQ(r.kind, PupilImport::Ok) << r.detail;
    EXPECT_EQ(r.replaced, c.replaced);
    showPupilImport(nullptr, r);
    EXPECT_EQ(boxes.any("als \"?\" übernommen"), c.replaced > 0);
    EXPECT_EQ(lastSurname(data + "Schueler.dbf"), c.stored);
  }
}

// APPFROM fills each target field from the first source field whose name
// begins with the target field's name.
TEST_F(CodePages, AppFromTakesTheFirstFieldBeginningWithTheTargetName) {
  struct Case {
    const char* spec;    // the source's fields
    const char* row;     // its one record
    const char* klasse;  // what KLASSE and ZUNAME_S receive ("" = stays empty)
    const char* zuname;
  } cases[] = {
      {"KLASSE C(10); ZUNAME_S C(20)", "[\"5a\", \"Genau\"]", "5a", "Genau"},
      {"klasse C(10); zuname_s C(20)", "[\"5b\", \"Klein\"]", "5b", "Klein"},
      {"KLASSENLEH C(10); KLASSE C(10); ZUNAME_S C(20)", "[\"Frau L\", \"5c\", \"Erst\"]", "Frau L", "Erst"},
      {"KLASSE C(10); KLASSENLEH C(10); ZUNAME_S C(20)", "[\"5d\", \"Frau L\", \"Vorn\"]", "5d", "Vorn"},
      {"KLASS C(10); ZUNAME C(20)", "[\"5e\", \"Kurz\"]", "", ""},
      {"XKLASSE C(10); ZUNAME_S1 C(20); ZUNAME_S2 C(20)", "[\"5f\", \"Eins\", \"Zwei\"]", "", "Eins"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spec);
    const std::string source = path("appfrom/Q" + std::to_string(++n) + ".dbf");
    ASSERT_TRUE(qx::test::writeCardIndex("db3", source, c.spec, std::string("[") + c.row + "]"));
    xbase::DBSERVER target(data + "Schueler.dbf");
    const std::uint32_t before = target.RECCOUNT();
    ASSERT_TRUE(APPFROM(source, target));
    ASSERT_EQ(target.RECCOUNT(), before + 1);
    ASSERT_TRUE(target.GOTO(before + 1));
    auto text = [&](const char* f) {
      std::string v = std::get<std::string>(target.FIELDGET(f));
      return v.substr(0, v.find_last_not_of(' ') + 1);
    };
    EXPECT_EQ(text("KLASSE"), c.klasse);
    EXPECT_EQ(text("ZUNAME_S"), c.zuname);
    EXPECT_EQ(text("VORNAME_S"), "");
  }
}

}  // namespace
}  // namespace qx::datasafety::test
