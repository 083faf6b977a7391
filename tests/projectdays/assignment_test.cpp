// The automatic assignment, the duplicate check and the counter rule on
// real tables in a temporary data folder.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <limits>

#include "data/dbcheck.h"
#include "platform/win/failpoint.h"
#include "platform/xbase/fileio.h"
#include "data/reorganisation.h"
#include "data/tableclasses.h"
#include "tests/projectdays/school.h"

namespace qx::projectdays::test {
namespace {

// Runs the automatic assignment PSHZUORDNEN, the duplicate check CHECKEINGABEN, counterRule and
// roundedNumberOf against pupils and projects tables written fresh into the fixture's data folder.
// A table-driven test removes the table and index files, writes the tables with makeProjects and
// makePupils, opens the pupils through Pupils and runs the call with a RecordingUi that records
// its boxes and progress calls. The tables are then read back, after the inner scope has closed
// Pupils, to compare each pupil's PROJEKT and each project's counters. Fail points count writes or
// make reads and index builds fail; their lambdas capture nothing, so they share state through
// static variables.
const char* const kDone = "Projekte wurden automatisch zugeordnet.";
// Builds the closing info text when m pupils are left without a place: doneWith(1) is kDone, a CR
// LF, then "1 haben noch keinen Projektplatz!". Cases where nobody is left over expect kDone
// alone.
std::string doneWith(int m) {
  return std::string(kDone) + "\r\n" + std::to_string(m) + " haben noch keinen Projektplatz!";
}
// A Box is kind, text and caption in that order, the three fields compared one by one in the table
// test.
RecordingUi::Box info(const std::string& t) { return {"info", t, "Info"}; }
// The alert for one wrong wish; the cases pass the pupil as "Zuname, Vorname".
RecordingUi::Box wrong(const std::string& name) { return {"alert", "Falsche Eingabe bei " + name, "Hinweis"}; }

// The pupils window's table: the pupils table class on the data folder.
struct Pupils : data::DBSCHUELER_VO {
  explicit Pupils(const std::string& folder) : data::DBSCHUELER_VO(folder + "Schueler.dbf") {}
};

// Each row is maximum, taken, wishes, then the expected plus and minus. With maximum 5 and 3
// taken, 4 wishes give minus 2 and plus 0, while 8 wishes give plus 5 and minus 0; with maximum 3,
// 6 taken and 5 wishes both are 0.
TEST(CounterRule, Table) {
  struct Row {
    long max, t, w, plus, minus;
  };
  const Row rows[] = {{5, 3, 4, 0, 2}, {5, 3, 8, 5, 0}, {2, 2, 2, 0, 0}, {0, 0, 3, 3, 0},
                      {3, 4, 5, 1, 0}, {3, 6, 5, 0, 0}, {3, 5, 2, 0, 0}, {4, 0, 0, 0, 4}};
  for (const Row& r : rows) {
    const Counters c = counterRule(r.max, r.t, r.w);
    EXPECT_EQ(c.plus, r.plus) << r.max << "," << r.t << "," << r.w;
    EXPECT_EQ(c.minus, r.minus) << r.max << "," << r.t << "," << r.w;
  }
}

// Halves round away from zero (2.5 to 3, -1.6 to -2), a huge value stops at 10^15, and NaN, the
// infinities, a blank value and even a text holding a digit all give 0.
TEST(RoundedNumberOf, Table) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct Row {
    const char* name;
    xb::Value value;
    long number;
  };
  const Row rows[] = {
      {"whole", xb::Value(7.0), 7},
      {"half up", xb::Value(2.5), 3},
      {"below half", xb::Value(2.4), 2},
      {"negative", xb::Value(-1.6), -2},
      {"huge", xb::Value(1e300), 1000000000000000L},
      {"NaN", xb::Value(std::nan("")), 0},
      {"infinity", xb::Value(kInf), 0},
      {"minus infinity", xb::Value(-kInf), 0},
      {"blank", xb::Value(), 0},
      {"text", xb::Value(std::string("3")), 0},
  };
  for (const Row& r : rows) EXPECT_EQ(roundedNumberOf(r.value), r.number) << r.name;
}

// One case: the tables before, what the run shows, the tables after.
struct Case {
  const char* name;
  std::vector<ProjectRow> projects;
  std::vector<PupilRow> pupils;  // record order
  // One number per pupil record in record order, 0 where the pupil has no place.
  std::vector<long> projekt;     // PROJEKT of every pupil record afterwards
  // Traced through the worked example, the six numbers are places taken, first, second and third
  // wishes, plus and minus: project 1 (maximum 1) ends at {1,3,1,0,3,0}, since A, B and C wish it
  // first, D second, and the four wishes exceed the single taken place by 3.
  std::vector<Counts> counts;    // counters of every project record afterwards
  std::vector<RecordingUi::Box> boxes;
  AssignOutcome::Kind kind = AssignOutcome::Done;
};

// Surnames whose ZUFALL keys (characters 2 to 5, descending) put A before
// B before C before D, stored in another record order.
std::vector<Case> cases() {
  std::vector<Case> c;
  // The order Zufall is A, B, C, D. A takes project 1's only place, B and C find it full, D gets
  // project 2 by its first wish, then B gets project 2's second place by its second wish; C has no
  // second wish, so one pupil is left.
  c.push_back({"worked example",
               {{1, 1}, {2, 2}},
               {{"5a", "Xwww", "D", 0, 2, 1, 0, 0},
                {"5a", "Xzzz", "A", 1, 1, 2, 0, 0},
                {"5b", "Xxxx", "C", 1, 1, 0, 0, 0},
                {"5b", "Xyyy", "B", 0, 1, 2, 0, 0}},
               {2, 1, 0, 2},
               {{1, 3, 1, 0, 3, 0}, {2, 1, 2, 0, 1, 0}},
               {info(doneWith(1))}});
  // Every project's counters are rewritten even with no pupils: the preset 5s vanish, and minus
  // equals the maximum.
  c.push_back({"projects but no pupils",
               {{1, 4}, {2, 0}, {3, 7, false, 5, 5, 5, 5, 5, 5}},
               {},
               {},
               {{0, 0, 0, 0, 0, 4}, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 7}},
               {info(kDone)}});
  // A's first wish is project 1 with maximum 0, so A gets project 2 by the second wish; project 1
  // still counts two wishes, both as plus.
  c.push_back({"a project with maximum 0 gets nobody",
               {{1, 0}, {2, 5}},
               {{"5a", "Xzzz", "A", 1, 1, 2, 0, 0}, {"5a", "Xyyy", "B", 0, 1, 0, 0, 0}},
               {2, 0},
               {{0, 2, 0, 0, 2, 0}, {1, 0, 1, 0, 0, 4}},
               {info(doneWith(1))}});
  // A wish that names no existing project (3 or -1 here) raises one box per wish, so Bert with two
  // such wishes gives two boxes; Cem's zeros before the wish 2 stay silent.
  c.push_back({"wishes out of range: one box per wrong wish, never counted or assigned; 0 is silent",
               {{1, 9}, {2, 9}},
               {{"5a", "Xzzz", "Anna", 1, 3, 0, 0, 0},
                {"5a", "Xyyy", "Bert", 0, -1, 3, 0, 0},
                {"5a", "Xxxx", "Cem", 0, 0, 0, 2, 0}},
               {0, 0, 2},
               {{0, 0, 0, 0, 0, 9}, {1, 0, 0, 1, 0, 8}},
               {wrong("Xzzz, Anna"), wrong("Xyyy, Bert"), wrong("Xyyy, Bert"), info(doneWith(2))}});
  // Wishes and PROJEKT are positions among the undeleted projects: wish 1 lands on the record
  // numbered 2, wish 2 on the one numbered 4, and with only two live projects C's wish 3 is wrong.
  c.push_back({"deleted projects do not count: positions skip them",
               {{1, 5, true}, {2, 1}, {3, 1, true}, {4, 1}},
               {{"5a", "Xzzz", "A", 1, 1, 0, 0, 0}, {"5a", "Xyyy", "B", 1, 1, 2, 0, 0}, {"5a", "Xxxx", "C", 1, 3, 0, 0, 0}},
               {1, 2, 0},
               {{0, 0, 0, 0, 0, 0}, {1, 2, 0, 0, 1, 0}, {0, 0, 0, 0, 0, 0}, {1, 0, 1, 0, 0, 0}},
               {wrong("Xxxx, C"), info(doneWith(1))}});
  // With no undeleted project the run stops at once, so the pupil's stored PROJEKT 2 stays.
  c.push_back({"every project deleted: the box, nothing cleared",
               {{1, 5, true}, {2, 5, true}},
               {{"5a", "Xzzz", "A", 1, 1, 2, 0, 2}},
               {2},
               {{0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}},
               {info("Es sind noch keine Projekte angelegt!")},
               AssignOutcome::NoProjects});
  c.push_back({"no project records at all",
               {},
               {{"5a", "Xzzz", "A", 1, 1, 0, 0, 1}},
               {1},
               {},
               {info("Es sind noch keine Projekte angelegt!")},
               AssignOutcome::NoProjects});
  // Both pupils had PROJEKT 2 set by hand; the first pass clears it, so B, finding project 1 full,
  // ends with 0 and project 2 counts nobody.
  c.push_back({"a manual assignment is cleared in the first pass even without a new place",
               {{1, 1}, {2, 1}},
               {{"5a", "Xzzz", "A", 1, 1, 0, 0, 2}, {"5a", "Xyyy", "B", 1, 1, 0, 0, 2}},
               {1, 0},
               {{1, 2, 0, 0, 1, 0}, {0, 0, 0, 0, 0, 1}},
               {info(doneWith(1))}});
  // Bauer and Sauer share the key "auer"; record 2 comes first, so Sauer gets the single place.
  c.push_back({"equal keys: the higher record number comes first",
               {{1, 1}},
               {{"5a", "Bauer", "Erster", 1, 1, 0, 0, 0}, {"5a", "Sauer", "Zweiter", 1, 1, 0, 0, 0}},
               {0, 1},
               {{1, 2, 0, 0, 1, 0}},
               {info(doneWith(1))}});
  // Descending, Owens ("wens") comes first and A, with no characters 2 to 5, last: Owens gets wish
  // 1, Müller wish 2, A wish 3, so nobody is left over.
  c.push_back({"German order: ü sorts before w, a one-letter surname last",
               {{1, 1}, {2, 1}, {3, 5}},
               {{"5a", "A", "Ein", 1, 1, 2, 3, 0},
                {"5a", "Müller", "Jörg", 0, 1, 2, 3, 0},
                {"5a", "Owens", "Ida", 1, 1, 2, 3, 0}},
               {3, 2, 1},
               {{1, 3, 0, 0, 2, 0}, {1, 0, 3, 0, 2, 0}, {1, 0, 0, 3, 0, 4}},
               {info(kDone)}});
  // A pupil with the same wish twice and no third takes no part in the duplicate check; both
  // wishes are counted, first and second, on project 1.
  c.push_back({"4, 4, 0 is no duplicate and counts twice",
               {{1, 3}, {2, 3}},
               {{"5a", "Xzzz", "A", 1, 1, 1, 0, 0}},
               {1},
               {{1, 1, 1, 0, 0, 2}, {0, 0, 0, 0, 0, 3}},
               {info(kDone)}});
  // Zorn wishes 2, 1, 2; the check finds it before any write, so Bald's hand-set PROJEKT and
  // project 1's preset 7s stay, and the box shows the class followed by twelve spaces.
  c.push_back({"a duplicate stops the run before anything is written",
               {{1, 3, false, 7, 7, 7, 7, 7, 7}, {2, 3}},
               {{"5a", "Bald", "Udo", 1, 1, 0, 0, 2}, {"7b", "Zorn", "Eva", 1, 2, 1, 2, 0}},
               {2, 0},
               {{7, 7, 7, 7, 7, 7}, {0, 0, 0, 0, 0, 0}},
               {{"alert", "Doppelte Wunscheingabe bei\r\nZorn, Eva  7b" + std::string(12, ' ') + "\r\n\r\nBitte zuerst berichtigen!",
                 "Wichtiger Hinweis!"}},
               AssignOutcome::Duplicate});
  return c;
}

