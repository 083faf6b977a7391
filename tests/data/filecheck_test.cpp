/*
 * Tests the start's structure check, dbCheck2 and fileCheck, against the data and settings folders
 * of the TempFolders fixture. Each test builds tables with makeTable or xbase::Table::create, runs
 * the check with a RecordingUi, and compares the returned code, the bytes of both folders, the
 * structure protocol and the messages the UI recorded. A conversion is traced through its files:
 * the old table copied aside as "Alt_" in the settings folder, a "Neu_" table made there, and a
 * copy back into the data folder. Failures are injected by step name and occurrence count, so the
 * order in which the check reaches its steps decides which case fails where. Tests with several
 * cases call TearDown and SetUp per case so no copy from an earlier case lingers.
 */
#include "data/filecheck.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <map>

#include "data/protocol.h"
#include "data/schema.h"
#include "data/tools.h"
#include "data/userregister.h"
#include "fixture.h"
#include "platform/win/failpoint.h"
#include "platform/win/failpoint_testing.h"
#include "platform/win/files.h"
#include "platform/xbase/fileio.h"
#include "tests/common/fail_from.h"
#include "tests/common/other_process.h"

namespace qx::data::test {
namespace {

using xbase::FieldDef;
using xbase::Value;

// Rule of 80 '=' characters that structProtocol puts above and below the protocol title.
const std::string kRule(80, '=');

// The structure protocol as the file must hold it (Windows-1252, CR LF).
std::string structProtocol(const std::vector<std::string>& lines) {
  // Header: rule, title, rule, the run line, then a line holding a single space; every comparison
  // of a whole protocol depends on this exact layout.
  std::string s = kRule + "\r\nProtokollierung der DBF-Strukturpr\xFC" "fung\r\n" + kRule +
                  "\r\nAusgef\xFChrt am: 04.12.2026   09:05:07\r\n \r\n";
  // Every entry, the last included, ends in CR LF; an empty list yields the bare header, as the
  // mode-2 test expects.
  for (const std::string& l : lines) s += l + "\r\n";
  return s;
}

// Pupils fields in the declared shape: with KLASSE 14 wide the check leaves the table alone, and
// the tests narrow KLASSE to 10 to force a conversion.
std::vector<FieldDef> pupilDefs() {
  return {{"KLASSE", 'C', 14, 0}, {"ZUNAME_S", 'C', 20, 0}, {"VORNAME_S", 'C', 20, 0}, {"SEX", 'N', 1, 0},
          {"WUNSCH1", 'N', 2, 0}, {"WUNSCH2", 'N', 2, 0},  {"WUNSCH3", 'N', 2, 0},    {"PROJEKT", 'N', 2, 0}};
}

// Projects fields; the two 'M' fields need a memo file, and KOSTEN keeps two decimals. Tests
// narrow TITEL to 25 or drop RAUM so the table no longer matches and must be converted.
std::vector<FieldDef> projectDefs() {
  return {{"NR", 'N', 2, 0},         {"TITEL", 'C', 30, 0},     {"LEITER", 'C', 20, 0},
          {"MAXIMUM", 'N', 3, 0},    {"TEILNEHMER", 'N', 3, 0}, {"ERSTWAHL", 'N', 3, 0},
          {"ZWEITWAHL", 'N', 3, 0},  {"DRITTWAHL", 'N', 3, 0},  {"PLUS", 'N', 3, 0},
          {"MINUS", 'N', 3, 0},      {"BESCHREIB", 'M', 10, 0}, {"BESONDERES", 'M', 10, 0},
          {"ZIELGRUPPE", 'C', 20, 0}, {"KOSTEN", 'N', 5, 2},    {"RAUM", 'C', 20, 0}};
}

// Each test gets fresh temporary data and settings folders from TempFolders, plus the helpers
// data(), settings() and the fixed time `when`.
class FileCheck : public TempFolders {};

// In mode 1 on an empty data folder both tables are created empty in their declared structure;
// only the projects table has memo fields, so only Projekte.fpt appears.
TEST_F(FileCheck, FreshFolderCreatesBothTablesAndWritesTheProtocolExactly) {
  RecordingUi ui;
  EXPECT_EQ(dbCheck2(folders, ui, 1, when), kCheckOk);

  // tableList pairs each table file of the mode with its server class; the structure read from the
  // file must equal the one derived from that class.
  for (const auto& [file, cls] : tableList(1, folders.data)) {
    xbase::Table t;
    ASSERT_TRUE(t.open(file).ok()) << file;
    EXPECT_TRUE(AEQUAL(DBSTRUCT(t), DBSTRUCTFROMSERVERCLASS(*cls))) << file;
    EXPECT_EQ(t.recCount(), 0u);
  }
  EXPECT_TRUE(fs::exists(data("Projekte.fpt")));
  EXPECT_FALSE(fs::exists(data("Schueler.fpt")));
  // Each table name is padded with 22 spaces: "Schueler" has 8 characters, so the colon stands
  // after 30 columns.
  EXPECT_EQ(readBytes(settings("Protokoll_CheckDBFStruktur_1.txt")),
            structProtocol({"Schueler" + std::string(22, ' ') + ": Neu angelegt",
                            "Projekte" + std::string(22, ' ') + ": Neu angelegt"}));
  // Nothing but the protocol in the settings folder.
  int files = 0;
  // Counts regular files only; an "Alt_" or "Neu_" copy, or a second protocol, would raise the
  // count above 1.
  for (auto& e : fs::directory_iterator(folders.settings)) files += e.is_regular_file();
  EXPECT_EQ(files, 1);
  // The status window must open once, with this caption and text, and close once; a fresh folder
  // raises no alert.
  ASSERT_NE(ui.find("status"), nullptr);
  EXPECT_EQ(ui.find("status")->caption, "Datenbanken überprüfen");
  EXPECT_EQ(ui.find("status")->text, "Die Datenbanken werden überprüft!");
  EXPECT_EQ(ui.count("status.end"), 1);
  EXPECT_EQ(ui.count("alert"), 0);
}

// A second run over tables it has just created: the old protocol is removed so that only this
// run's lines are compared.
TEST_F(FileCheck, TablesAsDeclaredAreLeftAloneAndReportedOk) {
  RecordingUi ui;
  ASSERT_EQ(dbCheck2(folders, ui, 1, when), kCheckOk);
  const std::string before = readBytes(data("Schueler.dbf"));
  fs::remove(settings("Protokoll_CheckDBFStruktur_1.txt"));
  EXPECT_EQ(dbCheck2(folders, ui, 1, when), kCheckOk);
  // Unchanged bytes and no "Alt_" copy show that no conversion ran, not merely that the result was
  // the same.
  EXPECT_EQ(readBytes(data("Schueler.dbf")), before);
  EXPECT_EQ(readBytes(settings("Protokoll_CheckDBFStruktur_1.txt")),
            structProtocol({"Schueler" + std::string(22, ' ') + ": OK", "Projekte" + std::string(22, ' ') + ": OK"}));
  EXPECT_FALSE(fs::exists(settings("Alt_Schueler.dbf")));
}

// Mode 2 writes its protocol under its own number, with no table lines, and creates no pupils
// table.
TEST_F(FileCheck, OtherModeWritesHeaderOnlyUnderItsOwnName) {
  RecordingUi ui;
  EXPECT_EQ(dbCheck2(folders, ui, 2, when), kCheckOk);
  EXPECT_EQ(readBytes(settings("Protokoll_CheckDBFStruktur_2.txt")), structProtocol({}));
  EXPECT_FALSE(fs::exists(data("Schueler.dbf")));
}

// Old pupils tables of several shapes and what survives their conversion.
struct OldShape {
  // Label shown in the failure trace.
  const char* what;
  // Field list of the old table written before the check.
  std::vector<FieldDef> defs;
  // expected value of these fields after the conversion, for the first record
  std::map<std::string, std::string> expect;
};

// Each old shape is converted to the declared pupils structure; fields are matched by name,
// missing numbers become 0, extra fields are dropped and longer text is cut.
TEST_F(FileCheck, OldPupilTablesAreConvertedKeepingTheirValues) {
  const std::vector<OldShape> shapes{
      {"KLASSE 10 wide",
       {{"KLASSE", 'C', 10, 0}, {"ZUNAME_S", 'C', 20, 0}, {"VORNAME_S", 'C', 20, 0}, {"SEX", 'N', 1, 0},
        {"WUNSCH1", 'N', 2, 0}, {"WUNSCH2", 'N', 2, 0}, {"WUNSCH3", 'N', 2, 0}, {"PROJEKT", 'N', 2, 0}},
       {{"KLASSE", "9Z"}, {"ZUNAME_S", "Müller"}, {"VORNAME_S", "Jörg"}, {"SEX", "1"}, {"WUNSCH1", "3"}, {"PROJEKT", "7"}}},
      {"KLASSE 20 wide, longer text cut to the new width",
       {{"KLASSE", 'C', 20, 0}, {"ZUNAME_S", 'C', 20, 0}, {"VORNAME_S", 'C', 20, 0}, {"SEX", 'N', 1, 0},
        {"WUNSCH1", 'N', 2, 0}, {"WUNSCH2", 'N', 2, 0}, {"WUNSCH3", 'N', 2, 0}, {"PROJEKT", 'N', 2, 0}},
       {{"KLASSE", "Förderklasse A"}, {"ZUNAME_S", "Müller"}}},
      {"PROJEKT missing",
       {{"KLASSE", 'C', 14, 0}, {"ZUNAME_S", 'C', 20, 0}, {"VORNAME_S", 'C', 20, 0}, {"SEX", 'N', 1, 0},
        {"WUNSCH1", 'N', 2, 0}, {"WUNSCH2", 'N', 2, 0}, {"WUNSCH3", 'N', 2, 0}},
       {{"KLASSE", "9Z"}, {"ZUNAME_S", "Müller"}, {"WUNSCH1", "3"}, {"PROJEKT", "0"}}},
      {"extra field",
       {{"KLASSE", 'C', 14, 0}, {"ZUNAME_S", 'C', 20, 0}, {"VORNAME_S", 'C', 20, 0}, {"SEX", 'N', 1, 0},
        {"WUNSCH1", 'N', 2, 0}, {"WUNSCH2", 'N', 2, 0}, {"WUNSCH3", 'N', 2, 0}, {"PROJEKT", 'N', 2, 0},
        {"BEMERKUNG", 'C', 20, 0}},
       {{"KLASSE", "9Z"}, {"VORNAME_S", "Jörg"}, {"PROJEKT", "7"}}},
      {"other field order",
       {{"ZUNAME_S", 'C', 20, 0}, {"KLASSE", 'C', 14, 0}, {"PROJEKT", 'N', 2, 0}, {"VORNAME_S", 'C', 20, 0},
        {"SEX", 'N', 1, 0}, {"WUNSCH3", 'N', 2, 0}, {"WUNSCH2", 'N', 2, 0}, {"WUNSCH1", 'N', 2, 0}},
       {{"KLASSE", "9Z"}, {"ZUNAME_S", "Müller"}, {"VORNAME_S", "Jörg"}, {"WUNSCH1", "3"}, {"PROJEKT", "7"}}},
      {"SEX as text",
       {{"KLASSE", 'C', 14, 0}, {"ZUNAME_S", 'C', 20, 0}, {"VORNAME_S", 'C', 20, 0}, {"SEX", 'C', 1, 0},
        {"WUNSCH1", 'N', 2, 0}, {"WUNSCH2", 'N', 2, 0}, {"WUNSCH3", 'N', 2, 0}, {"PROJEKT", 'N', 2, 0}},
       {{"ZUNAME_S", "Müller"}, {"SEX", "0"}, {"PROJEKT", "7"}}},
  };
  // TearDown and SetUp reset both folders, so "Alt_Schueler.dbf" from the previous shape cannot
  // satisfy this shape's expectations.
  for (const OldShape& shape : shapes) {
    SCOPED_TRACE(shape.what);
    TearDown();
    SetUp();
    std::vector<Row> rows;
    // Three records per shape: the first carries the checked values, the second is deleted, and
    // the third is named "Ärger2".
    for (int i = 0; i < 3; ++i) {
      Row r;
      for (const FieldDef& d : shape.defs) {
        // A 20-wide KLASSE gets "Förderklasse A 2026"; cut to the declared width of 14 it becomes
        // "Förderklasse A", as that shape expects.
        if (d.name == "KLASSE") r[d.name] = Value(std::string(d.len == 20 ? "Förderklasse A 2026" : "9Z"));
        if (d.name == "ZUNAME_S") r[d.name] = Value(std::string(i == 0 ? "Müller" : "Ärger" + std::to_string(i)));
        if (d.name == "VORNAME_S") r[d.name] = Value(std::string("Jörg"));
        // A text SEX holds "w"; that shape expects the converted numeric SEX to read "0".
        if (d.name == "SEX") r[d.name] = d.type == 'C' ? Value(std::string("w")) : Value(1.0);
        if (d.name == "WUNSCH1") r[d.name] = Value(3.0);
        if (d.name == "PROJEKT") r[d.name] = Value(7.0);
        if (d.name == "BEMERKUNG") r[d.name] = Value(std::string("weg damit"));
      }
      // The "*" key sets the record's deleted mark, so the conversion must drop this record.
      if (i == 1) r["*"] = Value(true);
      rows.push_back(r);
    }
    // The bytes are taken before the check so the "Alt_" copy can be compared with them byte for
    // byte.
    makeTable(data("Schueler.dbf"), shape.defs, rows);
    const std::string original = readBytes(data("Schueler.dbf"));

    RecordingUi ui;
    ASSERT_EQ(dbCheck2(folders, ui, 1, when), kCheckOk);

    xbase::Table t;
    ASSERT_TRUE(t.open(data("Schueler.dbf")).ok());
    EXPECT_TRUE(AEQUAL(DBSTRUCT(t), DBSTRUCTFROMSERVERCLASS(kDBSCHUELER)));
    // Two of three records remain, so got[1] is the third record, "Ärger2".
    EXPECT_EQ(t.recCount(), 2u);  // the deleted record is gone
    EXPECT_TRUE(t.close().ok());
    auto got = readRows(data("Schueler.dbf"));
    ASSERT_EQ(got.size(), 2u);
    // Only the fields listed for the shape are compared, and only on the first record.
    for (const auto& [field, value] : shape.expect) EXPECT_EQ(got[0][field], value) << field;
    EXPECT_EQ(got[1]["ZUNAME_S"], "Ärger2");
    // The copy aside is exact, and the "Neu_" table made in the settings folder is still there
    // after the copy-back.
    EXPECT_EQ(readBytes(settings("Alt_Schueler.dbf")), original);
    EXPECT_TRUE(fs::exists(settings("Neu_Schueler.dbf")));
    // The pupils table was converted and the projects table, which never existed, was created.
    EXPECT_EQ(readBytes(settings("Protokoll_CheckDBFStruktur_1.txt")),
              structProtocol({"Schueler" + std::string(22, ' ') + ": Struktur nicht gleich",
                              "Projekte" + std::string(22, ' ') + ": Neu angelegt"}));
  }
}

// Memo text with CR LF, umlauts and a 300-character run must pass through the conversion
// unchanged, as must the decimals of KOSTEN.
TEST_F(FileCheck, ProjectMemosAndUmlautsSurviveAConversion) {
  auto defs = projectDefs();
  // RAUM is the last field; dropping it forces a conversion, and the new field comes back empty.
  defs.pop_back();  // no RAUM
  const std::string memo = std::string("Zeile eins\r\nGrößere Zeile zwei: ") + std::string(300, 'x');
  makeTable(data("Projekte.dbf"), defs,
            {{{"NR", Value(1.0)}, {"TITEL", Value(std::string("Töpfern"))}, {"BESCHREIB", Value(memo)},
              {"BESONDERES", Value(std::string("Schürze mitbringen"))}, {"KOSTEN", Value(12.5)}},
             {{"NR", Value(2.0)}, {"TITEL", Value(std::string("Fußball"))}, {"BESCHREIB", Value(std::string("kurz"))}}});
  // The memo file is copied aside as well; "Alt_Projekte.fpt" must match it exactly.
  const std::string oldMemo = readBytes(data("Projekte.fpt"));
  RecordingUi ui;
  ASSERT_EQ(dbCheck2(folders, ui, 1, when), kCheckOk);
  auto got = readRows(data("Projekte.dbf"));
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0]["TITEL"], "Töpfern");
  EXPECT_EQ(got[0]["BESCHREIB"], memo);
  EXPECT_EQ(got[0]["BESONDERES"], "Schürze mitbringen");
  EXPECT_EQ(got[0]["KOSTEN"], "12.5");
  EXPECT_EQ(got[0]["RAUM"], "");
  EXPECT_EQ(got[1]["TITEL"], "Fußball");
  EXPECT_EQ(got[1]["BESCHREIB"], "kurz");
  EXPECT_EQ(readBytes(settings("Alt_Projekte.fpt")), oldMemo);
}

