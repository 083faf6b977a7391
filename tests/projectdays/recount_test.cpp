// The recount after manual assignment, the participant decrement and the
// deletion of pupils and classes, on real tables.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "data/tableclasses.h"
#include "tests/projectdays/school.h"

namespace qx::projectdays::test {
namespace {

struct Pupils : data::DBSCHUELER_VO {
  explicit Pupils(const std::string& folder) : data::DBSCHUELER_VO(folder + "Schueler.dbf") {}
};

class Recount : public SchoolTest {};

TEST_F(Recount, CountsPositionsAndRecomputesFromTheStoredDemand) {
  // Stored demand 4 for every project; the second record is deleted.
  makeProjects(folder, {{1, 2, false, 9, 2, 1, 1, 9, 9},
                        {2, 2, true, 9, 2, 1, 1, 9, 9},
                        {3, 5, false, 9, 2, 1, 1, 9, 9},
                        {4, 0, false, 9, 2, 1, 1, 9, 9}});
  makePupils(folder, {{"5a", "A", "a", 0, 0, 0, 0, 1},
                      {"5a", "B", "b", 0, 0, 0, 0, 1},
                      {"5a", "C", "c", 0, 0, 0, 0, 2},
                      {"5a", "D", "d", 0, 0, 0, 0, 99},
                      {"5a", "E", "e", 0, 0, 0, 0, -1},
                      {"5a", "F", "f", 0, 0, 0, 0, 1, true}});
  RecordingUi ui;
  Pupils s(folder);
  ASSERT_TRUE(s.SETORDER("Zuname"));
  s.GOTOP();
  EXPECT_EQ(EINTRAGEN(s, folder, ui).kind, AssignOutcome::Done);
  EXPECT_TRUE(s.EOF_());
  EXPECT_FALSE(s.suspended());
  EXPECT_TRUE(ui.boxes.empty());
  EXPECT_EQ(countsOf(readProjects(folder)), (std::vector<Counts>{{2, 2, 1, 1, 2, 0},
                                                                 {9, 2, 1, 1, 9, 9},  // deleted: untouched
                                                                 {1, 2, 1, 1, 0, 4},
                                                                 {0, 2, 1, 1, 4, 0}}));
}

TEST_F(Recount, StopsOnNoProjectsAndOnDuplicates) {
  struct Row {
    const char* name;
    std::vector<ProjectRow> projects;
    PupilRow pupil;
    RecordingUi::Box box;
    AssignOutcome::Kind kind;
  };
  const Row rows[] = {
      {"no project records", {}, {"5a", "A", "a", 0, 0, 0, 0, 1},
       {"info", "Es sind noch keine Projekte angelegt!", "Info"}, AssignOutcome::NoProjects},
      {"duplicate wishes", {{1, 3, false, 7, 7, 7, 7, 7, 7}}, {"5a", "A", "a", 0, 1, 1, 1, 1},
       {"alert", "Doppelte Wunscheingabe bei\r\nA, a  5a" + std::string(12, ' ') + "\r\n\r\nBitte zuerst berichtigen!",
        "Wichtiger Hinweis!"},
       AssignOutcome::Duplicate},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    for (const char* f : {"Schueler.dbf", "Schueler.cdx", "Projekte.dbf", "Projekte.cdx", "Projekte.fpt"})
      fs::remove(folder + f);
    makeProjects(folder, r.projects);
    makePupils(folder, {r.pupil});
    RecordingUi ui;
    Pupils s(folder);
    EXPECT_EQ(EINTRAGEN(s, folder, ui).kind, r.kind);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0], r.box);
    EXPECT_EQ(countsOf(readProjects(folder)), countsOf(r.projects));
  }
}

TEST_F(Recount, DecrementFindsTheProjectByPosition) {
  struct Row {
    long position;
    bool found;
    std::vector<Counts> after;
  };
  // Records: Nr 1 deleted, Nr 2 (T 3, max 5, demand 2), Nr 3 (T 0), Nr 4 (T 1, max 1, demand 6).
  const std::vector<ProjectRow> projects = {{1, 5, true, 3, 1, 1, 0, 0, 2},
                                            {2, 5, false, 3, 1, 1, 0, 0, 2},
                                            {3, 5, false, 0, 1, 1, 0, 0, 5},
                                            {4, 1, false, 1, 4, 1, 1, 5, 0}};
  const Row rows[] = {
      {1, true, {{3, 1, 1, 0, 0, 2}, {2, 1, 1, 0, 0, 3}, {0, 1, 1, 0, 0, 5}, {1, 4, 1, 1, 5, 0}}},
      {2, true, {{3, 1, 1, 0, 0, 2}, {3, 1, 1, 0, 0, 2}, {0, 1, 1, 0, 0, 5}, {1, 4, 1, 1, 5, 0}}},  // never below 0
      {3, true, {{3, 1, 1, 0, 0, 2}, {3, 1, 1, 0, 0, 2}, {0, 1, 1, 0, 0, 5}, {0, 4, 1, 1, 6, 0}}},
      {4, false, countsOf(projects)},
      {0, false, countsOf(projects)},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.position);
    fs::remove(folder + "Projekte.dbf");
    fs::remove(folder + "Projekte.cdx");
    fs::remove(folder + "Projekte.fpt");
    makeProjects(folder, projects);
    EXPECT_EQ(REDUCEPROJEKT(folder, r.position), r.found);
    EXPECT_EQ(countsOf(readProjects(folder)), r.after);
  }
}