class AssignCases : public SchoolTest {};

// The five files are removed so each case starts without the previous case's tables or indexes.
TEST_F(AssignCases, Table) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    fs::remove(folder + "Schueler.dbf");
    fs::remove(folder + "Schueler.cdx");
    fs::remove(folder + "Projekte.dbf");
    fs::remove(folder + "Projekte.cdx");
    fs::remove(folder + "Projekte.fpt");
    makeProjects(folder, c.projects);
    makePupils(folder, c.pupils);
    RecordingUi ui;
    int refreshed = 0;
    {
      Pupils s(folder);
      ASSERT_TRUE(s.USED());
      // The order "Schueler" and the top record are set so the run can be seen to restore the
      // order and leave the cursor on the first visible record.
      ASSERT_TRUE(s.SETORDER("Schueler"));
      s.GOTOP();
      const AssignOutcome out = PSHZUORDNEN(s, folder, ui, [&] { ++refreshed; });
      EXPECT_EQ(out.kind, c.kind);
      EXPECT_FALSE(s.suspended());
      // Only a finished run refreshes the window once and opens and ends the progress box once; a
      // stopped run does neither.
      if (c.kind == AssignOutcome::Done) {
        EXPECT_EQ(s.ORDERNAME(), "SCHUELER");
        std::vector<std::uint32_t> visible;
        ASSERT_TRUE(s.visibleRecords(&visible).ok());
        if (!visible.empty()) {
          EXPECT_EQ(s.RECNO(), visible.front());
        }
        EXPECT_EQ(refreshed, 1);
        EXPECT_EQ(ui.opened, 1);
        EXPECT_EQ(ui.ended, 1);
      } else {
        EXPECT_EQ(refreshed, 0);
        EXPECT_EQ(ui.opened, 0);
      }
    }
    EXPECT_EQ(ui.boxes.size(), c.boxes.size());
    for (std::size_t i = 0; i < std::min(ui.boxes.size(), c.boxes.size()); ++i) {
      EXPECT_EQ(ui.boxes[i].kind, c.boxes[i].kind) << i;
      EXPECT_EQ(ui.boxes[i].text, c.boxes[i].text) << i;
      EXPECT_EQ(ui.boxes[i].caption, c.boxes[i].caption) << i;
    }
    EXPECT_EQ(assigned(readPupils(folder)), c.projekt);
    EXPECT_EQ(countsOf(readProjects(folder)), c.counts);
  }
}