// A "Neu_" file that belongs to no table must neither be copied into the data folder nor survive
// the check.
TEST_F(FileCheck, OnlyTheExpectedNeuFilesAreCopiedBack) {
  auto defs = pupilDefs();
  // KLASSE 10 wide forces a conversion, so the copy-back actually runs.
  defs[0].len = 10;
  makeTable(data("Schueler.dbf"), defs, {{{"KLASSE", Value(std::string("5a"))}}});
  RecordingUi ui;
  // A file planted after the erase at the start still never reaches the data folder.
  std::ofstream(settings("Neu_evil.txt")) << "x";
  ASSERT_EQ(dbCheck2(folders, ui, 1, when), kCheckOk);
  EXPECT_FALSE(fs::exists(data("evil.txt")));
  EXPECT_FALSE(fs::exists(settings("Neu_evil.txt")));  // erased as a leftover
}

// Each step of a conversion and its copy-back fails once: the data table
// stays byte for byte as it was, the protocol names the failure.
TEST_F(FileCheck, InjectedFailuresLeaveTheDataTableAsItWas) {
  // One injected failure: the step name, which occurrence of it fails, and the code the check must
  // return.
  struct Case {
    const char* step;
    int nth;
    int code;
  };
  // copy.rename is counted across the whole run: the first rename puts "Alt_" dbf aside (code
  // AltDbf), the second the memo (AltFpt), and the third and fourth are the copy-back (CopyBack).
  const std::vector<Case> cases{
      {"check.alt.dbf", 1, kCheckAltDbf},   {"copy.rename", 1, kCheckAltDbf},
      {"check.alt.fpt", 1, kCheckAltFpt},   {"copy.rename", 2, kCheckAltFpt},
      {"check.neu.create", 1, kCheckNeuCreate}, {"create.write", 1, kCheckNeuCreate}, {"create.sync", 1, kCheckNeuCreate},
      {"create.rename", 1, kCheckNeuCreate}, {"check.open", 1, kCheckCopyFailed},
      {"copydb.append", 1, kCheckCopyFailed}, {"copydb.append", 2, kCheckCopyFailed},
      {"copydb.put", 3, kCheckCopyFailed},  {"copydb.verify", 2, kCheckCopyFailed},
      {"copy.rename", 3, kCheckCopyBack},   {"copy.rename", 4, kCheckCopyBack},
      {"check.copyback", 1, kCheckCopyBack},
      // The first replace steps are those of creating "Neu_", the second ones the copy-back.
      {"replace.lock", 1, kCheckNeuCreate}, {"replace.lock", 2, kCheckCopyBack},
      {"replace.dbf", 1, kCheckNeuCreate},  {"replace.dbf", 2, kCheckCopyBack},
      {"replace.fpt", 1, kCheckNeuCreate},  {"replace.fpt", 2, kCheckCopyBack},
      {"replace.backup.dbf", 1, kCheckCopyBack}, {"replace.backup.fpt", 1, kCheckCopyBack},
  };
  // Fresh folders for each case, so the occurrence counts start from a clean run.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.step) + " #" + std::to_string(c.nth));
    TearDown();
    SetUp();
    // The pupils table is created as declared, so only the projects table is converted and counted
    // in the steps.
    ASSERT_TRUE(xbase::Table::create(data("Schueler.dbf"), pupilDefs()).ok());
    auto defs = projectDefs();
    defs[1].len = 25;  // TITEL narrower: the projects table must be converted
    makeTable(data("Projekte.dbf"), defs,
              {{{"NR", Value(1.0)}, {"TITEL", Value(std::string("Töpfern"))}, {"BESCHREIB", Value(std::string("Ton"))}},
               {{"NR", Value(2.0)}, {"TITEL", Value(std::string("Chor"))}, {"BESCHREIB", Value(std::string("Lieder"))}}});
    const std::string dbf = readBytes(data("Projekte.dbf"));
    const std::string fpt = readBytes(data("Projekte.fpt"));
    int code = 0;
    RecordingUi ui;
    {
      // The plan lives only in this block; plan.hit() proves the step was reached, so a case whose
      // step never occurs cannot pass unnoticed.
      FailPlan plan(c.step, c.nth);
      code = dbCheck2(folders, ui, 1, when);
      EXPECT_TRUE(plan.hit());
    }
    EXPECT_EQ(code, c.code);
    // Whatever step failed, the data table and its memo must keep their exact bytes.
    EXPECT_EQ(readBytes(data("Projekte.dbf")), dbf);
    EXPECT_EQ(readBytes(data("Projekte.fpt")), fpt);
    const std::string proto = readBytes(settings("Protokoll_CheckDBFStruktur_1.txt"));
    // The protocol names the failure with the same code the call returned.
    EXPECT_NE(proto.find("Fehler bei der Umwandlung (Code " + std::to_string(c.code) + ")\r\n"), std::string::npos)
        << proto;
    // No stray temporary file is left in the data folder.
    int files = 0;
    // Exactly three files: the two tables and the projects memo; any temporary file left by the
    // failed step would make four.
    for (auto& e : fs::directory_iterator(folders.data)) files += e.is_regular_file();
    EXPECT_EQ(files, 3);
  }
}