TEST_F(Recount, DeletingAPupilWithoutProjectLeavesTheProjectsAlone) {
  makeProjects(folder, {{1, 5, false, 2, 1, 1, 0, 0, 3}});
  makePupils(folder, {{"5a", "A", "a", 0, 1, 0, 0, 0}, {"5a", "B", "b", 0, 1, 0, 0, 1}});
  const std::string before = rawField(folder + "Projekte.dbf", 1, "TEILNEHMER") +
                             rawField(folder + "Projekte.dbf", 1, "MINUS");
  Pupils s(folder);
  ASSERT_TRUE(s.SETORDER("Zuname"));
  s.GOTOP();
  EXPECT_EQ(deletePupil(s, folder), 0);
  EXPECT_EQ(rawField(folder + "Projekte.dbf", 1, "TEILNEHMER") + rawField(folder + "Projekte.dbf", 1, "MINUS"),
            before);
  EXPECT_TRUE(readPupils(folder)[0].deleted);
  // On a deleted or missing record there is nothing to delete.
  EXPECT_EQ(deletePupil(s, folder), -1);
  s.GOTO(s.RECCOUNT() + 1);
  EXPECT_EQ(deletePupil(s, folder), -1);
  s.GOTO(2);
  EXPECT_EQ(deletePupil(s, folder), 1);
  EXPECT_EQ(countsOf(readProjects(folder)), (std::vector<Counts>{{1, 1, 1, 0, 0, 4}}));
}

// Every write of a deletion failing in turn (and all after it): a pupil
// reported deleted with its project's count lowered is exactly that; one
// whose count write failed is reported so; one not deleted left all as it was.
TEST_F(Recount, ADeletionWhoseCountWriteFailsSaysSo) {
  const std::vector<ProjectRow> projects = {{1, 5, false, 3, 1, 1, 0, 0, 2}};
  const std::vector<Counts> lowered = {{2, 1, 1, 0, 0, 3}};
  int countFailed = 0;
  bool finished = false;
  for (int k = 1; k < 100 && !finished; ++k) {
    SCOPED_TRACE(k);
    for (const char* f : {"Schueler.dbf", "Schueler.cdx", "Projekte.dbf", "Projekte.cdx", "Projekte.fpt"})
      fs::remove(folder + f);
    makeProjects(folder, projects);
    makePupils(folder, {{"5a", "A", "a", 0, 1, 1, 0, 1}});
    long r = 0;
    {
      Pupils s(folder);
      s.GOTOP();
      const FullDiskFrom disk(k);
      r = deletePupil(s, folder);
      finished = disk.failed() == 0;
    }
    const bool deleted = readPupils(folder)[0].deleted;
    const std::vector<Counts> counts = countsOf(readProjects(folder));
    if (r == 1) {
      EXPECT_TRUE(deleted);
      EXPECT_EQ(counts, lowered);
    } else if (r == kCountFailed) {
      ++countFailed;
      EXPECT_TRUE(deleted);
    } else {
      EXPECT_EQ(r, -1);
      EXPECT_FALSE(deleted);
      EXPECT_EQ(counts, countsOf(projects));
    }
    if (finished) {
      EXPECT_EQ(r, 1);
    }
  }
  EXPECT_TRUE(finished);
  EXPECT_GE(countFailed, 1);
  EXPECT_EQ(countFailedText("Der Schüler A, a"),
            "Der Schüler A, a wurde gelöscht. Die Teilnehmerzahlen der Projekte konnten aber nicht gespeichert "
            "werden; sie werden bei der nächsten Zuordnung neu berechnet.");
}