// Three records, one of them deleted, so the count of 15 and the last step of 10 tell apart
// counting all records and walking the visible ones.
TEST_F(AssignCases, ProgressBoxTextsAndSteps) {
  makeProjects(folder, {{1, 1}, {2, 2}});
  makePupils(folder, {{"5a", "Xzzz", "A", 1, 1, 2, 0, 0},
                      {"5a", "Xyyy", "B", 1, 1, 2, 0, 0},
                      {"5a", "Xxxx", "C", 1, 1, 0, 0, 0, true}});
  RecordingUi ui;
  Pupils s(folder);
  PSHZUORDNEN(s, folder, ui);
  EXPECT_EQ(ui.progressTitle, "Projekte werden zugeordnet...");
  EXPECT_EQ(ui.progressCount, 15u);  // 5 x the record count, deleted record included
  EXPECT_TRUE(ui.stepsRise);
  EXPECT_EQ(ui.lastStep, 10u);       // two visible pupils, five walks
  // plus the one for writing the counts, and one before each write at the end, the
  // step unchanged: two batches begun, two projects, two batches ended
  EXPECT_EQ(ui.updates, 17u);
  const std::vector<std::string> texts = {"Wünsche zählen",         "Wünsche eintragen",
                                          "Erstwünwsche erfüllen",  "Zweitwünwsche erfüllen",
                                          "Drittwünwsche erfüllen", "Schüler ohne Projekte"};
  EXPECT_EQ(ui.progressTexts, texts);
}