// The power goes at each rename of a conversion (making "Neu_" and putting
// it in place), and while it writes in the settings folder (a copy on its
// way aside, the new table being made): the next check settles what was
// left and converts, in one start, with every record and memo kept, and
// removes its leftovers in both folders; but not while another workstation
// is in the data folder's register (it might be converting right now).
TEST_F(FileCheck, ConversionKilledAtItsRenamesIsFinishedByTheNextCheck) {
  // Where the child process dies: step name, occurrence, and whether another workstation then
  // holds the register.
  struct Case {
    const char* step;
    int nth;
    bool otherWorkstation = false;
  };
  // replace.* steps occur once while making "Neu_" and again while copying back; copy.rename 1 and
  // 2 set the copies aside, 3 and 4 put the new table in place.
  const std::vector<Case> cases{
      {"replace.fpt", 1},    {"replace.dbf", 1},    {"replace.commit", 1}, {"replace.cleanup", 1},
      {"replace.fpt", 2},    {"replace.dbf", 2},    {"replace.commit", 2}, {"replace.cleanup", 2},
      {"copy.rename", 3},    {"copy.rename", 4},    {"check.copyback", 1},
      {"copy.rename", 1},    {"copy.rename", 2},    {"create.sync", 1},    {"create.rename", 1},
      {"create.rename", 1, true},
  };
  // Lists, sorted, the names starting with "~qx", which are the check's own temporary files.
  const auto ours = [](const std::string& folder) {
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(folder))
      if (e.path().filename().string().rfind("~qx", 0) == 0) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.step) + " #" + std::to_string(c.nth) + (c.otherWorkstation ? ", another workstation" : ""));
    TearDown();
    SetUp();
    ASSERT_TRUE(xbase::Table::create(data("Schueler.dbf"), pupilDefs()).ok());
    auto defs = projectDefs();
    defs[1].len = 25;  // TITEL narrower: the projects table must be converted
    makeTable(data("Projekte.dbf"), defs,
              {{{"NR", Value(1.0)}, {"TITEL", Value(std::string("Töpfern"))}, {"BESCHREIB", Value(std::string("Ton"))}},
               {{"NR", Value(2.0)}, {"TITEL", Value(std::string("Chor"))}, {"BESCHREIB", Value(std::string("Lieder"))}}});
    // The check runs in a child so it can end abruptly at the chosen step; _exit runs no
    // destructors and no cleanup, and leaves the files as a power loss would.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The fail-point callback captures nothing and reaches the case and its counter through
      // these statics.
      static Case killAt;
      static int seen;
      killAt = c;
      seen = 0;
      win::setFailPoint([](std::string_view step) {
        if (step == killAt.step && ++seen == killAt.nth) ::_exit(0);  // the power goes
        // Returning false lets every other step run normally.
        return false;
      });
      RecordingUi ui;
      dbCheck2(folders, ui, 1, when);
      ::_exit(3);  // the step never came
    }
    int status = 0;
    // Exit status 0 means the step was reached and the child died there; 3 means the check
    // finished without ever reaching it.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << "the step was not reached";
    // With another workstation in the register, the check must refuse with OthersActive and leave
    // the leftovers exactly as they were, since that workstation might be converting.
    if (c.otherWorkstation) {
      const std::vector<std::string> left = ours(folders.settings);
      ASSERT_FALSE(left.empty());
      // The other process enters the data folder's register with no wait and holds it while the
      // refused check runs.
      qx::test::OtherProcess other([&] { return enterRegister(folders.data, std::chrono::seconds(0)); });
      ASSERT_TRUE(other.held());
      RecordingUi refused;
      EXPECT_EQ(fileCheck(folders, refused, when).checkCode, kCheckOthersActive);
      EXPECT_EQ(ours(folders.settings), left);
    }

    // The next start's check.
    RecordingUi ui;
    // The next start must settle the leftovers and finish the conversion in this one call, with no
    // alert.
    const FileCheckResult r = fileCheck(folders, ui, when);
    ASSERT_EQ(r.checkCode, kCheckOk) << readBytes(settings("Protokoll_CheckDBFStruktur_1.txt"));
    EXPECT_EQ(ui.count("alert"), 0);
    xbase::Table t;
    ASSERT_TRUE(t.open(data("Projekte.dbf")).ok());
    EXPECT_TRUE(AEQUAL(DBSTRUCT(t), DBSTRUCTFROMSERVERCLASS(kDBPROJEKTE)));
    EXPECT_TRUE(t.close().ok());
    auto got = readRows(data("Projekte.dbf"));
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0]["TITEL"], "Töpfern");
    EXPECT_EQ(got[0]["BESCHREIB"], "Ton");
    EXPECT_EQ(got[1]["TITEL"], "Chor");
    EXPECT_EQ(got[1]["BESCHREIB"], "Lieder");
    // Nothing of the interrupted run is left in the data folder.
    std::vector<std::string> names;
    // The register folder exists only because the other process entered it, so it is skipped in
    // that case.
    for (auto& e : fs::directory_iterator(folders.data))
      if (!c.otherWorkstation || e.path().filename() != kRegisterFolder) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    // fileCheck also builds the indexes, so both .cdx files belong with the two tables and the
    // memo, and nothing else.
    EXPECT_EQ(names, (std::vector<std::string>{"Projekte.cdx", "Projekte.dbf", "Projekte.fpt", "Schueler.cdx",
                                                "Schueler.dbf"}));
    EXPECT_EQ(ours(folders.settings), std::vector<std::string>{});
  }
}

