// The about dialog, the support-contact dialog and the system-information
// dialog with its text, folder list, resizing and stored placement.
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/dlgsysinfo.h"
#include "app/hotline.h"
#include "app/wdlgabout.h"
#include "app/winshell.h"
#include "foundation/globals.h"
#include "foundation/ui/help.h"
#include "platform/gui/dialog.h"
#include "platform/gui/messagebox.h"

namespace fs = std::filesystem;

namespace {

struct FakeApp : qx::gui::CommandTarget {};

// Each test gets a temporary ini folder and a fixed program name, version and date. The desktop
// opener is replaced by one that only records the paths, and TearDown puts the saved opener back.
class InfoDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qxinfo.XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    top = tmpl;
    fs::create_directories(top / "ini");
    qx::AXITGLOBAL();
    qx::SETGLOBAL("QXPRGNAME", std::string("QX-Projekt"));
    qx::SETGLOBAL("QXVERSION", std::string("4.2.001"));
    qx::SETGLOBAL("ERSTELLUNGSDATUM", std::string("14.12.2026"));
    qx::SETGLOBAL("CINIPFAD", top.string() + "/ini/");
    qx::SETGLOBAL("CPRGPFAD", top.string() + "/prg/");
    qx::SETGLOBAL("CREPPFAD", top.string() + "/rep/");
    qx::SETGLOBAL("QXINIDATEI", std::string("QXProjekt.ini"));
    // Kept because one test switches back to the real opener partway through.
    saved = qx::app::desktopOpener();
    qx::app::desktopOpener() = [this](const std::string& p) { opened.push_back(p); };
  }
  void TearDown() override {
    qx::app::desktopOpener() = saved;
    qx::AXITGLOBAL();
    std::error_code ec;
    fs::remove_all(top, ec);
  }
  fs::path top;
  std::vector<std::string> opened;
  qx::app::DesktopOpener saved;
};

}  // namespace