// The writes at the end of a run are told to the progress box one by one
// (its calls let the windows repaint): no stretch between two of its calls
// holds more than a record's writes, however many pupils and projects
// change.
TEST_F(AssignCases, TheProgressBoxIsToldBetweenTheWrites) {
  // Static because the fail-point lambda captures nothing; returning false means every step still
  // goes through and is only counted.
  static std::atomic<std::uint64_t> writes{0};
  win::FailPointScope counting([](std::string_view step) {
    if (step == xb::failpoint::kWrite) ++writes;
    return false;
  });
  struct WriteCountingUi : RecordingUi {
    std::uint64_t last = 0, most = 0;
    // Keeps the largest number of writes seen between two consecutive progress calls.
    void note() {
      const std::uint64_t now = writes;
      most = std::max(most, now - last);
      last = now;
    }
    void progressOpen(std::uint32_t count, const std::string& title) override {
      RecordingUi::progressOpen(count, title);
      // Starts the stretch at the box's opening, so writes before it do not count.
      last = writes;
    }
    void progressUpdate(std::uint32_t step, const std::string& text) override {
      note();
      RecordingUi::progressUpdate(step, text);
    }
    void progressEnd() override {
      note();
      RecordingUi::progressEnd();
    }
  };
  struct Row {
    const char* name;
    int pupils, projects;
  };
  // Every project has maximum 100, so each pupil gets the first wish 1 + i % projects, which the
  // last check relies on.
  for (const Row& r : {Row{"few", 3, 2}, Row{"many pupils", 60, 3}, Row{"many projects", 4, 40}}) {
    SCOPED_TRACE(r.name);
    for (const char* f : {"Schueler.dbf", "Schueler.cdx", "Projekte.dbf", "Projekte.cdx", "Projekte.fpt"})
      fs::remove(folder + f);
    std::vector<ProjectRow> projects;
    for (int k = 1; k <= r.projects; ++k) projects.push_back({k, 100});
    std::vector<PupilRow> pupils;
    for (int i = 0; i < r.pupils; ++i)
      pupils.push_back({"5a", "X" + std::to_string(i), "A", 0, 1 + i % r.projects, 0, 0, 0});
    makeProjects(folder, projects);
    makePupils(folder, pupils);
    WriteCountingUi ui;
    {
      Pupils s(folder);
      ASSERT_TRUE(s.USED());
      const std::uint64_t before = writes;
      EXPECT_EQ(PSHZUORDNEN(s, folder, ui).kind, AssignOutcome::Done);
      EXPECT_GT(writes - before, 0u);
    }
    // Four writes at most per stretch, whether the pupils or the projects are many.
    EXPECT_LE(ui.most, 4u);
    EXPECT_EQ(ui.ended, 1);
    std::vector<long> all(static_cast<std::size_t>(r.pupils));
    for (int i = 0; i < r.pupils; ++i) all[static_cast<std::size_t>(i)] = 1 + i % r.projects;
    EXPECT_EQ(assigned(readPupils(folder)), all);
  }
}

