// The pupils and projects windows open wholly inside the main window's
// visible area: after a fresh install (nothing stored) and with a position
// stored while the main window was larger, at several main-window sizes.
// The pupils grid cuts no name while there is room.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>

#include <fstream>

#include "foundation/globals.h"
#include "foundation/inifile.h"
#include "foundation/ui/placement.h"
#include "platform/gui/app.h"
#include "platform/gui/dialog.h"
#include "platform/gui/dialogseam_testing.h"
#include "platform/gui/fonts.h"
#include "platform/gui/messagebox.h"
#include "platform/gui/shell.h"
#include "projectdays/dlgstart.h"
#include "projectdays/dtaschueler.h"
#include "projectdays/projects/dtaprojekte.h"
#include "tests/common/grid_columns.h"
#include "tests/projectdays/school.h"

namespace qx::projectdays::test {
namespace {

std::vector<PupilRow> pupils() {
  return {{"5a", "Adler", "Eva", 1, 1, 2, 3, 0}, {"5b", "Berg", "Tim", 0, 2, 3, 1, 0}};
}
std::vector<ProjectRow> projects() {
  std::vector<ProjectRow> p;
  for (int i = 1; i <= 3; ++i) p.push_back({i, 10, false, 0, 0, 0, 0, 0, 0});
  return p;
}

class ChildWindows : public SchoolTest {
 protected:
  void SetUp() override {
    gui::ensureQtApplication();
    SchoolTest::SetUp();
    SETGLOBAL("CDATPFAD", Value(folder));
    SETGLOBAL("CINIPFAD", Value(folder));
    SETGLOBAL("QXINIDATEI", Value(std::string("QXProjekt.ini")));
    makePupils(folder, pupils());
    makeProjects(folder, projects());
    gui::setDialogAnswerer([](const gui::DialogShown&) { return gui::IDOK; });
  }
  void TearDown() override {
    gui::setDialogAnswerer(nullptr);
    closeShell();
    SchoolTest::TearDown();
  }
  // A main window as the program shows it: its own size when `size` is
  // empty, else that size.
  void openShell(QSize size) {
    closeShell();
    shell = std::make_unique<gui::ShellWindow>();
    addSchuelerCommand(*shell);
    addProjekteCommand(*shell);
    if (!size.isEmpty()) shell->resize(size);
    shell->show();
    QApplication::processEvents();
  }
  void closeShell() {
    if (!shell) return;
    shell->closeChildren();
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    shell.reset();
  }
  template <class W>
  W* newest() {
    const auto children = shell->children();
    return children.empty() ? nullptr : dynamic_cast<W*>(children.back());
  }
  // The frame lies inside the viewport, and so does every button of the
  // form: nothing of the window is out of sight or cut by its frame, and no
  // button covers another.
  void expectWhollyInView(gui::DataWindow& w, const std::vector<const char*>& buttons) {
    QWidget* viewport = shell->mdiArea()->viewport();
    const QRect area = viewport->rect();
    const QRect frame = w.frame()->geometry();
    EXPECT_TRUE(area.contains(frame)) << "frame " << frame.x() << "," << frame.y() << " " << frame.width() << "x"
                                      << frame.height() << " in " << area.width() << "x" << area.height();
    for (const char* name : buttons) {
      auto* b = dynamic_cast<QPushButton*>(w.control(name));
      ASSERT_NE(b, nullptr) << name;
      const QRect seen(b->mapTo(viewport, QPoint(0, 0)), b->size());
      EXPECT_TRUE(area.contains(seen)) << name << " at " << seen.x() << "," << seen.y();
      EXPECT_TRUE(w.rect().contains(b->geometry())) << name;
      for (const char* other : buttons) {
        if (other != name) {
          EXPECT_FALSE(b->geometry().intersects(w.control(other)->geometry())) << name << " " << other;
        }
      }
    }
  }

