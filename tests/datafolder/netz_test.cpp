// The dialog "Netzfunktionen einrichten": its pages, buttons and boxes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "datasafety/datafolder/netz.h"
#include "datasafety/datafolder/netzwerk_testing.h"
#include "foundation/globals.h"
#include "foundation/paths.h"
#include "foundation/ui/editcontrols.h"
#include "platform/gui/app.h"
#include "platform/gui/dialogseam_testing.h"
#include "platform/gui/messagebox.h"

namespace qx::datasafety {
namespace {

namespace fs = std::filesystem;

// Saves a picture of the widget when QX_SCREENSHOT_DIR names a folder.
void screenshot(QWidget* w, const std::string& name) {
  // An unset or empty QX_SCREENSHOT_DIR, or a null widget, skips the save; otherwise the picture
  // goes to that folder as the given name plus ".png".
  const char* dir = std::getenv("QX_SCREENSHOT_DIR");
  if (dir && *dir && w) w->grab().save(QString(dir) + "/" + QString::fromStdString(name) + ".png");
}

// Each test gets a fresh temporary install: an ini folder whose QXProjekt.ini names a data folder
// holding Projekte.dbf and a Report folder, program globals pointing at both, and message boxes
// answered automatically and recorded in boxes.
class NetzDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gui::ensureQtApplication();
    // mkdtemp rewrites the trailing XXXXXX in place, so tmpl names the created folder afterwards;
    // a null result stops SetUp through the ASSERT.
    std::string tmpl = (fs::temp_directory_path() / "qxnetzdlg-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    root = tmpl + "/";
    data = root + "daten/";
    fs::create_directories(root + "ini");
    fs::create_directories(data + "Report");
    // The data folder holds only a one-byte projects table; the test button reports such a folder
    // as in order.
    std::ofstream(data + "Projekte.dbf") << "x";
    // CRLF endings as in the program's ini files; this Datenverzeichnis value is what the page 1
    // edit shows when the dialog opens.
    std::ofstream(root + "ini/QXProjekt.ini") << "[Setup]\r\nDatenverzeichnis=" << data << "\r\n";
    SETGLOBAL("CINIPFAD", Value(root + "ini/"));
    SETGLOBAL("QXINIDATEI", Value("QXProjekt.ini"));
    SETGLOBAL("CDATPFAD", Value(data));
    SETGLOBAL("CREPPFAD", Value(data + "Report/"));
    // Every shown box is recorded; the answer is the id of its first listed button, or IDOK when
    // the box lists none.
    gui::setDialogAnswerer([this](const gui::DialogShown& b) {
      boxes.push_back(b);
      return b.buttons.empty() ? gui::IDOK : b.buttons.front().first;
    });
  }
  void TearDown() override {
    // The answerer captures this fixture, so it must be removed before the fixture goes away or a
    // later box would write into a freed vector.
    gui::setDialogAnswerer(nullptr);
    fs::remove_all(root);
  }
  std::string text(NetzPage* page, const char* name) {
    auto* l = dynamic_cast<QLabel*>(page->control(name));
    return l ? l->text().toStdString() : std::string("<none>");
  }
  std::string root, data;
  std::vector<gui::DialogShown> boxes;
};

// The dialog opens on the Peer-to-Peer tab, with page 1 prefilled from the ini and the server edit
// empty.
TEST_F(NetzDialogTest, TwoPagesWithTheirTextsAndTheStoredFolder) {
  NETZ dlg(nullptr);
  EXPECT_EQ(dlg.caption(), "Netzfunktionen einrichten");
  ASSERT_EQ(dlg.NETZTABCONTROL->count(), 2);
  EXPECT_EQ(dlg.NETZTABCONTROL->tabText(0).toStdString(), "Peer-to-Peer");
  EXPECT_EQ(dlg.NETZTABCONTROL->tabText(1).toStdString(), "Server");
  EXPECT_EQ(dlg.NETZTABCONTROL->currentIndex(), 0);
  EXPECT_EQ(dlg.PfadNetz(), data);
  EXPECT_EQ(dlg.PfadServer(), "");
  auto* p1 = dlg.NETZTABCONTROL_PAGE1;
  auto* p2 = dlg.NETZTABCONTROL_PAGE2;
  // Label texts are compared exactly as written, spacing included.
  EXPECT_EQ(text(p1, "TXT1"), "Hier können Sie dem Programm mittteilen,  dass die Daten von einem anderen Computer");
  EXPECT_EQ(text(p1, "TXT2"), "gelesen werden sollen.");
  EXPECT_EQ(text(p1, "TXT3"),
            "Dazu sollte jedoch bereits eine Netzverbindung existieren und das Programm auch auf diesem");
  EXPECT_EQ(text(p1, "TXT4"), "anderen Computer bereits installiert sein.");
  EXPECT_EQ(text(p1, "TXT6"), "Bitte geben Sie den Pfad zum neuen Datenverzeichnis ein:");
  EXPECT_EQ(text(p1, "TXT7"), "Angezeigt wird zuerst die aktuelle Einstellung.");
  EXPECT_EQ(text(p1, "TXT8"), "Pfadeingabe:");
  EXPECT_EQ(dynamic_cast<QPushButton*>(p1->control("PSHTEST"))->text().toStdString(),
            "Auf uneingeschränkten Zugriff testen!");
  EXPECT_EQ(text(p2, "TXT1"),
            "Falls Sie das Datenverzeichnis auf einen Server legen wollen, so können Sie dies hier tun.");
  EXPECT_EQ(text(p2, "TXT2"), "Sie brauchen lediglich den Pfad zu diesem gewünschten Verzeichnis eingeben.");
  EXPECT_EQ(text(p2, "TXT4"),
            "Falls es noch nicht existiert wird es angelegt und bereits vorhandene Daten, wie auch andere");
  EXPECT_EQ(text(p2, "TXT5"), "wichtige Dateien, werden dann in das Verzeichnis kopiert.");
  EXPECT_EQ(text(p2, "TXT7"), "Danach MUSS das Programm neu gestartet werden!");
  EXPECT_EQ(text(p2, "TXT8"), "Bitte geben Sie gegebenenfalls den Pfad ein:");
  EXPECT_EQ(text(p2, "TXT9"), "Beispiel:   /mnt/server/daten            (kein / am Schluß!!!)");
  // OK, Cancel and Help belong to the dialog itself, not to either tab page.
  for (const char* b : {"PSHOK", "PSHCANCEL", "PSHHILFE"}) EXPECT_NE(dlg.control(b), nullptr) << b;
  // Showing the dialog and processing events lays it out before the optional screenshots are
  // grabbed.
  dlg.show();
  QApplication::processEvents();
  screenshot(&dlg, "netz-peer");
  dlg.NETZTABCONTROL->setCurrentIndex(1);
  QApplication::processEvents();
  screenshot(&dlg, "netz-server");
}

TEST_F(NetzDialogTest, FolderButtonsFillTheirEditsAndACancelEmptiesThem) {
  NETZ dlg(nullptr);
  std::optional<std::string> pick = root + "wahl";
  // While this scope lives, each folder chooser returns the current value of pick, and an empty
  // optional stands for a cancelled chooser.
  gui::DialogAnswererScope folder(gui::DialogShown::Folder, [&](const gui::DialogShown&) { return pick; });
  dynamic_cast<QPushButton*>(dlg.NETZTABCONTROL_PAGE1->control("PSHPFAD"))->click();
  // Page 1 stores the chosen folder with a trailing separator, while page 2 stores it exactly as
  // chosen.
  EXPECT_EQ(dlg.PfadNetz(), root + "wahl/");
  dynamic_cast<QPushButton*>(dlg.NETZTABCONTROL_PAGE2->control("PSHPFADSERVER"))->click();
  EXPECT_EQ(dlg.PfadServer(), root + "wahl");
  // After the reset both choosers act as cancelled, and the handlers are called directly rather
  // than through a click.
  pick.reset();
  dlg.PSHPFAD();
  dlg.PSHPFADSERVER();
  EXPECT_EQ(dlg.PfadNetz(), "");
  EXPECT_EQ(dlg.PfadServer(), "");
}

TEST_F(NetzDialogTest, TestButtonSaysWhetherTheFolderTakesFiles) {
  NETZ dlg(nullptr);
  // The stored folder exists and takes files, so the single box is the Info confirmation.
  dlg.PSHTEST();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Datenpfad ist in Ordnung!");
  EXPECT_EQ(boxes[0].caption, "Info");
  // The folder is typed without a separator, yet the expected warning names it with one.
  dlg.PfadNetz(root + "fehlt");
  dlg.PSHTEST();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].caption, "WARNUNG!");
  // The box shows "\r\n" as a line break.
  std::string want = accessWarning("Das Programm kann auf den gewünschten Datenpfad\r\n\r\n", root + "fehlt/");
  // The dialog shows each CRLF as a line break, so the expected text gets the same conversion; i
  // is set inside the condition before it is used.
  for (std::size_t i; (i = want.find("\r\n")) != std::string::npos;) want.replace(i, 2, "\n");
  EXPECT_EQ(boxes[1].text, want);
}

