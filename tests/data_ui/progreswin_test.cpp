/*
 * Tests the progress window and the Qt maintenance interface with every message box captured
 * instead of shown. Covered here: the window's defaults and the absence of any way to close it,
 * how PERCENT clamps to 0–100 and truncates, the "Fehler" boxes for wrongly typed values, the
 * icons of the info and alert boxes, and a start-up file check run twice against real folders. The
 * second check runs while another open table blocks the reorganisation.
 */
#include "data/ui/progreswin.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>

#include "data/ui/qtui.h"
#include "platform/gui/app.h"
#include "platform/gui/dialogseam_testing.h"
#include "platform/gui/messagebox.h"

namespace qx::data {
namespace {

class ProgresWinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gui::ensureQtApplication();
    // Each box is recorded in shown and answered with IDOK, so no test ever waits on the screen.
    gui::setDialogAnswerer([this](const gui::DialogShown& b) {
      shown.push_back(b);
      return gui::IDOK;
    });
  }
  void TearDown() override { gui::setDialogAnswerer(nullptr); }
  std::vector<gui::DialogShown> shown;
};

TEST_F(ProgresWinTest, CreatedWithoutArgumentsShowsTheDefaults) {
  CALLPROGRESWIN w;
  EXPECT_EQ(w.caption(), "Default Caption");
  EXPECT_EQ(w.message(), "Default Message");
  EXPECT_EQ(w.percent(), 0);
  EXPECT_FALSE(w.isModalDialog());
  EXPECT_EQ(w.resourceName(), "ProgresWin");
  // No button anywhere: the user cannot end it.
  for (const auto& c : w.layout()) EXPECT_NE(c.kind, gui::ControlKind::PushButton);
  EXPECT_FALSE(w.windowFlags() & Qt::WindowCloseButtonHint);
}

TEST_F(ProgresWinTest, PercentIsLimitedAndCut) {
  CALLPROGRESWIN w;
  // Values outside the range are clamped and fractions are cut, not rounded: 37.8 gives 37 and
  // 99.99 gives 99. PERCENT returns the value it stored.
  const std::vector<std::pair<double, int>> cases{{-5, 0}, {150, 100}, {0, 0}, {100, 100}, {37.8, 37}, {99.99, 99}};
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(w.PERCENT(Value(in)), out) << in;
    EXPECT_EQ(w.percent(), out) << in;
  }
  EXPECT_TRUE(shown.empty());
}

TEST_F(ProgresWinTest, WronglyTypedValuesWarn) {
  CALLPROGRESWIN w(nullptr, "Datenbank überprüfen", "x");
  // Sets 50 first, to show that the bad string then resets the value to 0 rather than keeping 50.
  w.PERCENT(Value(50));
  EXPECT_EQ(w.PERCENT(Value("viel")), 0);
  EXPECT_EQ(w.percent(), 0);
  EXPECT_EQ(w.MESSAGE(Value(7)), "No good");
  EXPECT_EQ(w.message(), "No good");
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].caption, "Fehler");
  EXPECT_EQ(shown[0].text, "Percent := STRING , or what.");
  EXPECT_EQ(shown[1].caption, "Fehler");
  EXPECT_EQ(shown[1].text, "Message := INT , or what.");
  EXPECT_EQ(w.MESSAGE(Value("Neuer Index anlegen für /x/Schueler.dbf.")), "Neuer Index anlegen für /x/Schueler.dbf.");
}

TEST_F(ProgresWinTest, UiBoxesCarryTheCallersCaptionAndText) {
  QtMaintenanceUi ui;
  ui.info("Information", "Es ist ein Problem beim Reorganisieren der folgenden Datei aufgetreten:\r\n/d/Schueler.dbf");
  ui.alert("ACHTUNG", "Die Struktur der Datenbank\r\n\r\nSCHUELER\r\n\r\nmuss angepasst werden!");
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].caption, "Information");
  EXPECT_EQ(shown[0].icon, static_cast<unsigned>(gui::MB_ICONINFORMATION));
  EXPECT_EQ(shown[1].caption, "ACHTUNG");
  EXPECT_EQ(shown[1].icon, static_cast<unsigned>(gui::MB_ICONEXCLAMATION));
  // The progress window comes back through the interface type; the cast checks it is the Qt
  // window, so its state can be read. The PERCENT(250) call below is clamped to 100.
  auto w = ui.progressWindow();
  w->setCaption("Datenbank überprüfen");
  w->Show();
  w->MESSAGE("Datenbankstruktur ändern für Schueler.");
  w->PERCENT(250);
  auto* win = dynamic_cast<CALLPROGRESWIN*>(w.get());
  ASSERT_NE(win, nullptr);
  EXPECT_EQ(win->caption(), "Datenbank überprüfen");
  EXPECT_EQ(win->percent(), 100);
  w->EndDialog();
  EXPECT_TRUE(win->ended());
}

}  // namespace
}  // namespace qx::data

#include <QApplication>
#include <QWidget>
#include <filesystem>

#include "data/filecheck.h"
#include "data/protocol.h"
#include "platform/xbase/table.h"

namespace qx::data {
namespace {

TEST_F(ProgresWinTest, StartUpCheckWithTheBoxesOnScreen) {
  namespace fs = std::filesystem;
  std::string tmpl = (fs::temp_directory_path() / "qxdataui-XXXXXX").string();
  ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
  fs::create_directories(tmpl + "/Daten");
  fs::create_directories(tmpl + "/Einstellungen");
  const MaintenanceFolders folders{tmpl + "/Daten/", tmpl + "/Einstellungen/"};
  QtMaintenanceUi ui;
  // On empty folders the check succeeds and reorganises without any box. The open below relies on
  // this first run leaving Schueler.dbf in the data folder.
  FileCheckResult r = fileCheck(folders, ui, localNow());
  EXPECT_EQ(r.checkCode, kCheckOk);
  EXPECT_TRUE(r.reorganised);
  EXPECT_TRUE(shown.empty());
  xbase::Table other;
  // A pupils table held by someone else: the reorganisation names it in a box.
  ASSERT_TRUE(other.open(folders.data + "Schueler.dbf").ok());
  // With the table held open by other, the reorganisation fails and reports it in a single info
  // box.
  r = fileCheck(folders, ui, localNow());
  EXPECT_FALSE(r.reorganised);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].caption, "Information");
  // The box shows the line break as one.
  EXPECT_EQ(shown[0].text, "Es ist ein Problem beim Reorganisieren der folgenden Datei aufgetreten:\n" + folders.data +
                               "Schueler.dbf");
  EXPECT_TRUE(other.close().ok());
  // Every box the check opened is closed again.
  for (QWidget* w : QApplication::topLevelWidgets()) EXPECT_FALSE(w->isVisible()) << w->windowTitle().toStdString();
  fs::remove_all(tmpl);
}

}  // namespace
}  // namespace qx::data