  std::unique_ptr<gui::ShellWindow> shell;
};

const std::vector<const char*> kProjectButtons = {"PSHHILFE",   "PSHBACK", "PSHKILL", "PSHANALYSE",
                                                 "PSHDRUCKEN", "PSHNEU",  "PSHEDIT", "PSHCLOSE"};
const std::vector<const char*> kPupilButtons = {"PSHHILFE",   "PSHKILL",       "PSHSTATISTIK",
                                               "PSHDRUCKEN", "PSHBEARBEITEN", "PSHCLOSE"};
// The main window at its own first size, at sizes where the forms fit side
// by side or only one above the other, and smaller than one form.
const QSize kShellSizes[] = {QSize(), QSize(1400, 900), QSize(1000, 700), QSize(760, 560), QSize(520, 380)};

TEST_F(ChildWindows, FreshInstallPupilsThenGuideStepTwoShowsTheProjectsWindowWhole) {
  for (const QSize size : kShellSizes) {
    SCOPED_TRACE(size.isEmpty() ? std::string("own size") : std::to_string(size.width()) + "x" +
                                                                std::to_string(size.height()));
    std::filesystem::remove(folder + "QXProjekt.ini");
    openShell(size);
    ASSERT_EQ(gui::routeCommand(*shell, "SCHUELER"), gui::Route::Method);
    auto* pupilsWindow = newest<DTASCHUELER>();
    ASSERT_NE(pupilsWindow, nullptr);
    QApplication::processEvents();
    expectWhollyInView(*pupilsWindow, kPupilButtons);
    // "Bearbeiten", step 2 of the guide.
    {
      gui::DialogAnswererScope hook([](gui::Dialog& d) {
        if (dynamic_cast<DLGSTART*>(&d)) d.runCommand("PSHPROJEKTE");
      });
      pupilsWindow->PSHBEARBEITEN();
    }
    QApplication::processEvents();
    auto* projectsWindow = newest<DTAPROJEKTE>();
    ASSERT_NE(projectsWindow, nullptr);
    expectWhollyInView(*projectsWindow, kProjectButtons);
  }
}

TEST_F(ChildWindows, PositionStoredInALargerMainWindowIsBroughtWhollyIntoView) {
  // Saved in a main window of 1900 x 1150: normal, maximised, and both far
  // to the right and below.
  const char* stored[] = {"0,1,-1,-1,-1,-1,700,420,1500,900", "0,3,-1,-1,-1,-1,700,420,1500,900",
                          "0,1,-1,-1,-1,-1,1200,700,1900,1150"};
  for (const QSize size : kShellSizes) {
    for (const char* position : stored) {
      SCOPED_TRACE(std::string(position) + " in " + std::to_string(size.width()) + "x" +
                   std::to_string(size.height()));
      {
        std::ofstream ini(folder + "QXProjekt.ini", std::ios::binary | std::ios::trunc);
        ini << "[Projekte]\r\nPosition=" << position << "\r\n[Schueler]\r\nPosition=" << position << "\r\n";
      }
      openShell(size);
      ASSERT_EQ(gui::routeCommand(*shell, "PROJEKTE"), gui::Route::Method);
      auto* projectsWindow = newest<DTAPROJEKTE>();
      ASSERT_NE(projectsWindow, nullptr);
      QApplication::processEvents();
      expectWhollyInView(*projectsWindow, kProjectButtons);
      EXPECT_EQ(projectsWindow->frame()->isMaximized(), position[2] == '3');
      ASSERT_EQ(gui::routeCommand(*shell, "SCHUELER"), gui::Route::Method);
      auto* pupilsWindow = newest<DTASCHUELER>();
      ASSERT_NE(pupilsWindow, nullptr);
      QApplication::processEvents();
      expectWhollyInView(*pupilsWindow, kPupilButtons);
    }
  }
}

// At the size it opens with and in a wider window, every column is at least
// as wide as its caption and its widest value, or, when that cannot be,
// every column is still in view and no width is left over.
TEST_F(ChildWindows, PupilsGridCutsNoNameWhileThereIsRoom) {
  openShell(QSize(1100, 760));
  const QFont captions = gui::makeFont("Arial", 8, gui::FontBold);
  const struct {
    std::vector<PupilRow> pupils;
    bool wholeAtFirst;  // all values fit the window's first size
  } cases[] = {
      {{{"5a", "Straßenmeister-Mülle", "Anna", 1, 1, 2, 3, 0}, {"5b", "Berg", "Tim", 0, 2, 3, 1, 0}}, true},
      {{{"10c", "Straßenmeister-Mülle", "Maximilian-Alexande", 0, 1, 2, 3, 0},
        {"Klasse 10c Nord", "WWWWWWWWWWWWWWWWWWWW", "Wilhelmine-Walburga", 1, 2, 3, 1, 0}},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pupils[1].zuname);
    makePupils(folder, c.pupils);
    ASSERT_EQ(gui::routeCommand(*shell, "SCHUELER"), gui::Route::Method);
    auto* w = dynamic_cast<DTASCHUELER*>(shell->children().back());
    ASSERT_NE(w, nullptr);
    QApplication::processEvents();
    grid::BBROWSER& g = *w->SCHUELERBROWSER;
    ASSERT_EQ(g.rowCount(), 2);
    ASSERT_NO_FATAL_FAILURE(qx::test::expectEveryColumnInView(g, 7));
    if (c.wholeAtFirst)
      qx::test::expectNothingCut(g, captions);
    else
      qx::test::expectNoWidthLeft(g);
    // A window wider by a half: every name whole, every column in view.
    w->frame()->resize(w->frame()->width() * 3 / 2, w->frame()->height());
    QApplication::processEvents();
    qx::test::expectNothingCut(g, captions);
    qx::test::expectEveryColumnInView(g, 7);
    w->closeWindow();
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

}  // namespace
}  // namespace qx::projectdays::test
