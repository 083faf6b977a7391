/*
 * Tests DBCHECK, which compares a table with the declared structure and orders of a named class.
 * It leaves a matching table alone, creates a missing one, rebuilds an index whose orders differ,
 * and converts a table of another structure while keeping the old file in the settings folder. The
 * DbCheck fixture points the global CINIPFAD at the temporary settings folder and clears it again
 * afterwards; tests with several cases call TearDown and SetUp by hand for fresh folders. Faults
 * are injected with FailPlan on named steps and FailFrom on writes, and RecordingUi records every
 * box, value and progress call for the checks.
 */
#include "data/dbcheck.h"

#include <gtest/gtest.h>

#include <optional>

#include "data/orders.h"
#include "data/reorganisation.h"
#include "data/schema.h"
#include "data/tools.h"
#include "fixture.h"
#include "foundation/globals.h"
#include "platform/win/files.h"
#include "platform/xbase/cdx_index.h"
#include "platform/xbase/fileio.h"
#include "tests/common/fail_from.h"

namespace qx::data::test {
namespace {

using xbase::FieldDef;
using xbase::Value;

// The field definitions the pupils class declares; tests change one length to force a conversion.
std::vector<FieldDef> pupilDefs() { return toFieldDefs(DBSTRUCTFROMSERVERCLASS(kDBSCHUELER)); }

// Number of tags in the index file, or -1 when it cannot be opened.
int tagCount(const std::string& cdx) {
  xbase::CdxIndex index;
  if (index.open(cdx, true) != xbase::CdxStatus::Ok) return -1;
  return static_cast<int>(index.tags().size());
}

class DbCheck : public TempFolders {
 protected:
  void SetUp() override {
    TempFolders::SetUp();
    SETGLOBAL("CINIPFAD", qx::Value(folders.settings));
  }
  void TearDown() override {
    SETGLOBAL("CINIPFAD", qx::Value(""));
    TempFolders::TearDown();
  }
  std::string table() const { return data("Schueler.dbf"); }

  // A pupils table of `n` records with its declared orders.
  void makePupils(const std::vector<FieldDef>& defs, int n, bool indexed = true) {
    std::vector<Row> rows;
    for (int i = 0; i < n; ++i) {
      Row r{{"KLASSE", Value(std::string("5a"))},
            {"ZUNAME_S", Value("Müller" + std::to_string(i))},
            {"VORNAME_S", Value(std::string("Jörg"))}};
      // Every tenth record (i % 10 == 9) is marked deleted: 20 records give 2 deleted and 18
      // visible, and 101 give 10 deleted and 91 visible, the counts that later tests expect.
      if (i % 10 == 9) r["*"] = Value(true);
      rows.push_back(r);
    }
    makeTable(table(), defs, rows);
    // The declared orders are built only when `indexed` is set, on an exclusive open; otherwise
    // the table has no index file at all.
    if (indexed) {
      xbase::Table t;
      ASSERT_TRUE(t.open(table(), {.exclusive = true}).ok());
      ASSERT_TRUE(CREATEINDEX(t, &kDBSCHUELER));
    }
  }

