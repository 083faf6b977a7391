/*
 * Tests the backup-target picker, the function returning its drive letter, and the restore dialog.
 * The fixture writes a QXProjekt.ini whose [Laufwerke] section maps D, E and F to temporary
 * folders, and sets the globals that lead to that ini. It also routes every message box through an
 * answerer that records the box and returns `answer`. The tests drive the dialogs through their
 * command methods or answerer hooks, then check lists, preselections, the boxes shown and results.
 * The restore tests also build weekday backup folders on drive E.
 */
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QRadioButton>
#include <gtest/gtest.h>

#include <filesystem>

#include "datasafety/commands.h"
#include "datasafety/dlgkopierziel.h"
#include "datasafety/dlgrestore.h"
#include "foundation/globals.h"
#include "platform/gui/app.h"
#include "platform/gui/dialogseam_testing.h"
#include "platform/gui/messagebox.h"
#include "tests/common/without_machine_mounts.h"
#include "tests/win/tempdir.h"

namespace ds = qx::datasafety;
namespace gui = qx::gui;
namespace fs = std::filesystem;
using qx::test::TempDir;
using qx::test::writeBytes;

namespace {

class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gui::ensureQtApplication();
    fs::create_directories(dir / "ini");
    // One folder per drive letter named in the ini.
    for (const char* d : {"d", "e", "f"}) fs::create_directories(dir / d);
    writeIni("");
    qx::SETGLOBAL("CINIPFAD", dir / "ini/");
    qx::SETGLOBAL("QXINIDATEI", "QXProjekt.ini");
    // Every shown box is recorded; all of them get `answer`, 0 unless a test changes it.
    gui::setDialogAnswerer([this](const gui::DialogShown& b) {
      boxes.push_back(b);
      return answer;
    });
  }
  void TearDown() override {
    gui::setDialogAnswerer(nullptr);
    qx::AXITGLOBAL();
  }
  void writeIni(const std::string& extra) {
    // Each drive line gives a folder and a number. In these tests D (3) appears only in the
    // all-drives list, while E and F (2) also appear in the short list.
    writeBytes(dir / "ini/QXProjekt.ini", "[Laufwerke]\r\nD=" + dir / "d" + ",3\r\nE=" + dir / "e" + ",2\r\nF=" +
                                              dir / "f" + ",2\r\n" + extra);
  }
  static std::vector<std::string> items(QListWidget* l) {
    std::vector<std::string> out;
    for (int i = 0; i < l->count(); ++i) out.push_back(l->item(i)->text().toStdString());
    return out;
  }
  qx::test::WithoutMachineMounts onlyTheSettings;
  TempDir dir;
  std::vector<gui::DialogShown> boxes;
  int answer = 0;
};

TEST_F(DialogTest, PickerPreselectionAndButtons) {
  struct Case {
    const char* name;
    bool isBackup;
    std::string stored;  // [Sicherheitskopie] line, "" = none
    std::vector<std::string> list;
    std::string selected;
  } cases[] = {
      {"not after a backup command", false, "Laufwerk=F", {"E:\\", "F:\\"}, "E:\\"},
      {"stored drive among the removable ones", true, "Laufwerk=F", {"E:\\", "F:\\"}, "F:\\"},
      {"stored fixed drive: all drives", true, "Laufwerk=D", {"C:\\", "D:\\", "E:\\", "F:\\"}, "D:\\"},
      {"first backup: all drives, nothing selected", true, "", {"C:\\", "D:\\", "E:\\", "F:\\"}, ""},
  };
  for (const auto& c : cases) {
    // Each case rewrites the ini so its own stored drive, or none, is what the dialog reads.
    writeIni(c.stored.empty() ? "" : "[Sicherheitskopie]\r\n" + c.stored + "\r\n");
    qx::SETGLOBAL("ISBACKUP", c.isBackup);
    ds::DLGKOPIERZIEL dlg(nullptr, ds::GETREMOVABLEDISKS());
    EXPECT_EQ(dlg.caption(), "Speichermedium");
    EXPECT_EQ(items(dlg.drives()), c.list) << c.name;
    EXPECT_EQ(dlg.ZIELDISK(), c.selected) << c.name;
  }
  // "alle Laufwerke anzeigen" refills without a selection; "Abbrechen" says so.
  qx::SETGLOBAL("ISBACKUP", false);
  ds::DLGKOPIERZIEL dlg(nullptr, ds::GETREMOVABLEDISKS());
  // Refilling with all drives also clears the selection.
  dlg.PSHALLE();
  EXPECT_EQ(items(dlg.drives()), (std::vector<std::string>{"C:\\", "D:\\", "E:\\", "F:\\"}));
  EXPECT_EQ(dlg.ZIELDISK(), "");
  boxes.clear();
  dlg.PSHCANCEL();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Vorgang durch Anwender abgebrochen.");
  EXPECT_EQ(boxes[0].caption, "Info");
  // A cancelled picker shows one Info box and ends with result 2.
  EXPECT_EQ(dlg.dialogResult(), 2);
}