// A failure at table creation ends the check at once: the protocol holds the pupils line and then
// the error, and the projects table is never created.
TEST_F(FileCheck, MissingTableThatCannotBeCreatedEndsWithCode2) {
  RecordingUi ui;
  FailPlan plan("check.create");
  EXPECT_EQ(dbCheck2(folders, ui, 1, when), kCheckCreateFailed);
  EXPECT_EQ(readBytes(settings("Protokoll_CheckDBFStruktur_1.txt")),
            structProtocol({"Schueler" + std::string(22, ' ') + ": Neu angelegt",
                            "Fehler bei der Umwandlung (Code 2)"}));
  EXPECT_FALSE(fs::exists(data("Projekte.dbf")));  // the check ended at once
}

// A second open handle on the pupils table makes the copy-back fail with code 7; the table keeps
// its bytes and the open handle still sees width 10 and one record.
TEST_F(FileCheck, TableOpenElsewhereIsNotReplaced) {
  auto defs = pupilDefs();
  defs[0].len = 10;
  makeTable(data("Schueler.dbf"), defs, {{{"KLASSE", Value(std::string("5a"))}}});
  const std::string before = readBytes(data("Schueler.dbf"));
  xbase::Table other;
  ASSERT_TRUE(other.open(data("Schueler.dbf")).ok());
  RecordingUi ui;
  EXPECT_EQ(dbCheck2(folders, ui, 1, when), kCheckCopyBack);
  EXPECT_EQ(readBytes(data("Schueler.dbf")), before);
  EXPECT_NE(readBytes(settings("Protokoll_CheckDBFStruktur_1.txt")).find("Fehler bei der Umwandlung (Code 7)"),
            std::string::npos);
  // The other user still reads the old structure and the record.
  EXPECT_EQ(other.fields()[0].len, 10);
  EXPECT_EQ(other.recCount(), 1u);
}