  // Index file with the declared orders, one of them changed.
  void makeIndexWith(const std::function<void(OrderEntry&)>& change, const std::string& which) {
    // The table is opened exclusively and its index file erased, and then the orders of the first
    // list entry are created one at a time; each OrderEntry is a copy, so the change never touches
    // the list itself.
    xbase::Table t;
    ASSERT_TRUE(t.open(table(), {.exclusive = true}).ok());
    ASSERT_TRUE(xbase::eraseCompanionFiles(t, xbase::kCdx).ok());
    const IndexList list = schuelerIndexList();
    for (OrderEntry o : list[0].orders) {
      if (o.name == which) {
        change(o);
        if (o.name.empty()) continue;  // left out
      }
      ASSERT_TRUE(createOrder(t, o));
    }
  }
};

TEST_F(DbCheck, TableInOrderIsNotTouched) {
  makePupils(pupilDefs(), 5);
  // Bytes and modification time are both compared, so even a rewrite with the same content would
  // fail the test.
  const std::string dbf = readBytes(table()), cdx = readBytes(data("Schueler.cdx"));
  const auto mtime = fs::last_write_time(table());
  RecordingUi ui;
  EXPECT_TRUE(DBCHECK(table(), "DBSCHUELER", ui));
  EXPECT_TRUE(ui.events.empty());
  EXPECT_EQ(readBytes(table()), dbf);
  EXPECT_EQ(readBytes(data("Schueler.cdx")), cdx);
  EXPECT_EQ(fs::last_write_time(table()), mtime);
  // The table is closed again: an exclusive open works.
  xbase::Table t;
  EXPECT_TRUE(t.open(table(), {.exclusive = true}).ok());
}

TEST_F(DbCheck, BlankFileOrUnknownClassDoesNothing) {
  RecordingUi ui;
  // A blank file name and an unknown class both return false without a box and without creating
  // the table.
  EXPECT_FALSE(DBCHECK("   ", "DBSCHUELER", ui));
  EXPECT_FALSE(DBCHECK(table(), "DBNICHTS", ui));
  EXPECT_TRUE(ui.events.empty());
  EXPECT_FALSE(fs::exists(table()));
  EXPECT_EQ(DBCHECKALT("", "DBSCHUELER", ui), nullptr);
}

TEST_F(DbCheck, OrderDifferencesDecideTheRebuild) {
  struct Case {
    const char* what;
    const char* order;
    std::function<void(OrderEntry&)> change;
    bool rebuild;
  };
  const std::vector<Case> cases{
      {"key only in other letter case", "ZUNAME", [](OrderEntry& o) { o.key = "ZUNAME_S+VORNAME_S"; }, false},
      {"order missing", "PROJEKT", [](OrderEntry& o) { o.name.clear(); }, true},
      {"another key", "VORNAME", [](OrderEntry& o) { o.key = "vorname_s"; }, true},
      {"unique", "WUNSCH1", [](OrderEntry& o) { o.duplicates = false; }, true},
      {"ascending instead of descending", "ZUFALL", [](OrderEntry& o) { o.ascending = true; }, true},
      {"a FOR condition", "WUNSCH2", [](OrderEntry& o) { o.condition = "wunsch2>0"; }, true},
  };
  // Each case needs fresh folders: TearDown and SetUp are called by hand, then a table without an
  // index gets an index with one order changed.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    makePupils(pupilDefs(), 4, false);
    makeIndexWith(c.change, c.order);
    const std::string cdx = readBytes(data("Schueler.cdx"));
    RecordingUi ui;
    EXPECT_TRUE(DBCHECK(table(), "DBSCHUELER", ui));
    // Only the key that differs in letter case keeps the index bytes; every other difference
    // rewrites the index, which then holds 8 tags and matches the declared orders.
    EXPECT_EQ(readBytes(data("Schueler.cdx")) != cdx, c.rebuild);
    EXPECT_EQ(tagCount(data("Schueler.cdx")), c.rebuild ? 8 : (c.order == std::string("PROJEKT") ? 7 : 8));
    xbase::Table t;
    ASSERT_TRUE(t.open(table()).ok());
    EXPECT_FALSE(ordersDiffer(t, kDBSCHUELER));
    EXPECT_EQ(ui.count("alert"), 0);
  }
}

// Orders that cannot be built (every write failing as on a full disk, or
// the order creation refused) are told, and the caller learns that the
// table is not ready; a converted table without its orders is no success.
TEST_F(DbCheck, OrdersThatCannotBeBuiltAreToldAndTheTableIsNotReady) {
  struct Case {
    const char* what;
    enum { OrdersDiffer, StructureDiffers, Missing } start;
    bool fullDisk;  // else the order creation fails
  };
  const Case cases[] = {{"orders differ, every write fails", Case::OrdersDiffer, true},
                        {"orders differ, the order creation fails", Case::OrdersDiffer, false},
                        {"structure differs, the converted table's orders fail", Case::StructureDiffers, false},
                        {"table missing, the new table's orders fail", Case::Missing, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    auto defs = pupilDefs();
    // A first field of length 10 differs from the declared one, so DBCHECK must convert. Only that
    // start gets an indexed table; the differing-orders start gets an index without ZUFALL, and
    // the missing start gets no table at all.
    if (c.start == Case::StructureDiffers) defs[0].len = 10;
    if (c.start != Case::Missing) makePupils(defs, 6, c.start == Case::StructureDiffers);
    if (c.start == Case::OrdersDiffer) makeIndexWith([](OrderEntry& o) { o.name.clear(); }, "ZUFALL");
    RecordingUi ui;
    {
      // Exactly one fault is armed per case, either the refused order creation or the failing
      // writes, and only for the DBCHECK call in this block.
      std::optional<FailPlan> plan;
      if (!c.fullDisk) plan.emplace(failpoint::kIndexCreate);
      std::optional<qx::test::FailFrom> fullDisk;
      if (c.fullDisk) fullDisk.emplace(xbase::failpoint::kWrite, 1);
      EXPECT_FALSE(DBCHECK(table(), "DBSCHUELER", ui));
      if (c.fullDisk) {
        // The write failure must actually have been hit.
        EXPECT_GT(fullDisk->failed(), 0);
      }
    }
    std::vector<std::string> alerts;
    for (const auto& e : ui.events)
      if (e.kind == "alert") alerts.push_back(e.caption + ": " + e.text);
    // One alert about the index; when a conversion happens, the structure alert comes before it.
    std::vector<std::string> expected = {"Datenbank überprüfen: " + indexFailedText(table())};
    if (c.start == Case::StructureDiffers) expected.insert(expected.begin(), "ACHTUNG: " + structureAlertText(table()));
    EXPECT_EQ(alerts, expected);
    EXPECT_EQ(indexFailedText(table()),
              "Der Index der Tabelle \u201ESchueler.dbf\u201C konnte nicht neu angelegt werden; ihm fehlen "
              "Sortierungen, die das Programm braucht. Die Datensätze selbst sind davon nicht betroffen.\r\nBitte prüfen "
              "Sie, ob auf dem Datenträger genug Platz ist und der Datenordner beschrieben werden darf, und wählen Sie "
              "dann \"Weiteres\" > \"Daten reorganisieren\".");
    if (c.start == Case::StructureDiffers) {
      ASSERT_NE(ui.find("value"), nullptr);
      EXPECT_EQ(ui.find("value")->text, "Nicht OK");
    }
    xbase::Table t;
    ASSERT_TRUE(t.open(table()).ok());
    // After the failure the index still differs from the declared orders.
    EXPECT_TRUE(ordersDiffer(t, kDBSCHUELER));
  }
}

TEST_F(DbCheck, RebuildShowsItsWindowOnlyAboveAThousandRecords) {
  // 1000 is the last count without a window; 1001 opens one, sets its caption and message, and
  // closes it again, leaving no window open.
  for (int n : {1000, 1001}) {
    SCOPED_TRACE(n);
    TearDown();
    SetUp();
    makePupils(pupilDefs(), n, false);
    RecordingUi ui;
    EXPECT_TRUE(DBCHECK(table(), "DBSCHUELER", ui));
    EXPECT_EQ(tagCount(data("Schueler.cdx")), 8);
    const auto* caption = ui.find("progress.caption");
    if (n == 1000) {
      EXPECT_EQ(caption, nullptr);
    } else {
      ASSERT_NE(caption, nullptr);
      EXPECT_EQ(caption->caption, "Datenbank überprüfen");
      ASSERT_NE(ui.find("progress.message"), nullptr);
      EXPECT_EQ(ui.find("progress.message")->text, "Neuer Index anlegen für " + table() + ".");
      EXPECT_EQ(ui.windowsOpen, 0);
    }
  }
}

TEST_F(DbCheck, GivenWindowGetsTheMessageAndStaysOpen) {
  makePupils(pupilDefs(), 3, false);
  RecordingUi ui;
  // The caller's window is shown before the call; DBCHECK writes its message into it and neither
  // ends nor closes it.
  auto window = ui.progressWindow();
  window->Show();
  EXPECT_TRUE(DBCHECK(table(), "DBSCHUELER", ui, window.get()));
  ASSERT_NE(ui.find("progress.message"), nullptr);
  EXPECT_EQ(ui.find("progress.message")->text, "Neuer Index anlegen für " + table() + ".");
  EXPECT_EQ(ui.windowsOpen, 1);
  EXPECT_EQ(ui.count("progress.end"), 0);
}

TEST_F(DbCheck, FieldOfAnotherLengthIsConvertedKeepingTheRecords) {
  auto defs = pupilDefs();
  // Length 10 for the first field forces a conversion, and the class name in mixed case is
  // accepted.
  defs[0].len = 10;
  makePupils(defs, 20);
  const std::string original = readBytes(table());
  RecordingUi ui;
  EXPECT_TRUE(DBCHECK(table(), "dbSchueler", ui));
  const auto* alert = ui.find("alert");
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alert->caption, "ACHTUNG");
  EXPECT_EQ(alert->text, "Die Struktur der Datenbank\r\n\r\nSCHUELER\r\n\r\nmuss angepasst werden!");
  ASSERT_NE(ui.find("value"), nullptr);
  EXPECT_EQ(ui.find("value")->text, "OK");
  EXPECT_EQ(ui.find("progress.caption"), nullptr);  // 20 records: no window

  auto rows = readRows(table());
  // The conversion drops Müller9 and Müller19, the two deleted records, so the last kept record is
  // Müller18.
  ASSERT_EQ(rows.size(), 18u);  // two were deleted
  EXPECT_EQ(rows[0]["ZUNAME_S"], "Müller0");
  EXPECT_EQ(rows[0]["VORNAME_S"], "Jörg");
  EXPECT_EQ(rows[17]["ZUNAME_S"], "Müller18");
  xbase::Table t;
  ASSERT_TRUE(t.open(table()).ok());
  EXPECT_TRUE(AEQUAL(DBSTRUCT(t), DBSTRUCTFROMSERVERCLASS(kDBSCHUELER)));
  EXPECT_FALSE(ordersDiffer(t, kDBSCHUELER));
  EXPECT_TRUE(t.close().ok());
  // The old table stays recoverable; no temporary file is left beside the table.
  EXPECT_EQ(readBytes(settings("Alt_Schueler.dbf")), original);
  int files = 0;
  for (auto& e : fs::directory_iterator(folders.data)) files += e.is_regular_file();
  EXPECT_EQ(files, 2);
}

TEST_F(DbCheck, ConversionWindowOnlyAboveAHundredRecords) {
  for (int n : {100, 101}) {
    SCOPED_TRACE(n);
    TearDown();
    SetUp();
    auto defs = pupilDefs();
    // A longer second field forces a conversion; 100 records stay below the window and 101 open
    // it.
    defs[1].len = 25;
    makePupils(defs, n);
    RecordingUi ui;
    EXPECT_TRUE(DBCHECK(table(), "DBSCHUELER", ui));
    const bool shown = ui.find("progress.message") != nullptr &&
                       ui.find("progress.message")->text == "Datenbankstruktur ändern für Schueler.";
    EXPECT_EQ(shown, n == 101);
    // The last percentage is visible records over the total in integer division: 91 * 100 / 101 =
    // 90.
    if (n == 101) {
      EXPECT_FALSE(ui.percents.empty());
      // 91 visible of 101 records (deleted ones count in the total).
      EXPECT_EQ(ui.percents.back(), 91 * 100 / 101);
    }
  }
}

// Every step of a conversion fails once: the table stays as it was, and
// the box says why where the cause is known (a full disk as such, not as
// the table in use elsewhere).
TEST_F(DbCheck, FailedConversionLeavesTheTableInPlace) {
  struct Case {
    const char* step;
    int nth;
    std::string told;  // how the box begins; none when empty
  };
  const std::string created = "Datei konnte nicht angelegt werden: ";
  const std::string full =
      "Die Struktur der Tabelle \u201ESchueler.dbf\u201C konnte nicht angepasst werden. Auf dem Datenträger ist nicht "
      "genug Platz. Die Tabelle wurde nicht verändert.\r\nBitte schaffen Sie Platz auf dem Datenträger und versuchen "
      "Sie es dann noch einmal.";
  // Each step name comes with the hit count at which it fails; `told` is the start of the single
  // info box, and an empty `told` means no box at all.
  const std::vector<Case> cases{{"change.create", 1, created},
                                {"create.write", 1, created},
                                {"create.rename", 1, created},
                                {"change.lock", 1, "Umbenennen der Datei "},
                                {"copydb.append", 2, ""},
                                {"copydb.put", 5, ""},
                                {"copydb.verify", 1, ""},
                                {"change.copy", 1, ""},
                                {"change.backup", 1, ""},
                                {"copy.rename", 1, ""},
                                {"change.replace", 1, ""},
                                {"replace.lock", 2, ""},
                                {"replace.backup.dbf", 1, created},
                                {"replace.dbf", 2, ""},
                                // A full disk when the new table is made, when the old files are kept aside.
                                {xbase::failpoint::kWrite, 1, full},
                                {win::failpoint::kCopyWrite, 1, full}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.step) + " #" + std::to_string(c.nth));
    TearDown();
    SetUp();
    auto defs = pupilDefs();
    defs[0].len = 10;
    makePupils(defs, 6);
    const std::string dbf = readBytes(table());
    RecordingUi ui;
    {
      // The plan is armed for this DBCHECK only; hit() proves the named step was reached, so no
      // case passes without its fault.
      FailPlan plan(c.step, c.nth);
      EXPECT_FALSE(DBCHECK(table(), "DBSCHUELER", ui));
      EXPECT_TRUE(plan.hit());
    }
    EXPECT_EQ(readBytes(table()), dbf);
    EXPECT_EQ(ui.count("info"), c.told.empty() ? 0 : 1);
    // rfind(prefix, 0) == 0 tests that the text begins with the prefix.
    if (!c.told.empty() && ui.find("info")) {
      EXPECT_EQ(ui.find("info")->caption, "Datenbankstruktur ändern");
      EXPECT_EQ(ui.find("info")->text.rfind(c.told, 0), 0u) << ui.find("info")->text;
    }
    ASSERT_NE(ui.find("value"), nullptr);
    EXPECT_EQ(ui.find("value")->text, "Nicht OK");
    int files = 0;
    for (auto& e : fs::directory_iterator(folders.data)) files += e.is_regular_file();
    EXPECT_EQ(files, 2);  // the table and its index file, nothing left over
  }
}

