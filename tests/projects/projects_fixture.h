// A school in a temporary data folder for the projects window: the
// projects and pupils tables made from their table classes, the boxes and
// dialogs answered through the hooks, a shell window as owner.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "data/schema.h"
#include "data/tools.h"
#include "data/ui/mendata.h"
#include "foundation/globals.h"
#include "platform/gui/app.h"
#include "platform/gui/dialog.h"
#include "platform/gui/dialogseam_testing.h"
#include "platform/gui/messagebox.h"
#include "platform/gui/shell.h"
#include "platform/xbase/table.h"
#include "projectdays/projects/dtaprojekte.h"
#include "projectdays/projects/projektanalyse.h"
#include "tests/common/school_fixture.h"

namespace qx::projectdays::test {

namespace fs = std::filesystem;
namespace xb = qx::xbase;

// One row of the projects table as the tests write it. Fields left at their defaults give number
// 0, an empty text and a live record, so short initialisers such as {1, "a", 4} are enough.
struct Project {
  long nr = 0;
  std::string titel;
  long maximum = 0;
  bool deleted = false;
  std::string leiter = {};
  double kosten = 0;
  long teilnehmer = 0;
};

// A pupil row. Class and first wish are fixed by makePupils; only the surname and the deleted flag
// vary.
struct Pupil {
  std::string zuname;
  bool deleted = false;
};


class QtEnvironment : public ::testing::Environment {
 public:
  // Makes sure a Qt application exists whenever this environment is set up.
  void SetUp() override { gui::ensureQtApplication(); }
};

// A text as a box shows it: "\r\n" line ends become "\n".
inline std::string lf(std::string text) {
  // Each "\r\n" loses its "\r". The search resumes at the same index, which now holds the "\n", so
  // "a\r\n\r\nb" becomes "a\n\nb".
  for (std::size_t i = 0; (i = text.find("\r\n", i)) != std::string::npos;) text.erase(i, 1);
  return text;
}

// What the dialog answerer recorded about one message box.
struct Box {
  std::string caption, text;
  unsigned icon = 0;
  int defaultButton = 0;
};

class ProjectsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gui::ensureQtApplication();
    // mkdtemp replaces the XXXXXX in place, so the template has to be a writable buffer. The path
    // it returns becomes the root that TearDown removes.
    std::string templ = (fs::temp_directory_path() / "qxprojectsXXXXXX").string();
    root = ::mkdtemp(templ.data());
    folder = root + "/";
    // The data and ini paths point into the temporary folder, so the window reads and writes
    // nowhere else.
    SETGLOBAL("CDATPFAD", Value(folder));
    SETGLOBAL("CINIPFAD", Value(folder));
    SETGLOBAL("QXINIDATEI", Value(std::string("QXProjekt.ini")));
    // Every box shown is appended to boxes and answered with the value answer has at that moment.
    // A test therefore sets answer before the call that shows the box.
    gui::setDialogAnswerer([this](const gui::DialogShown& s) {
      boxes.push_back({s.caption, s.text, s.icon, s.defaultButton});
      return answer;
    });
  }
  void TearDown() override {
    // The answerer captures this fixture, so it is removed before anything else is torn down.
    gui::setDialogAnswerer(nullptr);
    if (shell) shell->closeChildren();
    // Closing the children posts their deletions; these two calls carry them out before the shell
    // itself is destroyed.
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    shell.reset();
    std::error_code ec;
    // The error_code form means a removal failure does not throw during teardown.
    fs::remove_all(root, ec);
  }

  void makeProjects(const std::vector<Project>& rows) {
    // The six counters get non-zero values so that a reset or an analysis has something to change.
    // RAUM is "R" followed by the number, for example "R3".
    fixture::writeTable(folder + "Projekte.dbf", data::kDBPROJEKTE, rows, [](const Project& p) -> fixture::Record {
      return {{"NR", double(p.nr)},
              {"TITEL", p.titel},
              {"LEITER", p.leiter},
              {"MAXIMUM", double(p.maximum)},
              {"KOSTEN", p.kosten},
              {"TEILNEHMER", double(p.teilnehmer)},
              {"ERSTWAHL", 4.0},
              {"ZWEITWAHL", 3.0},
              {"DRITTWAHL", 2.0},
              {"PLUS", 1.0},
              {"MINUS", 5.0},
              {"BESCHREIB", std::string("Alte Beschreibung")},
              {"ZIELGRUPPE", std::string("5-7")},
              {"RAUM", std::string("R") + std::to_string(p.nr)}};
    });
  }
  void makePupils(const std::vector<Pupil>& rows) {
    fixture::writeTable(folder + "Schueler.dbf", data::kDBSCHUELER, rows, [](const Pupil& p) -> fixture::Record {
      return {{"KLASSE", std::string("5a")}, {"ZUNAME_S", p.zuname}, {"WUNSCH1", 1.0}};
    });
  }
  void makePupilCount(int n, int deleted = 0) {
    std::vector<Pupil> rows;
    // The first `deleted` rows are marked deleted, so makePupilCount(10, 1) writes 11 rows, of
    // which 10 count.
    for (int i = 0; i < n + deleted; ++i) rows.push_back({"Name" + std::to_string(i), i < deleted});
    makePupils(rows);
  }

  // The window through the main window's command.
  DTAPROJEKTE* open() {
    // The shell is created, sized and given the PROJEKTE command only on the first call; later
    // calls open further windows in the same shell.
    if (!shell) {
      shell = std::make_unique<gui::ShellWindow>();
      shell->resize(1100, 760);
      shell->show();
      addProjekteCommand(*shell);
    }
    EXPECT_EQ(gui::routeCommand(*shell, "PROJEKTE"), gui::Route::Method);
    QApplication::processEvents();
    const auto children = shell->children();
    // The newest child is taken as the window just opened. A child of another type gives null.
    return children.empty() ? nullptr : dynamic_cast<DTAPROJEKTE*>(children.back());
  }

  // Every record of the projects file as stored, deleted ones included.
  std::vector<std::string> rawRecords() {
    // Reads through the table layer, so each record comes back as its stored bytes including the
    // deleted flag. This allows byte-exact before-and-after comparisons.
    xb::Table t;
    EXPECT_TRUE(t.open(folder + "Projekte.dbf").ok());
    std::vector<std::string> out;
    for (std::uint32_t r = 1; r <= t.recCount(); ++r) {
      std::string buf;
      EXPECT_TRUE(t.readRecord(r, &buf).ok());
      out.push_back(buf);
    }
    return out;
  }
  // A field of a record, read by a handle of its own.
  xb::Value fileValue(std::uint32_t recno, const char* field) {
    // A server of its own on the file, so the value read is what is stored and not what the
    // window's server holds.
    xb::DBSERVER s(folder + "Projekte.dbf", true, true);
    EXPECT_TRUE(s.GOTO(recno));
    return s.FIELDGET(field);
  }
  std::uint32_t fileRecCount() {
    xb::DBSERVER s(folder + "Projekte.dbf", true, true);
    return s.RECCOUNT();
  }

  std::string root, folder;
  std::unique_ptr<gui::ShellWindow> shell;
  std::vector<Box> boxes;
  // The answer for every box. Tests switch it to IDNO or IDYES before a question is asked.
  int answer = gui::IDOK;
};

}  // namespace qx::projectdays::test