// A table another workstation holds exclusively cannot be judged: it is
// named once in plain words, nothing is converted, copied or reorganised.
TEST_F(FileCheck, TableHeldExclusivelyElsewhereIsNotJudgedAndNothingIsWritten) {
  // The structure the pupils table has while another workstation holds it exclusively.
  struct Case {
    const char* name;
    int klasseLen;  // 14: as declared; 10: an old structure
  };
  // Both a current and an old structure must be skipped the same way, as the content of an
  // exclusively held table cannot be read.
  for (const Case c : {Case{"current structure", 14}, Case{"old structure", 10}}) {
    SCOPED_TRACE(c.name);
    // Removes any copy a previous case could have left.
    fs::remove_all(data("Alt_Schueler.dbf"));
    auto defs = pupilDefs();
    defs[0].len = c.klasseLen;
    makeTable(data("Schueler.dbf"), defs, {{{"KLASSE", Value(std::string("5a"))}}, {{"KLASSE", Value(std::string("5b"))}}});
    {
      xbase::Table t;  // a deleted record, so a reorganisation would change the file
      ASSERT_TRUE(t.open(data("Schueler.dbf"), {.exclusive = true}).ok());
      ASSERT_TRUE(t.setDeleted(1, true).ok());
    }
    makeTable(data("Projekte.dbf"), projectDefs(), {});
    const std::string before = readBytes(data("Schueler.dbf"));
    const bool hadIndex = fs::exists(data("Schueler.cdx"));
    xbase::Table other;
    // The exclusive open stands for the other workstation and stays open for the whole check.
    ASSERT_TRUE(other.open(data("Schueler.dbf"), {.exclusive = true}).ok());
    RecordingUi ui;
    const FileCheckResult r = fileCheck(folders, ui, when);
    // Closed right after the check so later reads of the file are not blocked.
    EXPECT_TRUE(other.close().ok());
    EXPECT_EQ(r.checkCode, kCheckInUse);
    EXPECT_FALSE(r.reorganised);
    ASSERT_EQ(r.inUse.size(), 1u);
    EXPECT_EQ(readBytes(data("Schueler.dbf")), before);
    EXPECT_EQ(fs::exists(data("Schueler.cdx")), hadIndex);
    EXPECT_FALSE(fs::exists(settings("Alt_Schueler.dbf")));
    // One message in total, of any kind; the alert must not speak of a conversion even when the
    // structure is old.
    EXPECT_EQ(ui.count("alert") + ui.count("info") + ui.count("question"), 1);
    const auto* alert = ui.find("alert");
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text.rfind("Die Tabelle \u201ESchueler.dbf\u201C wird gerade an einem anderen Arbeitsplatz", 0), 0u)
        << alert->text;
    EXPECT_NE(alert->text.find("Es wurde nichts verändert"), std::string::npos);
    EXPECT_NE(alert->text.find("Bitte starten Sie das Programm noch einmal"), std::string::npos);
    EXPECT_EQ(alert->text.find("Umwandlung"), std::string::npos);
    EXPECT_NE(readBytes(settings("Protokoll_CheckDBFStruktur_1.txt")).find("Schueler" + std::string(22, ' ') +
                                                                        ": IN BENUTZUNG, nicht gepr\xFC" "ft"),
              std::string::npos);
  }
}