TEST_F(DbCheck, CreationFailureNamesTheTemporaryFile) {
  auto defs = pupilDefs();
  defs[0].len = 10;
  makePupils(defs, 3);
  RecordingUi ui;
  FailPlan plan("change.create");
  EXPECT_FALSE(DBCHECK(table(), "DBSCHUELER", ui));
  const auto* box = ui.find("info");
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->caption, "Datenbankstruktur ändern");
  // The box begins with the fixed text, a line break and the data folder path, so the temporary
  // file is made beside the table.
  EXPECT_EQ(box->text.rfind("Datei konnte nicht angelegt werden: \r\n" + folders.data, 0), 0u);
}

TEST_F(DbCheck, TableHeldElsewhereCannotBeConverted) {
  auto defs = pupilDefs();
  defs[0].len = 10;
  makePupils(defs, 3);
  const std::string dbf = readBytes(table());
  xbase::Table other;
  // A shared open by another Table is enough to stop the conversion, which then reports the rename
  // as impossible.
  ASSERT_TRUE(other.open(table()).ok());
  RecordingUi ui;
  EXPECT_FALSE(DBCHECK(table(), "DBSCHUELER", ui));
  EXPECT_EQ(readBytes(table()), dbf);
  const auto* box = ui.find("info");
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->text, "Umbenennen der Datei " + table() +
                           " nicht möglich!\r\nDie Datei wird wahrscheinlich anderweitig gerade benutzt.");
  EXPECT_EQ(ui.find("value")->text, "Nicht OK");
}