TEST_F(DialogTest, GetKopierZielReturnsTheLetter) {
  qx::SETGLOBAL("ISBACKUP", false);
  {
    gui::DialogAnswererScope hook([](gui::Dialog& d) {
      auto* p = dynamic_cast<ds::DLGKOPIERZIEL*>(&d);
      ASSERT_NE(p, nullptr);
      p->drives()->setCurrentRow(1);  // F:\ by a double-click
      emit p->drives()->itemDoubleClicked(p->drives()->item(1));
    });
    EXPECT_EQ(ds::GETKOPIERZIEL(), "F");
  }
  {
    // "Auswählen" without a drive asks for one and leaves the dialog open; "Abbrechen" then gives none.
    bool open = false;
    // OK with no drive selected shows a box and leaves the dialog open; only then is it cancelled.
    gui::DialogAnswererScope hook([&](gui::Dialog& d) {
      gui::routeCommand(d, "PSHALLE");
      gui::routeCommand(d, "PSHOK");
      open = !d.ended();
      gui::routeCommand(d, "PSHCANCEL");
    });
    boxes.clear();
    EXPECT_EQ(ds::GETKOPIERZIEL(), "");
    EXPECT_TRUE(open);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "Bitte ein Laufwerk auswählen!");
    EXPECT_EQ(boxes[1].text, "Vorgang durch Anwender abgebrochen.");
  }
}

TEST_F(DialogTest, RestoreDialogSlotsAndConfirmation) {
  writeIni("[Sicherheitskopie]\r\nDatum=03.03.2015\r\nUhrzeit=14:05:09\r\nLaufwerk=E\r\n");
  const std::string top = dir / "e/QX-Backups/QX-Projekt/";
  fs::create_directories(top + "Montag.QXPR");
  fs::create_directories(top + "Donnerstag.QXPR");
  // Each day folder's __BACKUP.QXPR holds date, time, drive letter and a version string run
  // together. Montag fills slot 1 and Donnerstag slot 4.
  writeBytes(top + "Montag.QXPR/__BACKUP.QXPR", "02.03.201509:15:00E4.2.001");
  writeBytes(top + "Donnerstag.QXPR/__BACKUP.QXPR", "05.03.201511:00:59E4.2.001");

  ds::DLGRESTORE dlg(nullptr);
  EXPECT_EQ(dlg.caption(), "Sicherheitskopie einlesen");
  EXPECT_EQ(dlg.controlAs<QLabel>("TXTDATUM")->text().toStdString(), "03.03.2015");
  EXPECT_EQ(dlg.controlAs<QLabel>("TXTUHRZEIT")->text().toStdString(), "14:05:09");
  EXPECT_EQ(dlg.controlAs<QLabel>("TXTLAUFWERK")->text().toStdString(), "E");
  // No drive and no day are chosen until the user picks them.
  EXPECT_EQ(dlg.LAUFWERK(), "");
  EXPECT_EQ(dlg.TAG(), "0");

  // No drive, then no day.
  dlg.PSHOK();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Bitte ein Laufwerk auswählen!");
  QComboBox* c = dlg.drives();
  c->setCurrentIndex(c->findText("E:\\"));
  // Reads the chosen drive's QX-Backups/QX-Projekt folder. Each weekday with a backup file shows
  // "date  /  time" and is enabled; the others show "--  /  --" and are disabled.
  dlg.LISTBOXSELECT();
  const std::pair<std::string, bool> rows[] = {
      {"02.03.2015  /  09:15:00", true}, {"--  /  --", false}, {"--  /  --", false}, {"05.03.2015  /  11:00:59", true},
      {"--  /  --", false},              {"--  /  --", false}, {"--  /  --", false},
  };
  for (int d = 1; d <= 7; ++d) {
    EXPECT_EQ(dlg.dayText(d), rows[d - 1].first) << d;
    EXPECT_EQ(dlg.dayEnabled(d), rows[d - 1].second) << d;
  }
  dlg.PSHOK();
  EXPECT_EQ(boxes.back().text, "Es wurde kein Tag zum Einlesen gewählt.");
  EXPECT_FALSE(dlg.ended());

  // A weekday asks; Cancel stays, No ends with 2, Yes with 1.
  dlg.controlAs<QRadioButton>("RBDDONNERSTAG")->setChecked(true);
  EXPECT_EQ(dlg.TAG(), "4");
  // With Cancel as the answer, the confirmation leaves the dialog open; Yes then ends it with 1.
  answer = gui::IDCANCEL;
  dlg.PSHOK();
  EXPECT_EQ(boxes.back().text, "Wollen Sie die gewählte Sicherung tatsächlich einlesen");
  EXPECT_EQ(boxes.back().caption, "Abfrage");
  EXPECT_EQ(boxes.back().defaultButton, gui::IDCANCEL);
  EXPECT_EQ(boxes.back().icon, gui::MB_ICONSTOP);
  EXPECT_FALSE(dlg.ended());
  answer = gui::IDYES;
  dlg.PSHOK();
  EXPECT_EQ(dlg.dialogResult(), 1);

  ds::DLGRESTORE own(nullptr);
  own.drives()->setCurrentIndex(own.drives()->findText("E:\\"));
  // The own-folder choice gives TAG "8" and ends at once, without the confirmation question.
  own.controlAs<QRadioButton>("RBDEIGEN")->setChecked(true);
  std::size_t shown = boxes.size();
  own.PSHOK();
  EXPECT_EQ(boxes.size(), shown);  // no question for an own folder
  EXPECT_EQ(own.dialogResult(), 1);
  EXPECT_EQ(own.TAG(), "8");

  // Drive A is never read.
  ds::DLGRESTORE a(nullptr);
  a.drives()->setEditText("A:\\");
  a.LISTBOXSELECT();
  // Entering drive A leaves the day slots empty.
  EXPECT_EQ(a.dayText(1), "");
}

}  // namespace