// A write-protected data folder (or table file) is told once, and the start
// neither converts nor reorganises: before, every table failed in a box of
// its own after a "conversion" of tables that were as declared.
TEST_F(FileCheck, WriteProtectedDataIsToldOnceAndNothingIsTried) {
  // One write-protection case: its label, the paths made read-only, and the sentence the alert
  // must start with.
  struct Case {
    const char* name;
    std::vector<std::string> protect;  // relative to the data folder; "" = the folder itself
    std::string says;
  };
  // The message names Schueler.cdx before Projekte.fpt, though the test protects them in the other
  // order.
  const std::vector<Case> cases = {
      {"folder", {""}, "Der Datenordner \u201E" + data("") + "\u201C ist schreibgeschützt."},
      {"one table", {"Schueler.dbf"},
       "Die Datei \u201ESchueler.dbf\u201C im Datenordner \u201E" + data("") + "\u201C ist schreibgeschützt."},
      {"a memo and an index", {"Projekte.fpt", "Schueler.cdx"},
       "Die Dateien \u201ESchueler.cdx\u201C und \u201EProjekte.fpt\u201C im Datenordner \u201E" + data("") +
           "\u201C sind schreibgeschützt."},
  };
  {
    RecordingUi ui;
    // A first run creates both tables with their indexes, so later runs would find nothing
    // missing.
    ASSERT_EQ(fileCheck(folders, ui, when).checkCode, kCheckOk);  // both tables with their orders
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::map<std::string, std::string> before;
    // Path-to-bytes map of the data folder; an equal map after the check proves nothing was
    // written, created or removed.
    for (const auto& e : fs::directory_iterator(data(""))) before[e.path().string()] = readBytes(e.path().string());
    // Removes every write permission from each listed path; "" makes data("") the folder itself.
    for (const std::string& p : c.protect) fs::permissions(data(p), fs::perms::owner_write | fs::perms::group_write |
                                                                        fs::perms::others_write, fs::perm_options::remove);
    RecordingUi ui;
    const FileCheckResult r = fileCheck(folders, ui, when);
    // Owner write is restored before any ASSERT, since a failing ASSERT would leave the folder
    // protected for the next case and teardown.
    for (const std::string& p : c.protect)
      fs::permissions(data(p), fs::perms::owner_write, fs::perm_options::add);
    EXPECT_EQ(r.checkCode, kCheckReadOnly);
    EXPECT_FALSE(r.reorganised);
    // Exactly one message, however many files are protected.
    ASSERT_EQ(ui.count("alert") + ui.count("info") + ui.count("question"), 1);
    const auto* alert = ui.find("alert");
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text.rfind(c.says + " Die Daten können gelesen, aber nicht geändert werden.", 0), 0u) << alert->text;
    EXPECT_NE(alert->text.find("es wurde nichts verändert"), std::string::npos);
    EXPECT_NE(alert->text.find("Bitte lassen Sie den Schreibschutz aufheben"), std::string::npos);
    std::map<std::string, std::string> after;
    for (const auto& e : fs::directory_iterator(data(""))) after[e.path().string()] = readBytes(e.path().string());
    EXPECT_EQ(after, before);
  }
}