TEST_F(DbCheck, TableHeldExclusivelyElsewhereEndsQuietly) {
  makePupils(pupilDefs(), 3, false);
  const std::string dbf = readBytes(table());
  xbase::Table other;
  // With an exclusive open elsewhere, DBCHECK gives up without any box and without building the
  // index that makePupils left out.
  ASSERT_TRUE(other.open(table(), {.exclusive = true}).ok());
  RecordingUi ui;
  EXPECT_FALSE(DBCHECK(table(), "DBSCHUELER", ui));
  EXPECT_TRUE(ui.events.empty());
  EXPECT_TRUE(other.close().ok());
  EXPECT_EQ(readBytes(table()), dbf);
  EXPECT_FALSE(fs::exists(data("Schueler.cdx")));
}

TEST_F(DbCheck, MissingTableIsCreatedOnceWithItsOrders) {
  RecordingUi ui;
  // With no table yet, DBCHECK creates it with the declared fields and orders and shows nothing.
  EXPECT_TRUE(DBCHECK(table(), "DBSCHUELER", ui));
  EXPECT_TRUE(ui.events.empty());
  xbase::Table t;
  ASSERT_TRUE(t.open(table()).ok());
  EXPECT_TRUE(AEQUAL(DBSTRUCT(t), DBSTRUCTFROMSERVERCLASS(kDBSCHUELER)));
  EXPECT_FALSE(ordersDiffer(t, kDBSCHUELER));
}