TEST_F(NetzDialogTest, TestButtonWarnsOfAFolderWithoutLocksBetweenWorkstations) {
  // The lock probe is replaced only around PSHTEST and restored at once, so the other tests use
  // the real probe.
  setLockSupportProbe([](const std::string&) { return LockSupport{false, "fuse.smbnetfs"}; });
  NETZ dlg(nullptr);
  dlg.PSHTEST();
  setLockSupportProbe(nullptr);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "WARNUNG!");
  // The expected text is built from the page 1 folder passed through CHECKPATH and the file-system
  // type the stubbed probe reports.
  std::string want = noLocksText(CHECKPATH(dlg.PfadNetz()), "fuse.smbnetfs");
  for (std::size_t i; (i = want.find("\r\n")) != std::string::npos;) want.replace(i, 2, "\n");
  EXPECT_EQ(boxes[0].text, want);
}

TEST_F(NetzDialogTest, OkSwitchesAndCancelSaysNothingWasStored) {
  {
    NETZ dlg(nullptr);
    dlg.PSHCANCEL();
    EXPECT_TRUE(dlg.ended());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Es wurden keine Einstellungen gespeichert!");
    EXPECT_EQ(boxes[0].caption, "Hinweis");
  }
  boxes.clear();
  NETZ dlg(nullptr);
  // The server folder does not exist yet, but its parent root does.
  dlg.PfadServer(root + "server");
  dlg.PSHOK();
  EXPECT_TRUE(dlg.ended());
  EXPECT_TRUE(dlg.lastResult().switched);
  // The global data folder gets a trailing separator that the typed path lacked.
  EXPECT_EQ(globalDataFolder(), root + "server/");
  // Three boxes appear, and the last is the exclamation box saying the program now uses the new
  // folder.
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[2].caption, "ACHTUNG");
  EXPECT_EQ(boxes[2].icon, gui::MB_ICONEXCLAMATION);
}

}  // namespace
}  // namespace qx::datasafety