// The same for a class: the number returned is the number of pupils gone,
// and a count that could not be lowered is told.
TEST_F(Recount, DeletingAClassWhoseCountWritesFailSaysSo) {
  bool sawCountFailed = false, finished = false;
  for (int k = 1; k < 200 && !finished; ++k) {
    SCOPED_TRACE(k);
    for (const char* f : {"Schueler.dbf", "Schueler.cdx", "Projekte.dbf", "Projekte.cdx", "Projekte.fpt"})
      fs::remove(folder + f);
    makeProjects(folder, {{1, 9, false, 5, 0, 0, 0, 0, 4}});
    makePupils(folder, {{"5a", "Adam", "a", 0, 0, 0, 0, 1},
                        {"5a", "Bert", "b", 0, 0, 0, 0, 1},
                        {"6b", "Cora", "c", 0, 0, 0, 0, 1}});
    std::uint32_t n = 0;
    bool refused = true, countFailed = false;
    {
      Pupils s(folder);
      ASSERT_TRUE(s.SETORDER("Zuname"));
      const FullDiskFrom disk(k);
      n = deleteClass(s, "5a" + std::string(12, ' '), folder, &refused, &countFailed);
      finished = disk.failed() == 0;
    }
    EXPECT_FALSE(refused);
    std::uint32_t gone = 0;
    for (const PupilRow& p : readPupils(folder)) gone += p.deleted ? 1 : 0;
    EXPECT_EQ(n, gone);
    if (countFailed) {
      sawCountFailed = true;
      EXPECT_GE(n, 1u);
    }
    if (finished) {
      EXPECT_EQ(n, 2u);
      EXPECT_FALSE(countFailed);
      EXPECT_EQ(readProjects(folder)[0].teilnehmer, 3);
    }
  }
  EXPECT_TRUE(finished);
  EXPECT_TRUE(sawCountFailed);
}

TEST_F(Recount, DeletingAClassInAnyOrder) {
  makeProjects(folder, {{1, 9, false, 5, 0, 0, 0, 0, 4}});
  // Adjacent pupils of the class, one of "5ab", one of "5a" with a leading blank.
  for (const char* order : {"Zuname", "Schueler", "Projekt"}) {
    SCOPED_TRACE(order);
    fs::remove(folder + "Schueler.dbf");
    fs::remove(folder + "Schueler.cdx");
    makePupils(folder, {{"5a", "Adam", "a", 0, 0, 0, 0, 1},
                        {"5a", "Bert", "b", 0, 0, 0, 0, 1},
                        {"5ab", "Cora", "c", 0, 0, 0, 0, 1},
                        {" 5a", "Dora", "d", 0, 0, 0, 0, 1},
                        {"5a", "Emil", "e", 0, 0, 0, 0, 0},
                        {"6b", "Fritz", "f", 0, 0, 0, 0, 1}});
    Pupils s(folder);
    ASSERT_TRUE(s.SETORDER(order));
    EXPECT_EQ(deleteClass(s, "5a" + std::string(12, ' '), folder), 3u);
    EXPECT_FALSE(s.suspended());
    EXPECT_FALSE(s.EOF_());
    std::vector<std::string> left;
    for (const PupilRow& p : readPupils(folder))
      if (!p.deleted) left.push_back(p.zuname);
    EXPECT_EQ(left, (std::vector<std::string>{"Cora", "Dora", "Fritz"}));
  }
  // Two pupils with project 1 deleted per run, three runs: 5 - 6 clamps at 0.
  EXPECT_EQ(readProjects(folder)[0].teilnehmer, 0);
}


// Another workstation renames pupils (plain field writes, as the free data
// window does, outside the run lock) while recounts walk the class order:
// a pupil renamed past the walk must not count twice, nor one renamed
// behind it not at all.
TEST_F(Recount, EachPupilCountsOnceWhileAnotherWorkstationRenamesPupils) {
  makeProjects(folder, {{1, 99}, {2, 99}, {3, 99}});
  std::vector<PupilRow> rows;
  for (int i = 0; i < 60; ++i) {
    PupilRow p{"5a", "M" + std::to_string(100 + i), "v" + std::to_string(i), 0, 0, 0, 0, 1 + i % 3};
    rows.push_back(p);
  }
  makePupils(folder, rows);
  int stop[2];
  ASSERT_EQ(::pipe(stop), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Moves pupils between the front and the end of the class order until
    // the pipe is closed.
    ::close(stop[1]);
    xb::setErrorHandler([](xb::ErrorRecord&) { return xb::ErrorAnswer::Default; });
    Pupils other(folder);
    int code = other.USED() ? 0 : 2;
    pollfd done{stop[0], POLLIN, 0};
    for (std::uint32_t n = 0; code == 0 && ::poll(&done, 1, 0) == 0; ++n) {
      other.GOTO(1 + n % 60);
      // A write refused while the recount holds the index is simply not made.
      (void)other.FIELDPUT("ZUNAME_S", xb::Value(std::string(n % 2 ? "A" : "Z") + std::to_string(n % 1000)));
    }
    xb::DBSERVER::CLOSEALL();
    ::_exit(code);
  }
  ::close(stop[0]);
  int wrong = 0;
  Pupils s(folder);
  ASSERT_TRUE(s.SETORDER("Schueler"));
  for (int round = 0; round < 60; ++round) {
    RecordingUi ui;
    s.GOTOP();
    ASSERT_EQ(EINTRAGEN(s, folder, ui).kind, AssignOutcome::Done);
    const std::vector<ProjectRow> p = readProjects(folder);
    for (const ProjectRow& r : p)
      if (r.teilnehmer != 20) {
        ++wrong;
        ADD_FAILURE() << "round " << round << ": project " << r.nr << " counts " << r.teilnehmer << " of 20";
      }
    if (wrong > 5) break;
  }
  ::close(stop[1]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace qx::projectdays::test