// With no pupil records the count is 0, yet the box still gets at least one update, at step 0,
// with the text "Wünsche eintragen".
TEST_F(AssignCases, EmptyPupilsTableStillUpdatesOnceWithCountZero) {
  makeProjects(folder, {{1, 3}});
  makePupils(folder, {});
  RecordingUi ui;
  Pupils s(folder);
  const AssignOutcome out = PSHZUORDNEN(s, folder, ui);
  EXPECT_EQ(out.kind, AssignOutcome::Done);
  EXPECT_EQ(ui.progressCount, 0u);
  EXPECT_GE(ui.updates, 1u);
  EXPECT_EQ(ui.lastStep, 0u);
  EXPECT_EQ(ui.progressTexts, std::vector<std::string>{"Wünsche eintragen"});
}

// 1005 pupils wish project 1 first and project 2 third; the counters stop at 999, plus follows
// from the stored 999 (999 - 3 = 996), and 1005 - 3 = 1002 pupils stay without a place.
TEST_F(AssignCases, CountersAreClampedToTheirField) {
  std::vector<PupilRow> pupils;
  for (int i = 0; i < 1005; ++i) pupils.push_back({"5a", "Kind" + std::to_string(i), "X", 0, 1, 0, 2, 0});
  makeProjects(folder, {{1, 3}, {2, 0}});
  makePupils(folder, pupils);
  RecordingUi ui;
  Pupils s(folder);
  PSHZUORDNEN(s, folder, ui);
  const std::vector<ProjectRow> p = readProjects(folder);
    // The demand is read back from the stored (clamped) counts.
  EXPECT_EQ(countsOf(p), (std::vector<Counts>{{3, 999, 0, 0, 996, 0}, {0, 0, 0, 999, 999, 0}}));
  EXPECT_EQ(rawField(folder + "Projekte.dbf", 1, "ERSTWAHL"), "999");
  EXPECT_EQ(ui.boxes.back(), info(doneWith(1002)));
}