// A failed copy-back is shown to the user with its code and the protocol's file name; fileCheck's
// status caption differs from the one dbCheck2 shows.
TEST_F(FileCheck, FailedCheckIsToldToTheUser) {
  auto defs = pupilDefs();
  defs[0].len = 10;
  makeTable(data("Schueler.dbf"), defs, {{{"KLASSE", Value(std::string("5a"))}}});
  RecordingUi ui;
  FileCheckResult r;
  {
    FailPlan plan("check.copyback");
    r = fileCheck(folders, ui, when);
  }
  EXPECT_EQ(r.checkCode, kCheckCopyBack);
  const auto* alert = ui.find("alert");
  ASSERT_NE(alert, nullptr);
  EXPECT_NE(alert->text.find("Fehler bei der Umwandlung (Code 7)"), std::string::npos);
  EXPECT_NE(alert->text.find("Protokoll_CheckDBFStruktur_1.txt"), std::string::npos);
  ASSERT_NE(ui.find("status"), nullptr);
  EXPECT_EQ(ui.find("status")->caption, "Datenbanken prüfen");
}

// A full disk while the check converts a table is told as such (not as the
// table in use elsewhere); when it is told, the table is as it was (the
// reorganisation that follows all the same may index it).
TEST_F(FileCheck, FullDiskIsToldAndTheTableStaysAsItWas) {
  // RecordingUi that runs `told` at each alert, so the test can read the table's bytes at the
  // moment the user is told.
  struct Ui : RecordingUi {
    std::function<void()> told;
    void alert(const std::string& caption, const std::string& text) override {
      RecordingUi::alert(caption, text);
      if (told) told();
    }
  };
  // One full-disk case: label, fail point, occurrence, expected code, and the opening sentence of
  // the alert.
  struct Case {
    const char* what;
    const char* step;
    int nth;
    int code;
    const char* failed;
  };
  // kCopyWrite fails on its first occurrence while the table is copied aside, on its second while
  // the converted table is copied back; kWrite fails while the new table is made.
  const Case cases[] = {
      {"copying the table aside", win::failpoint::kCopyWrite, 1, kCheckAltDbf,
       "Eine Tabelle konnte vor der Umwandlung nicht gesichert werden."},
      {"creating the new table", xbase::failpoint::kWrite, 1, kCheckNeuCreate,
       "Die neue Tabelle für die Umwandlung konnte nicht angelegt werden."},
      {"putting the converted table in place", win::failpoint::kCopyWrite, 2, kCheckCopyBack,
       "Die umgewandelte Tabelle konnte die alte nicht ersetzen."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    auto defs = pupilDefs();
    defs[0].len = 10;
    makeTable(data("Schueler.dbf"), defs, {{{"KLASSE", Value(std::string("5a"))}}});
    makeTable(data("Projekte.dbf"), projectDefs(), {});
    const std::string dbf = readBytes(data("Schueler.dbf"));
    // Filled at the first alert only; later alerts, or the reorganisation after the check, cannot
    // overwrite it.
    std::string whenTold;
    Ui ui;
    ui.told = [&] {
      if (whenTold.empty()) whenTold = readBytes(data("Schueler.dbf"));
    };
    FileCheckResult r;
    {
      // The disk counts as full from that occurrence on; exactly one write may have been refused.
      qx::test::FailFrom full(c.step, c.nth, false);
      r = fileCheck(folders, ui, when);
      EXPECT_EQ(full.failed(), 1);
    }
    EXPECT_EQ(r.checkCode, c.code);
    // Compares the bytes taken when the alert was shown, since the reorganisation that follows may
    // still touch the table.
    EXPECT_EQ(whenTold, dbf);
    const auto* alert = ui.find("alert");
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->caption, "Datenbanken prüfen");
    // The alert starts with the failed step, the disk reason and the advice, then the code; rfind
    // at 0 checks it is the start.
    const std::string told = std::string(c.failed) +
                             " Auf dem Datenträger ist nicht genug Platz. Die betroffene Tabelle wurde nicht verändert."
                             "\r\nBitte schaffen Sie Platz auf dem Datenträger und versuchen Sie es dann noch einmal."
                             "\r\n\r\nFehler bei der Umwandlung (Code " +
                             std::to_string(c.code) + ")\r\n";
    EXPECT_EQ(alert->text.rfind(told, 0), 0u) << alert->text;
  }
}

