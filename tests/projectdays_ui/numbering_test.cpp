// A project deleted in the middle and an empty one added again with its
// number, as the delete question advises: the numbers and the positions
// the pupils' values mean agree again, also after a restart's pack, and
// the assignment, the counters and the numbering check follow them.
#include <gtest/gtest.h>

#include <QApplication>

#include "data/filecheck.h"
#include "data/reorganisation.h"
#include "data/services.h"
#include "foundation/globals.h"
#include "foundation/strings.h"
#include "foundation/ui/editcontrols.h"
#include "platform/gui/app.h"
#include "platform/gui/dialogseam_testing.h"
#include "platform/gui/messagebox.h"
#include "platform/gui/shell.h"
#include "projectdays/core/projectorder.h"
#include "projectdays/projects/dlgeditprojekt.h"
#include "projectdays/projects/dtaprojekte.h"
#include "projectdays/projects/projektanalyse.h"
#include "tests/projectdays/school.h"

namespace qx::projectdays::test {
namespace {

// Reads Projekte.dbf by physical record number from 1 to recCount, not through an index, skips
// records whose deletion flag is set and trims each TITEL, so the list shows the order the records
// stand in on disk. Each open, read and field step is a non-fatal expectation, so the loop goes on
// after a failure.
std::vector<std::string> titlesInStoredOrder(const std::string& folder) {
  xb::Table t;
  EXPECT_TRUE(t.open(folder + "Projekte.dbf").ok());
  std::vector<std::string> out;
  for (std::uint32_t r = 1; r <= t.recCount(); ++r) {
    std::string buf;
    EXPECT_TRUE(t.readRecord(r, &buf).ok());
    if (xb::Table::deletedIn(buf)) continue;
    xb::Value v;
    EXPECT_TRUE(t.getField(buf, t.fieldIndex("TITEL"), &v).ok());
    out.push_back(ALLTRIM(std::get<std::string>(v)));
  }
  return out;
}

class Numbering : public SchoolTest {
 protected:
  void SetUp() override {
    SchoolTest::SetUp();
    gui::ensureQtApplication();
    SETGLOBAL("CDATPFAD", Value(folder));
    SETGLOBAL("CINIPFAD", Value(folder));
    SETGLOBAL("QXINIDATEI", Value(std::string("QXProjekt.ini")));
    shell = std::make_unique<gui::ShellWindow>();
    // Every box is recorded in boxes and answered Yes, which confirms the delete question; a test
    // clears boxes first when it checks that an action showed none.
    gui::setDialogAnswerer([this](const gui::DialogShown& s) {
      boxes.push_back(s.text);
      return gui::IDYES;
    });
  }
  void TearDown() override {
    gui::setDialogAnswerer(nullptr);
    // Children are closed and their deferred deletions flushed while the shell still exists, and
    // only then is the shell reset, so no window is destroyed after the shell it hangs under.
    if (shell) shell->closeChildren();
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    shell.reset();
    SchoolTest::TearDown();
  }
  std::unique_ptr<gui::ShellWindow> shell;
  std::vector<std::string> boxes;
};

TEST_F(Numbering, DeleteInTheMiddleAndReAddKeepEveryNumberOnItsProject) {
  std::vector<ProjectRow> projects;
  // Projects numbered 1 to 5 with ten places each, stored in that order and titled "Projekt 1" to
  // "Projekt 5".
  for (int k = 1; k <= 5; ++k) projects.push_back({k, 10, false, 0, 0, 0, 0, 0, 0, "Projekt " + std::to_string(k)});
  makeProjects(folder, projects);
  // One pupil per project, each wishing it first.
  std::vector<PupilRow> pupils;
  // Pupil k has project k as first wish and no project yet, which the assignment check at the end
  // compares with the project it gets.
  for (int k = 1; k <= 5; ++k) pupils.push_back({"5a", "Kind" + std::to_string(k), "V", 0, k, 0, 0, 0});
  makePupils(folder, pupils);

  auto* w = new DTAPROJEKTE(shell.get());
  w->showWindow();
  // Record 3 is Projekt 3, the middle one; the answerer says Yes to the delete question, so
  // PSHKILL removes it.
  ASSERT_TRUE(w->Server()->GOTO(3));
  w->PSHKILL();  // answered Yes
  {
    // The new project's edit dialog gets the number 3 the deleted project had, a title and 10
    // places, and is confirmed; the scope ends before the checks, so later dialogs are not
    // answered this way.
    gui::DialogAnswererScope hook([](gui::Dialog& d) {
      if (auto* e = dynamic_cast<DLGEDITPROJEKT*>(&d)) {
        e->edit("NR")->TextValue(" 3");
        e->edit("TITEL")->TextValue("Ersatz");
        e->edit("MAX")->TextValue("10");
        e->runCommand("PSHOK");
      }
    });
    w->PSHNEU();
  }
  // The new project stands at its number's place and stays current.
  EXPECT_EQ(titlesInStoredOrder(folder),
            (std::vector<std::string>{"Projekt 1", "Projekt 2", "Ersatz", "Projekt 4", "Projekt 5"}));
  // After PSHNEU the window's server stands on the new record.
  EXPECT_EQ(ALLTRIM(std::get<std::string>(w->Server()->FIELDGET("TITEL"))), "Ersatz");
  EXPECT_EQ(w->PROJEKTBROWSER->rowCount(), 5);
  boxes.clear();
  // With the numbers 1 to 5 complete again the numbering check passes without a box, and closing
  // the window asks nothing either.
  EXPECT_TRUE(w->CHECKPROJEKTE());
  EXPECT_TRUE(boxes.empty());
  w->PSHCLOSE();
  EXPECT_TRUE(boxes.empty());
  QApplication::processEvents();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

  // The next start packs the tables.
  data::SilentUi silent;
  // The pack removes the deleted record for good; the stored order must still be 1, 2, Ersatz, 4,
  // 5, so position and number agree for each project.
  ASSERT_TRUE(data::reorganisation({folder, folder}, silent, std::tm{}));
  EXPECT_EQ(titlesInStoredOrder(folder),
            (std::vector<std::string>{"Projekt 1", "Projekt 2", "Ersatz", "Projekt 4", "Projekt 5"}));
  bool inSequence = false;
  // The call's status must be ok; its answer comes back through the pointer.
  ASSERT_TRUE(projectNumbersInSequence(folder, &inSequence).ok());
  EXPECT_TRUE(inSequence);

  // The assignment: every pupil gets the project whose number it wished.
  data::DBSCHUELER table;
  ASSERT_TRUE(table.USED());
  SilentAssignUi ui;
  // Each pupil's first wish is a different project with ten places, so every pupil must get its
  // first wish with no alert.
  const AssignOutcome out = PSHZUORDNEN(table, folder, ui);
  EXPECT_TRUE(table.CLOSE());
  EXPECT_EQ(out.kind, AssignOutcome::Done);
  EXPECT_EQ(ui.alerts, 0u);
  for (const PupilRow& p : readPupils(folder)) EXPECT_EQ(p.projekt, p.w1) << p.zuname;
  const std::vector<ProjectRow> after = readProjects(folder);
  ASSERT_EQ(after.size(), 5u);
  // Record k now holds number k + 1 with one participant, and erst is 1 on each.
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(after[k].nr, k + 1);
    EXPECT_EQ(after[k].teilnehmer, 1) << k;
    EXPECT_EQ(after[k].erst, 1) << k;
  }
}

// Record 2 ("weg") is flagged deleted and number 2 occurs twice; the sort drops the deleted
// record, orders by number and keeps b1 before b2 as stored.
TEST_F(Numbering, SortKeepsEqualNumbersAndFollowsTheRecord) {
  makeProjects(folder, {{3, 1, false, 0, 0, 0, 0, 0, 0, "c"},
                        {1, 1, true, 0, 0, 0, 0, 0, 0, "weg"},
                        {1, 1, false, 0, 0, 0, 0, 0, 0, "a"},
                        {2, 1, false, 0, 0, 0, 0, 0, 0, "b1"},
                        {2, 1, false, 0, 0, 0, 0, 0, 0, "b2"}});
  // follow holds a record number, 1 for "c" before the sort; the sort rewrites it to where that
  // record ends up, 4, behind "a", "b1" and "b2".
  std::uint32_t follow = 1;  // "c"
  EXPECT_EQ(sortProjectsByNumber(folder, &follow), ProjectOrder::Sorted);
  EXPECT_EQ(titlesInStoredOrder(folder), (std::vector<std::string>{"a", "b1", "b2", "c"}));
  EXPECT_EQ(follow, 4u);
  EXPECT_EQ(readProjects(folder).size(), 4u);
  // The rebuilt index answers for the new record numbers.
  data::DBPROJEKTE p;
  ASSERT_TRUE(p.USED());
  // Order 1 with GOTOP must reach "a", so the index was rebuilt for the new record numbers.
  ASSERT_TRUE(p.SETORDER(1));
  ASSERT_TRUE(p.GOTOP());
  EXPECT_EQ(ALLTRIM(std::get<std::string>(p.FIELDGET("TITEL"))), "a");
  EXPECT_TRUE(p.CLOSE());
  // A table already in order reports InOrder; the record to follow may be left out.
  EXPECT_EQ(sortProjectsByNumber(folder), ProjectOrder::InOrder);
  // Held open by someone else: nothing is written.
  makeProjects(folder, {{2, 1, false, 0, 0, 0, 0, 0, 0, "b"}, {1, 1, false, 0, 0, 0, 0, 0, 0, "a"}});
  // holder keeps Projekte.dbf open, so the sort reports InUse and the file keeps "b" before "a".
  data::DBPROJEKTE holder;
  ASSERT_TRUE(holder.USED());
  EXPECT_EQ(sortProjectsByNumber(folder), ProjectOrder::InUse);
  EXPECT_TRUE(holder.CLOSE());
  EXPECT_EQ(titlesInStoredOrder(folder), (std::vector<std::string>{"b", "a"}));
}

// A value checked against n projects: 0 and 1 to n are accepted, 45 beyond 30 is named as a number
// that does not exist, 31 and -1 name the range, n = 0 says there are no projects yet still
// accepts 0, and n = -1 says the projects could not be read.
TEST(ProjectNumberProblem, NamesTheValidRange) {
  const struct {
    double value;
    long n;
    const char* part;  // empty: accepted
  } cases[] = {
      {0, 30, ""},  {1, 30, ""},  {30, 30, ""},  {45, 30, "Nummer 45 gibt es nicht"}, {31, 30, "von 1 bis 30"},
      {-1, 30, "von 1 bis 30"}, {2, 0, "keine Projekte"}, {0, 0, ""}, {3, -1, "nicht gelesen"},
  };
  for (const auto& c : cases) {
    const std::string text = projectNumberProblem(xb::Value(c.value), c.n);
    // An empty part means the text must be empty; otherwise the part must occur somewhere in it.
    if (*c.part == '\0')
      EXPECT_TRUE(text.empty()) << c.value << " " << text;
    else
      EXPECT_NE(text.find(c.part), std::string::npos) << c.value << " " << text;
  }
}

}  // namespace
}  // namespace qx::projectdays::test
