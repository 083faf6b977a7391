/*
 * Checks the pupil and project table schemas as the data layer reports them. It covers field
 * names, types, lengths, decimals, hyper-label captions and help contexts in declared order, the
 * index orders, and the case-insensitive lookup of table classes by name. FIELDDESC2STRUCT turns a
 * field description into structure rows. AEQUAL compares such structures, or arrays of values,
 * ignoring letter case but not order, count, length, decimals, type or alias. Further tests pin
 * the protocol header, name padding and file names, and GETFILES, which builds its paths from the
 * CDATPFAD global and so needs that global cleared afterwards.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <functional>

#include "data/fielddesc.h"
#include "data/protocol.h"
#include "data/schema.h"
#include "platform/win/text.h"

namespace qx::data {
namespace {

// One expected field row; name is checked against the field name, its symbol and the hyper-label
// name alike, so all three must agree.
struct FieldCase {
  const char* name;
  const char* type;
  int len;
  int dec;
  const char* caption;
  const char* help;
};

// Compares a field description with the expected rows by position. The size assertion stops the
// test before indexing when counts differ, and the spec assertion keeps a null specification from
// being dereferenced. Every field is expected to have an empty description.
void expectFields(const FieldDesc& desc, const std::vector<FieldCase>& want) {
  ASSERT_EQ(desc.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(want[i].name);
    EXPECT_EQ(desc[i].name, want[i].name);
    EXPECT_EQ(desc[i].symbol, want[i].name);
    ASSERT_TRUE(desc[i].spec);
    EXPECT_EQ(desc[i].spec->ValType(), want[i].type);
    EXPECT_EQ(desc[i].spec->Length(), want[i].len);
    EXPECT_EQ(desc[i].spec->Decimals(), want[i].dec);
    EXPECT_EQ(desc[i].spec->HyperLabel().caption, want[i].caption);
    EXPECT_EQ(desc[i].spec->HyperLabel().helpContext, want[i].help);
    EXPECT_EQ(desc[i].spec->HyperLabel().name, want[i].name);
    EXPECT_EQ(desc[i].spec->HyperLabel().description, "");
  }
}

// expectFields compares by index, so a reordered schema fails even when every field is present.
TEST(Schema, PupilsFieldsInDeclaredOrder) {
  expectFields(schuelerFieldDesc(), {
                                        {"KLASSE", "C", 14, 0, "Klasse", "dbSchueler_vo_Klasse"},
                                        {"ZUNAME_S", "C", 20, 0, "Zuname S", "dbSchueler_vo_Zuname_s"},
                                        {"VORNAME_S", "C", 20, 0, "Vorname S", "dbSchueler_vo_vorname_s"},
                                        {"SEX", "N", 1, 0, "Geschlecht", "dbSchueler_vo_geschlecht"},
                                        {"WUNSCH1", "N", 2, 0, "Wunsch1", "dbSchueler_vo_wunsch1"},
                                        {"WUNSCH2", "N", 2, 0, "Wunsch2", "dbSchueler_vo_wunsch2"},
                                        {"WUNSCH3", "N", 2, 0, "Wunsch3", "dbSchueler_vo_wunsch3"},
                                        {"PROJEKT", "N", 2, 0, "Projekt", "dbSchueler_vo_projekt"},
                                    });
}

TEST(Schema, ProjectsFieldsInDeclaredOrder) {
  // KOSTEN is the only field with decimals (N 5.2), and the memo fields BESCHREIB and BESONDERES
  // report type M with length 10.
  expectFields(projekteFieldDesc(), {
                                        {"NR", "N", 2, 0, "Nr", "dbProjekte_vo_Nr"},
                                        {"TITEL", "C", 30, 0, "Titel", "dbProjekte_vo_Titel"},
                                        {"LEITER", "C", 20, 0, "Leiter", "dbProjekte_vo_Leiter"},
                                        {"MAXIMUM", "N", 3, 0, "Maximum", "dbProjekte_vo_maximum"},
                                        {"TEILNEHMER", "N", 3, 0, "Teilnehmer", "dbProjekte_vo_Teilnehmer"},
                                        {"ERSTWAHL", "N", 3, 0, "Erstwahl", "dbProjekte_vo_ERSTWAHL"},
                                        {"ZWEITWAHL", "N", 3, 0, "Zweitwahl", "dbProjekte_vo_ZWEITWAHL"},
                                        {"DRITTWAHL", "N", 3, 0, "Drittwahl", "dbProjekte_vo_DRITTWAHL"},
                                        {"PLUS", "N", 3, 0, "Plus", "dbProjekte_vo_PLUS"},
                                        {"MINUS", "N", 3, 0, "Minus", "dbProjekte_vo_MINUS"},
                                        {"BESCHREIB", "M", 10, 0, "Beschreib", "dbProjekte_vo_Beschreib"},
                                        {"BESONDERES", "M", 10, 0, "Besonderes", "dbProjekte_vo_Besonderes"},
                                        {"ZIELGRUPPE", "C", 20, 0, "Zielgruppe", "dbProjekte_vo_ZIELGRUPPE"},
                                        {"KOSTEN", "N", 5, 2, "Kosten", "dbProjekte_vo_KOSTEN"},
                                        {"RAUM", "C", 20, 0, "Raum", "dbProjekte_vo_RAUM"},
                                    });
}

// Two reads must yield distinct specification objects, so changing one description cannot reach
// another, yet both must still compare equal as structures.
TEST(Schema, EachReadGivesNewSpecificationObjects) {
  FieldDesc a = schuelerFieldDesc();
  FieldDesc b = schuelerFieldDesc();
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) EXPECT_NE(a[i].spec.get(), b[i].spec.get());
  EXPECT_TRUE(AEQUAL(FIELDDESC2STRUCT(a), FIELDDESC2STRUCT(b)));
}

// The pupils table has one index file with eight orders. ZUFALL is the only descending one and
// keys on a substring of the surname. Every order allows duplicates and has no condition.
TEST(Schema, PupilsIndexList) {
  IndexList l = schuelerIndexList();
  ASSERT_EQ(l.size(), 1u);
  EXPECT_EQ(l[0].file, "SCHUELER");
  EXPECT_EQ(l[0].folder, "");
  struct O {
    const char* name;
    bool asc;
    const char* key;
  };
  const std::vector<O> want{{"SCHUELER", true, "Klasse+str(sex,1,0)+zuname_s+vorname_s"},
                            {"ZUFALL", false, "substr(zuname_s,2,4)"},
                            {"VORNAME", true, "vorname_s+zuname_s"},
                            {"ZUNAME", true, "zuname_s+vorname_s"},
                            {"WUNSCH1", true, "wunsch1"},
                            {"WUNSCH2", true, "wunsch2"},
                            {"WUNSCH3", true, "wunsch3"},
                            {"PROJEKT", true, "projekt"}};
  ASSERT_EQ(l[0].orders.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(l[0].orders[i].name, want[i].name);
    EXPECT_EQ(l[0].orders[i].ascending, want[i].asc);
    EXPECT_EQ(l[0].orders[i].key, want[i].key);
    EXPECT_TRUE(l[0].orders[i].duplicates);
    EXPECT_EQ(l[0].orders[i].condition, "");
  }
}

// The projects table carries a single ascending order keyed on NR, in an index file named like the
// table.
TEST(Schema, ProjectsIndexList) {
  IndexList l = projekteIndexList();
  ASSERT_EQ(l.size(), 1u);
  EXPECT_EQ(l[0].file, "Projekte");
  ASSERT_EQ(l[0].orders.size(), 1u);
  const OrderEntry& o = l[0].orders[0];
  EXPECT_EQ(o.name, "Projekte");
  EXPECT_TRUE(o.duplicates);
  EXPECT_TRUE(o.ascending);
  EXPECT_EQ(o.key, "NR");
  EXPECT_EQ(o.condition, "");
}

// Lookup ignores letter case and returns the address of the shared class object, so the test
// compares pointers; unknown and empty names give null.
TEST(Schema, ClassLookupIgnoresCaseAndRefusesUnknown) {
  EXPECT_EQ(findTableClass("DBSCHUELER"), &kDBSCHUELER);
  EXPECT_EQ(findTableClass("dbSchueler"), &kDBSCHUELER);
  EXPECT_EQ(findTableClass("dbprojekte"), &kDBPROJEKTE);
  EXPECT_EQ(findTableClass("DBNIX"), nullptr);
  EXPECT_EQ(findTableClass(""), nullptr);
}

// Index 13 is KOSTEN and 10 is BESCHREIB, following the declared projects order; each row's alias
// repeats its field name.
TEST(Fielddesc2Struct, RowsRepeatNameAsAlias) {
  Structure s = FIELDDESC2STRUCT(projekteFieldDesc());
  ASSERT_EQ(s.size(), 15u);
  EXPECT_EQ(s[13].name, "KOSTEN");
  EXPECT_EQ(s[13].type, "N");
  EXPECT_EQ(s[13].length, 5);
  EXPECT_EQ(s[13].decimals, 2);
  EXPECT_EQ(s[13].alias, "KOSTEN");
  EXPECT_EQ(s[10].type, "M");
  EXPECT_EQ(s[10].length, 10);
}

// Each case copies the pupils structure, applies one change and checks AEQUAL. Only letter-case
// differences in names, aliases and type letters keep the structures equal.
TEST(Aequal, CasesOfStructureComparison) {
  const Structure base = FIELDDESC2STRUCT(schuelerFieldDesc());
  struct Case {
    const char* what;
    std::function<void(Structure&)> change;
    bool equal;
  };
  // A name that is only a prefix of the field name must differ, so whole names are compared;
  // swapped, added or removed fields also differ.
  const std::vector<Case> cases{
      {"same", [](Structure&) {}, true},
      {"all names in lower case", [](Structure& s) { for (auto& r : s) r.name = qx::win::asciiLower(r.name); }, true},
      {"letter case only", [](Structure& s) { s[0].name = "Klasse"; s[0].alias = "klasse"; }, true},
      {"type letter in lower case", [](Structure& s) { s[3].type = "n"; }, true},
      {"another length", [](Structure& s) { s[0].length = 10; }, false},
      {"other decimals", [](Structure& s) { s[3].decimals = 1; }, false},
      {"another type", [](Structure& s) { s[4].type = "C"; }, false},
      {"one field more", [](Structure& s) { s.push_back({"EXTRA", "C", 5, 0, "EXTRA"}); }, false},
      {"one field less", [](Structure& s) { s.pop_back(); }, false},
      {"two fields swapped", [](Structure& s) { std::swap(s[1], s[2]); }, false},
      {"other alias", [](Structure& s) { s[1].alias = "NAME"; }, false},
      {"name that only begins like the field", [](Structure& s) { s[1].name = "ZUNAME"; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Structure other = base;
    c.change(other);
    // Checking both argument orders requires the comparison to be symmetric, so an extra or
    // missing field on either side is caught.
    EXPECT_EQ(AEQUAL(base, other), c.equal);
    EXPECT_EQ(AEQUAL(other, base), c.equal);
  }
}

// The header has five lines: a rule of 80 equal signs, the title, another rule, the run time, and
// a line holding one space. std::tm counts months from zero and years from 1900, so tm_mon 0
// prints as month 01 and tm_mday 5 as 05, zero padded.
TEST(Protocol, HeaderLines) {
  std::tm t{};
  t.tm_year = 2026 - 1900;
  t.tm_mon = 0;
  t.tm_mday = 5;
  t.tm_hour = 7;
  t.tm_min = 3;
  t.tm_sec = 9;
  auto h = protocolHeader(kStructProtocolTitle, t);
  ASSERT_EQ(h.size(), 5u);
  EXPECT_EQ(h[0], std::string(80, '='));
  EXPECT_EQ(h[1], "Protokollierung der DBF-Strukturprüfung");
  EXPECT_EQ(h[2], std::string(80, '='));
  EXPECT_EQ(h[3], "Ausgeführt am: 05.01.2026   07:03:09");
  EXPECT_EQ(h[4], " ");
}

// protocolName30 pads with spaces or cuts to exactly 30 characters; "Schueler" has 8 characters,
// so 22 spaces follow it.
TEST(Protocol, NamePaddedOrCutToThirty) {
  EXPECT_EQ(protocolName30("Schueler"), "Schueler" + std::string(22, ' '));
  EXPECT_EQ(protocolName30(std::string(35, 'x')), std::string(30, 'x'));
  // Umlauts count as one character, as in the file's code page.
  EXPECT_EQ(protocolName30("Schüler"), "Schüler" + std::string(23, ' '));
  // Protocol file names carry the run number as a plain integer without padding.
  EXPECT_EQ(structProtocolName(1), "Protokoll_CheckDBFStruktur_1.txt");
  EXPECT_EQ(structProtocolName(2), "Protokoll_CheckDBFStruktur_2.txt");
  // The conversion error code appears in decimal after the word Code.
  EXPECT_EQ(conversionFailureLine(7), "Fehler bei der Umwandlung (Code 7)");
}

}  // namespace
}  // namespace qx::data

namespace qx::data {
namespace {

// AEQUAL on value arrays recurses into nested arrays. Text compares without letter case, but text
// never matches a number even when it spells it, and an array never matches a single value. The
// separate Array(row) copy shows that equality comes from contents, not identity.
TEST(AequalValues, DeepComparisonOfDynamicArrays) {
  const Array row{Value("KLASSE"), Value("C"), Value(14), Value(0), Value("KLASSE")};
  struct Case {
    const char* what;
    Array a, b;
    bool equal;
  };
  const std::vector<Case> cases{
      {"same rows", {Value(row)}, {Value(Array(row))}, true},
      {"letter case", {Value("Klasse")}, {Value("KLASSE")}, true},
      {"another number", {Value(14)}, {Value(10)}, false},
      {"text against number", {Value("14")}, {Value(14)}, false},
      {"array against value", {Value(row)}, {Value("KLASSE")}, false},
      {"value against array", {Value("KLASSE")}, {Value(row)}, false},
      {"other count", {Value(1), Value(2)}, {Value(1)}, false},
      {"logicals", {Value(true)}, {Value(true)}, true},
      {"empty values", {Value()}, {Value()}, true},
      {"nested difference", {Value(Array{Value(Array{Value(1)})})}, {Value(Array{Value(Array{Value(2)})})}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(AEQUAL(c.a, c.b), c.equal) << c.what;
}

}  // namespace
}  // namespace qx::data

#include "data/tools.h"
#include "foundation/globals.h"
#include "platform/win/files.h"

namespace qx::data {
namespace {

// GETFILES(1) lists the pupils table, then the projects table, as paths under the CDATPFAD folder
// paired with their class objects; selectors 0 and 2 give an empty list. The global is cleared at
// the end because it outlives the test.
TEST(TableList, PupilsThenProjectsOfTheDataFolder) {
  SETGLOBAL("CDATPFAD", Value("/schule/daten/"));
  const auto list = GETFILES(1);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].first, "/schule/daten/Schueler.dbf");
  EXPECT_EQ(list[0].second, &kDBSCHUELER);
  EXPECT_EQ(list[1].first, "/schule/daten/Projekte.dbf");
  EXPECT_EQ(list[1].second, &kDBPROJEKTE);
  EXPECT_TRUE(GETFILES(2).empty());
  EXPECT_TRUE(GETFILES(0).empty());
  SETGLOBAL("CDATPFAD", Value(""));
}

// fileBaseName drops the folder and any extension. folderOf keeps the trailing separator and is
// empty for a bare name. The dot in /a.b/ must not be read as an extension.
TEST(TableList, BaseAndFolderOfAPath) {
  const std::vector<std::tuple<std::string, std::string, std::string>> cases{
      {"/d/Schueler.dbf", "Schueler", "/d/"},
      {"/d/Projekte", "Projekte", "/d/"},
      {"Neu_Projekte.fpt", "Neu_Projekte", ""},
      {"/a.b/c", "c", "/a.b/"},
  };
  for (const auto& [path, base, folder] : cases) {
    EXPECT_EQ(fileBaseName(path), base) << path;
    EXPECT_EQ(win::folderOf(path), folder) << path;
  }
}

}  // namespace
}  // namespace qx::data