// The reason the system gave for a failed conversion is told; a table
// held elsewhere keeps the words that say so.
TEST(ConversionFailure, TheSystemsReasonIsTold) {
  struct Case {
    const char* what;
    xbase::Status why;
    const char* says;
  };
  // ENOSPC and EDQUOT get the same words; a status without an errno, like a sharing violation,
  // falls back to the words about another workstation.
  const Case cases[] = {
      {"full disk", xbase::Status::fromErrno(ENOSPC, xbase::Code::Io, "Alt_Schueler.dbf", "copy"),
       "Auf dem Datenträger ist nicht genug Platz."},
      {"quota used up", xbase::Status::fromErrno(EDQUOT, xbase::Code::Io, "Alt_Schueler.dbf", "copy"),
       "Auf dem Datenträger ist nicht genug Platz."},
      {"read-only file system", xbase::Status::fromErrno(EROFS, xbase::Code::Io, "Alt_Schueler.dbf", "copy"),
       "Das System verweigert den Zugriff; vielleicht ist der Ordner oder der Datenträger schreibgeschützt."},
      {"device error", xbase::Status::fromErrno(EIO, xbase::Code::Io, "Alt_Schueler.dbf", "copy"),
       "Der Datenträger meldet einen Fehler beim Lesen oder Schreiben."},
      {"held elsewhere", xbase::Status(xbase::Code::SharingViolation, "Schueler.dbf", "in use"),
       "; vielleicht wird sie an einem anderen Arbeitsplatz benutzt."},
      {"no reason given", xbase::Status(xbase::Code::Io, "Schueler.dbf", "copy"),
       "; vielleicht wird sie an einem anderen Arbeitsplatz benutzt."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The reason must be told the same way for a failure while copying aside and one while copying
    // back.
    for (int code : {kCheckAltDbf, kCheckCopyBack}) {
      const std::string text = conversionFailureText(code, c.why);
      EXPECT_NE(text.find(c.says), std::string::npos) << text;
      EXPECT_NE(text.find("Die betroffene Tabelle wurde nicht verändert."), std::string::npos) << text;
    }
  }
}

}  // namespace
}  // namespace qx::data::test

namespace qx::data::test {
namespace {

// Fresh folders per test from TempFolders, as for FileCheck.
class FileCheckData : public TempFolders {};

// WUNSCH1 widened to N 3 holds 120, which the declared N 2 cannot hold, as two digits reach at
// most 99; the copy fails with code 6.
TEST_F(FileCheckData, ValueTheNewFieldCannotHoldStopsTheConversion) {
  auto defs = toFieldDefs(DBSTRUCTFROMSERVERCLASS(kDBSCHUELER));
  defs[4].len = 3;  // WUNSCH1 N 3, declared N 2
  makeTable(data("Schueler.dbf"), defs,
            {{{"KLASSE", xbase::Value(std::string("5a"))}, {"WUNSCH1", xbase::Value(7.0)}},
             {{"KLASSE", xbase::Value(std::string("5b"))}, {"WUNSCH1", xbase::Value(120.0)}}});
  const std::string before = readBytes(data("Schueler.dbf"));
  RecordingUi ui;
  EXPECT_EQ(dbCheck2(folders, ui, 1, when), kCheckCopyFailed);
  // The data table is untouched, and its "Alt_" copy is left as an exact copy.
  EXPECT_EQ(readBytes(data("Schueler.dbf")), before);
  EXPECT_EQ(readBytes(settings("Alt_Schueler.dbf")), before);
  EXPECT_NE(readBytes(settings("Protokoll_CheckDBFStruktur_1.txt")).find("Fehler bei der Umwandlung (Code 6)\r\n"),
            std::string::npos);
}

// A file of plain text under the table's name counts as damaged: reported through the list, never
// converted, never replaced.
TEST_F(FileCheckData, DamagedTableIsKeptAsItIs) {
  {
    std::ofstream out(data("Schueler.dbf"), std::ios::binary);
    out << "kein DBF, nur Text";
  }
  const std::string before = readBytes(data("Schueler.dbf"));
  RecordingUi ui;
  std::vector<TableCheck> damaged;
  EXPECT_EQ(dbCheck2(folders, ui, 1, when, &damaged), kCheckDamaged);
  EXPECT_EQ(readBytes(data("Schueler.dbf")), before);
  ASSERT_EQ(damaged.size(), 1u);
  EXPECT_EQ(damaged[0].file, data("Schueler.dbf"));
  // Never converted: no "Alt_" copy, nothing in place of it.
  EXPECT_FALSE(fs::exists(settings("Alt_Schueler.dbf")));
  EXPECT_NE(readBytes(settings("Protokoll_CheckDBFStruktur_1.txt"))
                .find("Schueler" + std::string(22, ' ') + ": BESCH\xC4" "DIGT, nicht ver\xE4ndert ("),
            std::string::npos);
}

// With a settings folder that does not exist, the check still creates the tables, writes no
// protocol, and creates no folder for it.
TEST_F(FileCheckData, CheckRunsWithoutAProtocolWhenItCannotBeWritten) {
  folders.settings = root + "/fehlt/";
  RecordingUi ui;
  EXPECT_EQ(dbCheck2(folders, ui, 1, when), kCheckOk);
  EXPECT_TRUE(fs::exists(data("Schueler.dbf")));
  EXPECT_TRUE(fs::exists(data("Projekte.dbf")));
  EXPECT_FALSE(fs::exists(root + "/fehlt"));
}

// On a case-sensitive file system the upper-case name must still be found; otherwise a second,
// empty Schueler.dbf would be created beside it.
TEST_F(FileCheckData, ExistingFilesAreFoundWithoutRegardToCase) {
  auto defs = toFieldDefs(DBSTRUCTFROMSERVERCLASS(kDBSCHUELER));
  makeTable(data("SCHUELER.DBF"), defs, {{{"KLASSE", xbase::Value(std::string("5a"))}}});
  RecordingUi ui;
  EXPECT_EQ(dbCheck2(folders, ui, 1, when), kCheckOk);
  EXPECT_FALSE(fs::exists(data("Schueler.dbf")));  // not created beside it
  EXPECT_NE(readBytes(settings("Protokoll_CheckDBFStruktur_1.txt")).find("Schueler" + std::string(22, ' ') + ": OK"),
            std::string::npos);
}

}  // namespace
}  // namespace qx::data::test