// Control 104 joins the school name and place with a newline. An unset global gives an empty part,
// so with nothing stored the text is just "\n". The dialog is opened from the main menu, checked
// inside the hook and closed with OK, which gives the result 1.
TEST_F(InfoDialogTest, AboutShowsTheProgramAndTheSchool) {
  struct Case {
    const char* name;
    const char* cns;
    const char* cso;
    std::string organisation;
  };
  const Case cases[] = {
      {"both", "Realschule am See", "Seestadt", "Realschule am See\nSeestadt"},
      {"no school name", nullptr, "Seestadt", "\nSeestadt"},
      {"nothing stored", nullptr, nullptr, "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty Value stands for a global that was never set.
    qx::SETGLOBAL("CNS", c.cns ? qx::Value(std::string(c.cns)) : qx::Value());
    qx::SETGLOBAL("CSO", c.cso ? qx::Value(std::string(c.cso)) : qx::Value());
    FakeApp app;
    qx::app::WINSHELL shell(&app);
    int shown = 0, result = -1;
    {
      // The hook only sees dialogs shown while this scope exists. The closing brace ends the scope
      // before the counts are checked.
      qx::gui::DialogAnswererScope hook([&](qx::gui::Dialog& d) {
        auto* about = dynamic_cast<qx::app::WDLGABOUT*>(&d);
        ASSERT_NE(about, nullptr);
        ++shown;
        EXPECT_EQ(about->ownerWindow(), &shell);
        EXPECT_EQ(about->controlText(100), "QX-Projekt");
        EXPECT_EQ(about->controlText(101), "Version 4.2.001");
        EXPECT_EQ(about->controlText(107), "14.12.2026");
        EXPECT_EQ(about->controlText(102), qx::app::kCopyright);
        EXPECT_EQ(about->controlText(104), c.organisation);
        EXPECT_TRUE(about->control(100)->font().bold());
        QTest::mouseClick(about->controlAs<QPushButton>("PBOK"), Qt::LeftButton);
        result = about->dialogResult();
      });
      shell.mainMenu()->action("HELPABOUTDIALOG")->trigger();
    }
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(result, 1);
  }
}

// Group boxes carry their text in "title" and other controls in "text", so each control is matched
// by the start of whichever property it has.
TEST_F(InfoDialogTest, HotlineTexts) {
  qx::app::HOTLINE dlg(nullptr);
  EXPECT_EQ(dlg.caption(), "Hotline-Info");
  EXPECT_EQ(dlg.resourceName(), "wDlgHotline");
  struct Case {
    int id;
    std::string prefix;
  };
  const Case cases[] = {{102, "Hilfestellung zum Programm bei:"}, {106, "Per Brief oder per FAX: "},
                        {107, "Hotline-Tel.Nr.: "},             {108, "MEROVIAL im Internet"},
                        {101, "und"},                           {110, "OK"}};
  for (const Case& c : cases) {
    QWidget* w = dlg.control(c.id);
    ASSERT_NE(w, nullptr) << c.id;
    QString text = w->property("title").isValid() ? w->property("title").toString() : w->property("text").toString();
    EXPECT_TRUE(text.toStdString().rfind(c.prefix, 0) == 0) << c.id << " " << text.toStdString();
  }
  EXPECT_TRUE(dlg.control(100)->font().bold());
  EXPECT_TRUE(dlg.control(109)->font().bold());
}

// Lines come in a fixed order, each with a tab after the label and "\r\n" at the end. An empty
// data folder shows "---". The browser line appears only for a version other than "0" or empty.
TEST_F(InfoDialogTest, SystemTextLines) {
  qx::app::SysInfoFacts f;
  f.computer = "pc1";
  f.exeName = "qxprojekt";
  f.exeFile = "qxprojekt";
  f.exeFolder = "/opt/qx/";
  f.settingsFolder = "/var/qx/001/";
  f.reportFolder = "/var/qx/001/Daten/Report/";
  f.user = "lehrer";
  f.colourDepth = 24;
  f.fontSize = 96;
  f.width = 1280;
  f.height = 1024;
  struct Case {
    const char* name;
    std::string data, ie;
    std::string dataLine, ieLine;
  };
  const Case cases[] = {
      {"no data folder, no browser", "", "0", "Daten-Pfad: \t---\r\n", ""},
      {"data folder, browser 7", "/d/", "7", "Daten-Pfad: \t/d/\r\n", "Internet Explorer:\tVersion 7\r\n"},
      {"empty browser value", "/d/", "", "Daten-Pfad: \t/d/\r\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    f.dataFolder = c.data;
    f.ieVersion = c.ie;
    std::string expected = "Computername: \tpc1\r\nProgramm-Datei: \tqxprojekt\r\nProgramm-Pfad: \t/opt/qx/\r\n"
                           "Stamm-Pfad: \t/var/qx/001/\r\n" +
                           c.dataLine +
                           "Report-Pfad: \t/var/qx/001/Daten/Report/\r\nFarbqualität: \t24 Bit\r\n"
                           "Systemschriftgröße: \t96 DPI  (96=normal bzw. klein)\r\n"
                           "Monitorauflösung: \t1280 x 1024 Pixel\r\nBenutzername: \tlehrer\r\n"
                           "Datenbank-Treiber: \tStandard (DBFCDX)\r\n" +
                           c.ieLine;
    EXPECT_EQ(qx::app::sysInfoText(f), expected);
  }
}

// Quotes, folders and the ".exe" ending are removed from the name, while a dot in a folder name
// such as "qx.d" does not cut it short. Parameters are whatever follows the program, trimmed.
TEST_F(InfoDialogTest, ProgramNameAndParametersFromTheCommandLine) {
  struct Case {
    std::string line, name, params;
  };
  const Case cases[] = {
      {"\"C:\\Programme\\QX\\QXProjekt.exe\" /S:002", "QXProjekt", "/S:002"},
      {"\"/opt/qx/bin/qxprojekt\"", "qxprojekt", ""},
      {"\"/opt/qx.d/qxprojekt\"   /S:001  ", "qxprojekt", "/S:001"},
      {"qxprojekt.exe", "qxprojekt", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(qx::app::SYSINFO_GETEXENAME(c.line), c.name) << c.line;
    EXPECT_EQ(qx::app::SYSINFO_GETEXEPARAMS(c.line), c.params) << c.line;
  }
}

// Four folders are listed and none is chosen when the dialog opens.
TEST_F(InfoDialogTest, SystemInfoDialogListExplorerResizeAndPlacement) {
  qx::SETGLOBAL("CDATPFAD", std::string());
  FakeApp app;
  qx::app::WINSHELL shell(&app);
  int shown = 0;
  std::vector<qx::gui::DialogShown> boxes;
  qx::gui::DialogAnswererScope messages(qx::gui::DialogShown::MessageBox, [&](const qx::gui::DialogShown& b) {
    boxes.push_back(b);
    return qx::gui::IDOK;
  });
  {
    qx::gui::DialogAnswererScope hook([&](qx::gui::Dialog& d) {
      auto* dlg = dynamic_cast<qx::app::DLGSYSINFO*>(&d);
      ASSERT_NE(dlg, nullptr);
      ++shown;
      EXPECT_EQ(dlg->caption(), "Systeminfo");
      EXPECT_NE(dlg->text().find("Daten-Pfad: \t---"), std::string::npos);
      ASSERT_NE(dlg->CMBPFADE, nullptr);
      EXPECT_EQ(dlg->CMBPFADE->count(), 4);
      EXPECT_EQ(dlg->CMBPFADE->currentIndex(), -1);
      EXPECT_TRUE(dlg->MLINFO->isReadOnly());
      // Every value starts at the one tab stop: no label reaches it.
      const QFontMetrics fm(dlg->MLINFO->font());
      int labels = 0;
      for (const QString& line : dlg->MLINFO->toPlainText().split('\n')) {
        if (!line.contains('\t')) continue;
        ++labels;
        EXPECT_LT(fm.horizontalAdvance(line.section('\t', 0, 0)), dlg->MLINFO->tabStopDistance())
            << line.toStdString();
      }
      // Makes sure the label check above actually ran over the text, not over an empty or tab-free
      // one.
      EXPECT_GE(labels, 11);
      // Nothing chosen: nothing opens.
      dlg->PSHEXPLORER();
      EXPECT_TRUE(opened.empty());
      // The folder is read when the button is pressed.
      qx::SETGLOBAL("CDATPFAD", top.string() + "/daten/");
      dlg->CMBPFADE->setCurrentIndex(2);
      QTest::mouseClick(dlg->PSHEXPLORER_, Qt::LeftButton);
      fs::create_directories(top / "rep");
      dlg->CMBPFADE->setCurrentIndex(3);
      dlg->PSHEXPLORER();
      EXPECT_EQ(opened, std::vector<std::string>{top.string() + "/rep/"});  // the missing data folder opened nothing
      // ... and said so.
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].caption, "Hinweis");
      EXPECT_NE(boxes[0].text.find(top.string() + "/daten/"), std::string::npos) << boxes[0].text;
      EXPECT_NE(boxes[0].text.find("nicht vorhanden"), std::string::npos);
      // Without a program for folders (no xdg-open, as here) the desktop's opener says so too.
      qx::app::desktopOpener() = saved;
      const QByteArray path = qgetenv("PATH");
      qputenv("PATH", "");
      dlg->PSHEXPLORER();
      qputenv("PATH", path);
      ASSERT_EQ(boxes.size(), 2u);
      std::string want = qx::ui::nothingOpenedText(top.string() + "/rep/");
      // The box text is compared without carriage returns, so they are removed from the expected
      // text.
      want.erase(std::remove(want.begin(), want.end(), '\r'), want.end());
      EXPECT_EQ(boxes[1].text, want);
      // Resizing: the text grows, OK keeps to the bottom right, the list stays.
      QRect info = dlg->MLINFO->geometry(), ok = dlg->PSHOK_->geometry(), list = dlg->CMBPFADE->geometry();
      // Growing by 100 by 50 widens the text by the same amount and moves OK by the same offset.
      // The folder list keeps its place and size.
      dlg->resize(dlg->width() + 100, dlg->height() + 50);
      QApplication::processEvents();
      EXPECT_EQ(dlg->MLINFO->geometry().size(), info.size() + QSize(100, 50));
      EXPECT_EQ(dlg->PSHOK_->geometry().topLeft(), ok.topLeft() + QPoint(100, 50));
      EXPECT_EQ(dlg->CMBPFADE->geometry(), list);
      QTest::mouseClick(dlg->PSHOK_, Qt::LeftButton);
    });
    shell.mainMenu()->action("SYSTEMINFO")->trigger();
  }
  EXPECT_EQ(shown, 1);
  // After OK the dialog has written a [SystemInfo] section to the settings file in the ini folder.
  std::ifstream in(top / "ini" / "QXProjekt.ini", std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  EXPECT_NE(ss.str().find("[SystemInfo]"), std::string::npos);
}