// Bauer, Sauer, Mauer and Lauer share one key, so the second run must break the ties the same way
// as the first.
TEST_F(AssignCases, RepeatedRunsGiveTheSameResult) {
  std::vector<PupilRow> pupils;
  const char* names[] = {"Bauer", "Sauer", "Mauer", "Lauer", "Müller", "Möller", "Maier", "Meier"};
  for (int i = 0; i < 40; ++i) pupils.push_back({"5a", names[i % 8], std::to_string(i), i % 2, 1 + i % 3, 1 + (i + 1) % 3, 0, 0});
  makeProjects(folder, {{1, 5}, {2, 5}, {3, 5}});
  makePupils(folder, pupils);
  RecordingUi ui;
  Pupils s(folder);
  PSHZUORDNEN(s, folder, ui);
  const std::vector<PupilRow> first = readPupils(folder);
  const std::vector<ProjectRow> firstProjects = readProjects(folder);
  PSHZUORDNEN(s, folder, ui);
  EXPECT_EQ(assigned(readPupils(folder)), assigned(first));
  EXPECT_EQ(countsOf(readProjects(folder)), countsOf(firstProjects));
}

TEST_F(AssignCases, BlankAssignmentIsWrittenAsZero) {
  makeProjects(folder, {{1, 0}});
  makePupils(folder, {{"5a", "Xzzz", "A", 1, 1, 0, 0, 0}});
  {
    Pupils s(folder);
    // The appended record is closed with the inner scope before its raw field is read.
    ASSERT_TRUE(s.APPEND());  // a new pupil: every numeric field blank
    ASSERT_TRUE(s.FIELDPUT("ZUNAME_S", xb::Value(std::string("Neu"))));
  }
  // A blank PROJEKT is stored as two spaces; after the run both records hold " 0", the first
  // because project 1 has maximum 0.
  EXPECT_EQ(rawField(folder + "Schueler.dbf", 2, "PROJEKT"), "  ");
  RecordingUi ui;
  Pupils s(folder);
  PSHZUORDNEN(s, folder, ui);
  EXPECT_EQ(rawField(folder + "Schueler.dbf", 1, "PROJEKT"), " 0");
  EXPECT_EQ(rawField(folder + "Schueler.dbf", 2, "PROJEKT"), " 0");
}

// A read that fails (the projects, the pupils as a whole, or the list of
// the visible ones in the order "Zufall") ends the run before anything is
// written: no assignment, no counter changes, and the user is told which
// data could not be read.
TEST_F(AssignCases, AFailingReadChangesNothingAndSaysSo) {
  // Static for the capture-free lambda: the step named in failing fails on every call from the
  // from-th on, and calls is reset before each run.
  static std::string failing;
  static int from = 0;
  static std::atomic<int> calls{0};
  const FailPointScope scope([](std::string_view step) { return step == failing && ++calls >= from; });
  const std::vector<ProjectRow> projects = {{1, 1, false, 1, 1, 0, 0, 0, 0}, {2, 2, false, 1, 1, 1, 0, 0, 1}};
  const std::vector<PupilRow> pupils = {{"5a", "Xwww", "D", 0, 2, 1, 0, 2},
                                        {"5a", "Xzzz", "A", 1, 1, 2, 0, 1},
                                        {"5b", "Xxxx", "C", 1, 1, 0, 0, 0},
                                        {"5b", "Xyyy", "B", 0, 1, 2, 0, 0}};
  const std::string pupilsUnread =
      "Die Schülerdaten konnten nicht vollständig gelesen werden; es wurde nichts zugeordnet und nichts geändert. "
      "Bitte versuchen Sie es noch einmal.";
  const std::string projectsUnread =
      "Die Projektdaten konnten nicht gelesen werden; es wurde nichts zugeordnet und nichts geändert. Bitte "
      "versuchen Sie es noch einmal.";
  struct Case {
    const char* step;
    // The projects are read first, so failing from call 1 hits them and from call 2 the pupils.
    int from;  // the call of the step that fails first (the projects are read first)
    std::string told;
  };
  const Case cases[] = {{"read.records", 1, projectsUnread},
                        {"read.visible", 1, projectsUnread},
                        {"read.records", 2, pupilsUnread},
                        {"read.visible", 2, pupilsUnread}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.step) + " from call " + std::to_string(c.from));
    for (const char* f : {"Schueler.dbf", "Schueler.cdx", "Projekte.dbf", "Projekte.cdx", "Projekte.fpt"})
      fs::remove(folder + f);
    makeProjects(folder, projects);
    makePupils(folder, pupils);
    RecordingUi ui;
    int refreshed = 0;
    {
      Pupils s(folder);
      ASSERT_TRUE(s.SETORDER("Schueler"));
      s.GOTOP();
      calls = 0;
      from = c.from;
      failing = c.step;
      const AssignOutcome out = PSHZUORDNEN(s, folder, ui, [&] { ++refreshed; });
      // Cleared right after the run so reading the tables back for the checks does not fail.
      failing.clear();
      EXPECT_EQ(out.kind, AssignOutcome::Refused);
      EXPECT_FALSE(s.suspended());
      EXPECT_EQ(s.ORDERNAME(), "SCHUELER");
    }
    EXPECT_EQ(ui.boxes, (std::vector<RecordingUi::Box>{{"alert", c.told, "Hinweis"}}));
    // A refused run never opens the progress box, and both tables keep their preset values.
    EXPECT_EQ(ui.opened, 0);
    EXPECT_EQ(assigned(readPupils(folder)), assigned(pupils));
    EXPECT_EQ(countsOf(readProjects(folder)), countsOf(projects));
  }
}