TEST_F(DbCheck, TableThatCannotBeCreatedEndsTheCheck) {
  RecordingUi ui;
  int raised = 0;
  // Counts the errors raised through the xbase handler, answering Default to each.
  xbase::ScopedErrorHandler handler([&](xbase::ErrorRecord&) {
    ++raised;
    return xbase::ErrorAnswer::Default;
  });
  FailPlan plan("createdb");
  EXPECT_FALSE(DBCHECK(table(), "DBSCHUELER", ui));
  // A failing table creation raises exactly one error and leaves no file behind.
  EXPECT_EQ(raised, 1);
  EXPECT_FALSE(fs::exists(table()));
}

TEST_F(DbCheck, MissingMemoFileIsASeriousError) {
  makeTable(data("Projekte.dbf"), toFieldDefs(DBSTRUCTFROMSERVERCLASS(kDBPROJEKTE)),
            {{{"NR", Value(1.0)}, {"BESCHREIB", Value(std::string("Text"))}}});
  fs::remove(data("Projekte.fpt"));
  const std::string dbf = readBytes(data("Projekte.dbf"));
  RecordingUi ui;
  std::vector<unsigned> subcodes;
  // Records each raised error's subcode; exactly one error, with the expected value, must arrive.
  xbase::ScopedErrorHandler handler([&](xbase::ErrorRecord& e) {
    subcodes.push_back(e.SUBCODE);
    return xbase::ErrorAnswer::Default;
  });
  EXPECT_FALSE(DBCHECK(data("Projekte.dbf"), "DBPROJEKTE", ui));
  const auto* alert = ui.find("alert");
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alert->caption, "Ernster Fehler!");
  EXPECT_EQ(alert->text, "Eine FPT-Datei fehlt!\r\nProgrammabbruch unvermeidbar!");
  EXPECT_EQ(subcodes, std::vector<unsigned>{2035});
  // Neither file changes: the table keeps its bytes and no memo file is created.
  EXPECT_EQ(readBytes(data("Projekte.dbf")), dbf);
  EXPECT_FALSE(fs::exists(data("Projekte.fpt")));
}

