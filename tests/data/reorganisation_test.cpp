/*
 * Tests the reorganisation of the pupils and projects tables. SetUp first lets dbCheck2 create
 * both tables in a fresh folder, and fillPupils adds records, some deleted, so a pack has work to
 * do. Each test runs reorganisation or reorganisationAlt against a RecordingUi, then compares the
 * protocol file with reorgProtocol, file bytes taken before the run, and the index tags read back
 * through tagsOf. Failures are brought about by FailPlan, by changing file permissions, or by a
 * write gate whose permission is withdrawn in the middle of a step.
 */
#include "data/reorganisation.h"

#include "data/dbcheck.h"
#include "data/orders.h"

#include <gtest/gtest.h>

#include "data/schema.h"
#include "data/tools.h"
#include "fixture.h"
#include "platform/win/cp1252.h"
#include "platform/win/failpoint.h"
#include "platform/xbase/cdx_index.h"
#include "platform/xbase/writegate.h"
#include "tests/common/write_protection.h"

namespace qx::data::test {
namespace {

using xbase::Value;

// Both the opening and the closing rule of the protocol header are 80 '=' characters.
const std::string kRule(80, '=');

// Builds the expected protocol: rule, title, rule, the time stamp line for the fixture's fixed
// moment, a line holding one blank, then each given line; every line ends in CRLF.
std::string reorgProtocol(const std::vector<std::string>& lines) {
  std::string s = kRule + "\r\nProtokollierung der Reorganisation\r\n" + kRule +
                  "\r\nAusgef\xFChrt am: 04.12.2026   09:05:07\r\n \r\n";
  for (const std::string& l : lines) s += l + "\r\n";
  return s;
}

struct TagSeen {
  std::string name, key, condition;
  bool unique, descending;
};

// Lists the tags in the order the index file stores them; if the file cannot be opened the list is
// empty, so size checks also catch a missing index file.
std::vector<TagSeen> tagsOf(const std::string& cdx) {
  xbase::CdxIndex index;
  std::vector<TagSeen> out;
  if (index.open(cdx, true) != xbase::CdxStatus::Ok) return out;
  for (const auto& t : index.tags()) out.push_back({t.name, t.keyExpr, t.forExpr, t.unique, t.descending});
  return out;
}

class Reorganisation : public TempFolders {
 protected:
  // Every test relies on this: after SetUp, Schueler.dbf and the project files already exist in
  // the data folder.
  void SetUp() override {
    TempFolders::SetUp();
    RecordingUi ui;
    ASSERT_EQ(dbCheck2(folders, ui, 1, when), kCheckOk);
  }
  // Pupils "A".."E"; the second and the fourth deleted.
  void fillPupils() {
    xbase::Table t;
    ASSERT_TRUE(t.open(data("Schueler.dbf"), {.exclusive = true}).ok());
    const char* names[] = {"Arnold", "Ärger", "Bauer", "Öztürk", "Zander"};
    for (int i = 0; i < 5; ++i) {
      std::uint32_t r = 0;
      ASSERT_TRUE(t.append(&r).ok());
      ASSERT_TRUE(t.putField(r, t.fieldIndex("ZUNAME_S"), Value(std::string(names[i]))).ok());
      ASSERT_TRUE(t.putField(r, t.fieldIndex("KLASSE"), Value(std::string("7b"))).ok());
      if (i == 1 || i == 3) {
        ASSERT_TRUE(t.setDeleted(r, true).ok());
      }
    }
  }
};

TEST_F(Reorganisation, BothTablesPackedAndIndexedWithTheDeclaredOrders) {
  fillPupils();
  RecordingUi ui;
  EXPECT_TRUE(reorganisation(folders, ui, when));
  EXPECT_EQ(readBytes(settings("Protokoll_Reorganisation.txt")),
            reorgProtocol({"Schueler" + std::string(22, ' ') + ":  OK", "Projekte" + std::string(22, ' ') + ":  OK"}));
  EXPECT_EQ(ui.count("info"), 0);

  xbase::Table t;
  ASSERT_TRUE(t.open(data("Schueler.dbf")).ok());
  // Three records: five were appended and the two deleted ones are packed away.
  EXPECT_EQ(t.recCount(), 3u);
  EXPECT_TRUE(t.flags() & xbase::Table::kFlagStructuralIndex);
  EXPECT_TRUE(t.close().ok());

  const auto tags = tagsOf(data("Schueler.cdx"));
  const auto declared = schuelerIndexList()[0].orders;
  ASSERT_EQ(tags.size(), declared.size());
  for (std::size_t i = 0; i < tags.size(); ++i) {
    SCOPED_TRACE(declared[i].name);
    EXPECT_EQ(tags[i].name, declared[i].name);
    // Keys are compared without regard to case, because the stored expression may differ in case
    // from the declared one.
    EXPECT_TRUE(cp1252::equalNoCase(tags[i].key, declared[i].key));
    EXPECT_EQ(tags[i].descending, !declared[i].ascending);
    EXPECT_FALSE(tags[i].unique);
    EXPECT_EQ(tags[i].condition, "");
  }
  const auto ptags = tagsOf(data("Projekte.cdx"));
  ASSERT_EQ(ptags.size(), 1u);
  EXPECT_EQ(ptags[0].name, "PROJEKTE");
  EXPECT_EQ(ptags[0].key, "NR");
}

TEST_F(Reorganisation, TableInUseElsewhereIsLeftUntouchedAndReported) {
  fillPupils();
  RecordingUi first;
  ASSERT_TRUE(reorganisation(folders, first, when));
  {
    // Deleted records again, so a pack would change the file.
    xbase::Table t;
    ASSERT_TRUE(t.open(data("Schueler.dbf"), {.exclusive = true}).ok());
    // After the first pack, record 1 is Arnold.
    ASSERT_TRUE(t.setDeleted(1, true).ok());
  }
  const std::string dbf = readBytes(data("Schueler.dbf"));
  const std::string cdx = readBytes(data("Schueler.cdx"));
  // This handle stays open until the end of the test, and the reorganisation below must fail
  // because of it.
  xbase::Table other;
  ASSERT_TRUE(other.open(data("Schueler.dbf")).ok());

  RecordingUi ui;
  EXPECT_FALSE(reorganisation(folders, ui, when));
  EXPECT_EQ(readBytes(data("Schueler.dbf")), dbf);
  EXPECT_EQ(readBytes(data("Schueler.cdx")), cdx);
  const auto* box = ui.find("info");
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->caption, "Information");
  EXPECT_EQ(box->text, "Es ist ein Problem beim Reorganisieren der folgenden Datei aufgetreten:\r\n" + data("Schueler.dbf"));
  EXPECT_EQ(readBytes(settings("Protokoll_Reorganisation.txt")),
            reorgProtocol({"Schueler" + std::string(22, ' ') + ":  FEHLER", "Projekte" + std::string(22, ' ') + ":  OK"}));
}

// Write-protected tables (or data folder) are told as the start tells them
// and left as they are, for every user: the read-only attribute binds the
// super-user too.
TEST_F(Reorganisation, WriteProtectedTablesAreToldAndLeftAlone) {
  fillPupils();  // deleted records: a pack would change the file
  // Snapshot of the bytes of all five table and index files, taken before and after each run.
  const auto tables = [this] {
    std::map<std::string, std::string> files;
    for (const char* f : {"Schueler.dbf", "Schueler.cdx", "Projekte.dbf", "Projekte.fpt", "Projekte.cdx"})
      files[f] = readBytes(data(f));
    return files;
  };
  // Both variants run under every protection; the pack-only variant takes no time stamp and
  // ignores it.
  const std::pair<const char*, bool (*)(const MaintenanceFolders&, MaintenanceUi&, const std::tm&)> runs[] = {
      {"reorganisation", [](const MaintenanceFolders& f, MaintenanceUi& u, const std::tm& w) { return reorganisation(f, u, w); }},
      {"pack only", [](const MaintenanceFolders& f, MaintenanceUi& u, const std::tm&) { return reorganisationAlt(f, u); }},
  };
  for (const auto& [run, reorg] : runs)
    for (const auto& c : qx::test::writeProtections(folders.data)) {
      SCOPED_TRACE(std::string(run) + ", " + c.name);
      const auto before = tables();
      // The old mode is restored right after the run and before any check, so the next case and
      // TearDown find writable files again.
      const auto mode = fs::status(c.protect).permissions();
      fs::permissions(c.protect, c.mode);
      RecordingUi ui;
      const bool done = reorg(folders, ui, when);
      fs::permissions(c.protect, mode);
      EXPECT_FALSE(done);
      for (const auto& [file, bytes] : tables()) EXPECT_TRUE(bytes == before.at(file)) << file << " changed";
      const auto* box = ui.find("alert");
      if (!box) {
        ADD_FAILURE() << "no box";
        continue;
      }
      EXPECT_EQ(box->caption, "Reorganisation");
      // rfind with position 0 only matches at the start, so this checks that the text begins with
      // the case's message.
      EXPECT_EQ(box->text.rfind(c.says, 0), 0u) << box->text;
      EXPECT_NE(box->text.find("Es wurde nichts verändert."), std::string::npos) << box->text;
      EXPECT_EQ(ui.count("info"), 0);
    }
}

TEST_F(Reorganisation, InjectedPackAndIndexFailuresAreReported) {
  struct Case {
    const char* step;
    int nth;
    bool dataUnchanged;
  };
  // For index.create the third call fails, so the pack has already replaced the data file and its
  // bytes are not compared.
  const std::vector<Case> cases{{"reorg.pack", 1, true},  {"pack.temp", 1, true},   {"pack.write", 1, true},
                                {"pack.sync", 1, true},   {"pack.verify", 1, true}, {"pack.rename", 1, true},
                                {"index.create", 3, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    // A new folder for each case, because the previous case has already changed the tables.
    TearDown();
    SetUp();
    fillPupils();
    // As at a normal start: reorganised once, then records deleted again.
    RecordingUi earlier;
    // The earlier run leaves three records, so GOTO(2) below deletes Bauer and gives the next pack
    // something to remove.
    ASSERT_TRUE(reorganisation(folders, earlier, when));
    {
      xbase::DBSERVER s(data("Schueler.dbf"));
      ASSERT_TRUE(s.GOTO(2) && s.DELETE());
    }
    const std::string dbf = readBytes(data("Schueler.dbf"));
    RecordingUi ui;
    bool ok = true;
    {
      // The plan is ended at the close of this block, before the files are read back, so the reads
      // below cannot hit the failure.
      FailPlan plan(c.step, c.nth);
      ok = reorganisation(folders, ui, when);
      EXPECT_TRUE(plan.hit());
    }
    EXPECT_FALSE(ok);
    if (c.dataUnchanged) {
      EXPECT_EQ(readBytes(data("Schueler.dbf")), dbf);
      // The unpacked table still gets every order.
      xbase::Table t;
      ASSERT_TRUE(t.open(data("Schueler.dbf")).ok());
      // Even when the pack fails, the orders are built again and match the declared ones.
      EXPECT_FALSE(ordersDiffer(t, kDBSCHUELER));
    }
    EXPECT_EQ(ui.count("info"), 1);
    EXPECT_NE(readBytes(settings("Protokoll_Reorganisation.txt")).find("Schueler" + std::string(22, ' ') + ":  FEHLER\r\n"),
              std::string::npos);
  }
}

// Where the data folder needs the lease, a reorganisation whose right to
// write lapses on the way (paused past its lease, or the folder taken by
// another workstation) ends at the step it refused: nothing more is
// written, no index file is made anew over another workstation's writes,
// the other tables stay as they are, and the user is told what was left.
TEST_F(Reorganisation, ARefusedStepEndsTheWholeReorganisation) {
  struct Case {
    const char* step;  // where the right lapses
    bool packed;       // the pupils' table was packed before
  };
  for (const Case c : {Case{"reorg.pack", false}, Case{"pack.rename", false}, Case{"index.create", true}}) {
    SCOPED_TRACE(c.step);
    TearDown();
    SetUp();
    fillPupils();
    bool fence = true;
    // The gate's second callback returns fence; the fail point below sets it to false when the
    // named step is reached, and returns false so the step itself is not failed by the hook.
    xbase::setWriteGate(folders.data, [] { return true; }, [&] { return fence; });
    const std::string dbf = readBytes(data("Schueler.dbf"));
    const std::string projects = readBytes(data("Projekte.dbf")), projectsIndex = readBytes(data("Projekte.cdx"));
    RecordingUi ui;
    {
      win::FailPointScope lapse([&](std::string_view step) {
        if (step == c.step) fence = false;
        return false;
      });
      EXPECT_FALSE(reorganisation(folders, ui, when));
    }
    // The gate is removed before the checks so the table can be opened and read normally.
    xbase::setWriteGate(folders.data, {});
    if (!c.packed) EXPECT_EQ(readBytes(data("Schueler.dbf")), dbf);
    xbase::Table t;
    ASSERT_TRUE(t.open(data("Schueler.dbf")).ok());
    // Only the index.create case reaches the lapse after the pack, so it sees three records; the
    // other cases see all five.
    EXPECT_EQ(t.recCount(), c.packed ? 3u : 5u);
    EXPECT_TRUE(t.close().ok());
    EXPECT_FALSE(fs::exists(data("Schueler.cdx")));
    EXPECT_EQ(readBytes(data("Projekte.dbf")), projects);
    EXPECT_EQ(readBytes(data("Projekte.cdx")), projectsIndex);
    ASSERT_EQ(ui.count("info"), 1);
    const std::string told = ui.find("info")->text;
    EXPECT_NE(told.find("Die Reorganisation wurde bei der Tabelle \u201ESchueler\u201C abgebrochen"), std::string::npos)
        << told;
    EXPECT_NE(told.find("nur ihr Index war schon entfernt"), std::string::npos) << told;
    EXPECT_NE(told.find("Die \u00FCbrigen Tabellen wurden nicht reorganisiert."), std::string::npos) << told;
    // The projects table is marked FEHLER too, because the reorganisation stopped before reaching
    // it.
    EXPECT_EQ(readBytes(settings("Protokoll_Reorganisation.txt")),
              reorgProtocol({"Schueler" + std::string(22, ' ') + ":  FEHLER",
                             "Projekte" + std::string(22, ' ') + ":  FEHLER"}));
    // Opened again where the folder may be written, the table gets its orders back.
    xbase::DBSERVER s(data("Schueler.dbf"));
    ASSERT_TRUE(s.USED());
    EXPECT_TRUE(useDeclaredOrder(s, kDBSCHUELER, "Schueler"));
    EXPECT_TRUE(s.CLOSE());
  }
}

TEST_F(Reorganisation, WholeStartUpCheckOnAFreshFolder) {
  // Removing the tables made by SetUp makes the start-up check create them anew, which the
  // structure protocol reports as "Neu angelegt".
  fs::remove(data("Schueler.dbf"));
  fs::remove(data("Projekte.dbf"));
  fs::remove(data("Projekte.fpt"));
  RecordingUi ui;
  const FileCheckResult r = fileCheck(folders, ui, when);
  EXPECT_EQ(r.checkCode, kCheckOk);
  EXPECT_TRUE(r.reorganised);
  EXPECT_EQ(tagsOf(data("Schueler.cdx")).size(), 8u);
  EXPECT_EQ(tagsOf(data("Projekte.cdx")).size(), 1u);
  EXPECT_EQ(readBytes(settings("Protokoll_Reorganisation.txt")),
            reorgProtocol({"Schueler" + std::string(22, ' ') + ":  OK", "Projekte" + std::string(22, ' ') + ":  OK"}));
  const std::string rule(80, '=');
  // The literal is split after \xFC because an 'f' directly after it would be read as a further
  // hex digit of the same escape.
  EXPECT_EQ(readBytes(settings("Protokoll_CheckDBFStruktur_1.txt")),
            rule + "\r\nProtokollierung der DBF-Strukturpr\xFC" "fung\r\n" + rule +
                "\r\nAusgef\xFChrt am: 04.12.2026   09:05:07\r\n \r\n" + "Schueler" + std::string(22, ' ') +
                ": Neu angelegt\r\nProjekte" + std::string(22, ' ') + ": Neu angelegt\r\n");
  // The outer status box opens first and closes last.
  ASSERT_FALSE(ui.events.empty());
  // The outer status box is the first event, and its end is the last one.
  EXPECT_EQ(ui.events.front().caption, "Datenbanken prüfen");
  EXPECT_EQ(ui.events.back().kind, "status.end");
  EXPECT_EQ(ui.events.back().caption, "Datenbanken prüfen");
}

TEST_F(Reorganisation, OlderPackOnlyVariantShowsTwoSteps) {
  fillPupils();
  RecordingUi first;
  ASSERT_TRUE(reorganisation(folders, first, when));
  {
    xbase::DBSERVER s(data("Schueler.dbf"));
    // After the first run, record 1 is Arnold; packing it away leaves Bauer and Zander.
    ASSERT_TRUE(s.GOTO(1));
    ASSERT_TRUE(s.DELETE());
  }
  RecordingUi ui;
  EXPECT_TRUE(reorganisationAlt(folders, ui));
  ASSERT_NE(ui.find("steps"), nullptr);
  EXPECT_EQ(ui.find("steps")->caption, "Reorganisation");
  EXPECT_EQ(ui.find("steps")->text, "2");
  std::vector<std::string> steps;
  for (const auto& e : ui.events)
    if (e.kind == "step") steps.push_back(e.text);
  EXPECT_EQ(steps, (std::vector<std::string>{"Schüler", "Projekte"}));
  xbase::DBSERVER s(data("Schueler.dbf"));
  ASSERT_TRUE(s.USED());
  EXPECT_EQ(s.RECCOUNT(), 2u);
  // The orders still fit the packed records.
  ASSERT_TRUE(s.SETORDER("ZUNAME"));
  std::vector<std::string> names;
  // The field is padded with blanks, so the first six characters of Bauer keep one trailing blank.
  for (s.GOTOP(); !s.EOF_(); s.SKIP(1)) names.push_back(std::get<std::string>(s.FIELDGET("ZUNAME_S")).substr(0, 6));
  EXPECT_EQ(names, (std::vector<std::string>{"Bauer ", "Zander"}));
}

TEST_F(Reorganisation, IndexFileWithWrongOrdersIsBuiltAnew) {
  fillPupils();
  {
    xbase::Table t;
    ASSERT_TRUE(t.open(data("Schueler.dbf"), {.exclusive = true}).ok());
    // A wrong key for ZUNAME and an extra order ALT; the reorganisation must replace both with the
    // eight declared orders.
    ASSERT_TRUE(createOrder(t, OrderEntry{"ZUNAME", true, true, "vorname_s", ""}));
    ASSERT_TRUE(createOrder(t, OrderEntry{"ALT", true, true, "klasse", ""}));
  }
  RecordingUi ui;
  EXPECT_TRUE(reorganisation(folders, ui, when));
  const auto tags = tagsOf(data("Schueler.cdx"));
  ASSERT_EQ(tags.size(), 8u);
  EXPECT_EQ(tags[3].name, "ZUNAME");
  EXPECT_EQ(tags[3].key, "zuname_s+vorname_s");
  xbase::Table t;
  ASSERT_TRUE(t.open(data("Schueler.dbf")).ok());
  EXPECT_FALSE(ordersDiffer(t, kDBSCHUELER));
}

TEST(CreateIndex, NoClassCreatesNothing) {
  xbase::Table closed;
  // A table that was never opened and a null class: the call reports success and creates no index.
  EXPECT_TRUE(CREATEINDEX(closed, nullptr));
}

}  // namespace
}  // namespace qx::data::test