// The places go in the order "Zufall" even when the index lacks it: the
// order is built before the walk (every order, when the index file cannot be
// read). When it cannot be built, the run stops before anything is written.
TEST_F(AssignCases, AnOrderZufallTheIndexLacksIsBuiltOrNothingIsDone) {
  static bool failing = false;
  // When failing is set, building an index order fails.
  const FailPointScope scope([](std::string_view step) { return failing && step == data::failpoint::kIndexCreate; });
  // "Bzzz" comes first in the order "Zufall" (descending "zzz"), "Aaaz" first by name.
  const std::vector<PupilRow> pupils = {{"5a", "Aaaz", "A", 0, 1, 0, 0, 0}, {"5a", "Bzzz", "B", 0, 1, 0, 0, 0}};
  const std::vector<ProjectRow> projects = {{1, 1}};
  const RecordingUi::Box stopped = {
      "alert",
      "Die automatische Zuordnung wurde nicht gestartet.\r\nIm Index der Schülerdaten fehlt die Sortierung "
      "\u201EZufall\u201C, in der die Schüler ihre Plätze bekommen, und sie ließ sich nicht neu anlegen. Es wurde "
      "nichts zugeordnet und nichts geändert.\r\nBitte wählen Sie \"Weiteres\" > \"Daten reorganisieren\" und "
      "starten Sie die Zuordnung dann noch einmal.",
      "Hinweis"};
  struct Row {
    const char* name;
    bool unreadableIndex;
    bool buildFails;
    AssignOutcome::Kind kind;
    std::vector<long> projekt;
    std::vector<Counts> counts;
    std::vector<RecordingUi::Box> boxes;
  };
  const Row rows[] = {
      {"order missing: built", false, false, AssignOutcome::Done, {0, 1}, {{1, 2, 0, 0, 1, 0}}, {info(doneWith(1))}},
      {"index file unreadable: every order built", true, false, AssignOutcome::Done, {0, 1}, {{1, 2, 0, 0, 1, 0}},
       {info(doneWith(1))}},
      {"order missing and not to be built", false, true, AssignOutcome::Refused, {0, 0}, {{0, 0, 0, 0, 0, 0}},
       {stopped}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    for (const char* f : {"Schueler.dbf", "Schueler.cdx", "Projekte.dbf", "Projekte.cdx", "Projekte.fpt"})
      fs::remove(folder + f);
    makeProjects(folder, projects);
    makePupils(folder, pupils);
    // Writes the pupils' index without the order ZUFALL, so the run must build it.
    fixture::indexWithout(folder + "Schueler.dbf", data::kDBSCHUELER, {"ZUFALL"});
    if (r.unreadableIndex) {
      // Replacing the index file with 1024 bytes of 'x' makes it unreadable, so every order has to
      // be built.
      std::ofstream(folder + "Schueler.cdx", std::ios::binary | std::ios::trunc) << std::string(1024, 'x');
    }
    RecordingUi ui;
    {
      Pupils s(folder);
      ASSERT_TRUE(s.USED());
      failing = r.buildFails;
      const AssignOutcome out = PSHZUORDNEN(s, folder, ui);
      failing = false;
      EXPECT_EQ(out.kind, r.kind);
      EXPECT_FALSE(s.suspended());
      // The order name is checked only where the index file was readable from the start.
      if (!r.unreadableIndex) {
        EXPECT_EQ(s.ORDERNAME(), "SCHUELER");
      }
    }
    EXPECT_EQ(ui.boxes, r.boxes);
    EXPECT_EQ(assigned(readPupils(folder)), r.projekt);
    EXPECT_EQ(countsOf(readProjects(folder)), r.counts);
    xb::Table t;
    ASSERT_TRUE(t.open(folder + "Schueler.dbf").ok());
    // After a successful build the stored orders match the schema again; they still differ only
    // when the build failed.
    EXPECT_EQ(data::ordersDiffer(t, data::kDBSCHUELER), r.buildFails);
  }
}

// The duplicate check on its own.
class DuplicateCheck : public SchoolTest {};

// The cursor is placed by SEEK in the order "Zuname"; the check scans from there, so from Berg it
// passes over Adam's duplicate (1, 1, 2) and stops on Cohn (3, 4, 3), record 3, while from Dorn it
// finds nothing and ends at EOF.
TEST_F(DuplicateCheck, StartsAtTheCursorAndLeavesItOnTheOffender) {
  makePupils(folder, {{"5a", "Adam", "A", 1, 1, 1, 2, 0},
                      {"5a", "Berg", "B", 1, 1, 2, 3, 0},
                      {"5a", "Cohn", "C", 1, 3, 4, 3, 0},
                      {"5a", "Dorn", "D", 1, 1, 2, 3, 0}});
  struct Row {
    const char* start;  // surname of the pupil the cursor stands on
    bool found;
    std::uint32_t recno;
    const char* name;
  };
  const Row rows[] = {{"Adam", true, 1, "Adam, A"}, {"Berg", true, 3, "Cohn, C"}, {"Dorn", false, 0, ""}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.start);
    Pupils s(folder);
    ASSERT_TRUE(s.SETORDER("Zuname"));
    ASSERT_TRUE(s.SEEK(xb::Value(std::string(r.start)), true));
    RecordingUi ui;
    EXPECT_EQ(CHECKEINGABEN(s, ui), r.found);
    if (r.found) {
      EXPECT_EQ(s.RECNO(), r.recno);
      ASSERT_EQ(ui.boxes.size(), 1u);
      EXPECT_EQ(ui.boxes[0].text, std::string("Doppelte Wunscheingabe bei\r\n") + r.name +
                                      "  5a            \r\n\r\nBitte zuerst berichtigen!");
    } else {
      EXPECT_TRUE(s.EOF_());
      EXPECT_TRUE(ui.boxes.empty());
    }
    EXPECT_FALSE(s.suspended());
  }
}

// Any zero wish keeps a pupil out of the check, while negative wishes take part: -1, -1, 2 counts
// as a duplicate.
TEST_F(DuplicateCheck, OnlyPupilsWithThreeWishesTakePart) {
  struct Row {
    long w1, w2, w3;
    bool found = false;
  };
  const Row rows[] = {{4, 4, 0}, {0, 4, 4}, {4, 0, 4}, {4, 4, 4, true}, {1, 2, 1, true},
                      {1, 2, 2, true}, {1, 2, 3}, {-1, -1, 2, true}, {0, 0, 0}};
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.w1) + "," + std::to_string(r.w2) + "," + std::to_string(r.w3));
    fs::remove(folder + "Schueler.dbf");
    fs::remove(folder + "Schueler.cdx");
    makePupils(folder, {{"5a", "Adam", "A", 1, r.w1, r.w2, r.w3, 0}});
    Pupils s(folder);
    RecordingUi ui;
    EXPECT_EQ(CHECKEINGABEN(s, ui), r.found);
    EXPECT_EQ(ui.boxes.size(), r.found ? 1u : 0u);
  }
}

}  // namespace
}  // namespace qx::projectdays::test