TEST_F(DbCheck, OlderVariantHandsTheTableBack) {
  auto defs = pupilDefs();
  defs[0].len = 10;
  makePupils(defs, 3);
  RecordingUi ui;
  // The older variant converts the table and returns it open instead of a truth value; it raises
  // the structure alert but sets no value.
  auto t = DBCHECKALT(table(), "DBSCHUELER", ui);
  ASSERT_NE(t, nullptr);
  EXPECT_TRUE(t->isOpen());
  EXPECT_TRUE(AEQUAL(DBSTRUCT(*t), DBSTRUCTFROMSERVERCLASS(kDBSCHUELER)));
  EXPECT_EQ(ui.count("value"), 0);  // no "OK" in the older variant
  EXPECT_EQ(ui.count("alert"), 1);
  // Closing the table first lets the second call open it; that table already matches, so nothing
  // is shown.
  t.reset();
  RecordingUi quiet;
  auto again = DBCHECKALT(table(), "DBSCHUELER", quiet);
  ASSERT_NE(again, nullptr);
  EXPECT_TRUE(quiet.events.empty());
}

TEST(Progress, ExpectedCountsAndPercentages) {
  RecordingUi ui;
  auto w = ui.progressWindow();
  // 8 orders over 1000 records expect 80 evaluations, and over 12 records none.
  EXPECT_EQ(expectedEvaluations(8, 1000), 80u);
  EXPECT_EQ(expectedEvaluations(8, 12), 0u);
  // The counter is shared and writable; zeroing it makes 40 calls out of 80 expected give 50
  // percent.
  progressCounter() = 0;
  for (int i = 0; i < 40; ++i) EXPECT_TRUE(PROGRESS(w.get(), 80));
  ASSERT_FALSE(ui.percents.empty());
  EXPECT_EQ(ui.percents.back(), 50);
  // Without an expected count the percentage stays; without a window nothing happens.
  const std::size_t before = ui.percents.size();
  // An expected count of 0 adds no percentage, and a null window leaves the counter unchanged.
  EXPECT_TRUE(PROGRESS(w.get(), 0));
  EXPECT_EQ(ui.percents.size(), before);
  const std::uint32_t counted = progressCounter();
  EXPECT_TRUE(PROGRESS(nullptr, 80));
  EXPECT_EQ(progressCounter(), counted);
}

TEST_F(DbCheck, OlderOrderCreationDrivesTheWindow) {
  makePupils(pupilDefs(), 1000, false);
  xbase::Table t;
  ASSERT_TRUE(t.open(table(), {.exclusive = true}).ok());
  RecordingUi ui;
  auto w = ui.progressWindow();
  EXPECT_TRUE(CREATEINDEX_ALT(t, kDBSCHUELER, w.get()));
  // Building the 8 orders over 1000 records counts 80 evaluations, as expectedEvaluations(8, 1000)
  // gave, and drives the window to 100 percent.
  EXPECT_EQ(progressCounter(), 80u);
  ASSERT_FALSE(ui.percents.empty());
  EXPECT_EQ(ui.percents.back(), 100);
  EXPECT_FALSE(ordersDiffer(t, kDBSCHUELER));
}

}  // namespace
}  // namespace qx::data::test
