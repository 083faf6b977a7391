// An automatic assignment cut between its two batches (the pupils written,
// the counters not) leaves its recount mark, and the recount the start
// runs sets the counters right and takes the mark away; a run that wrote
// everything, or nothing, leaves none.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>

#include "data/recountmark.h"
#include "data/tableclasses.h"
#include "data/userregister.h"
#include "data/worklock.h"
#include "data/worklock_testing.h"
#include "platform/win/process.h"
#include "platform/xbase/writegate.h"
#include "tests/common/other_process.h"
#include "tests/projectdays/school.h"

namespace qx::projectdays::test {
namespace {

struct Pupils : data::DBSCHUELER_VO {
  explicit Pupils(const std::string& folder) : data::DBSCHUELER_VO(folder + "Schueler.dbf") {}
};

const char* const kLapsedPart =
    "Die automatische Zuordnung wurde beim Speichern unterbrochen: Dieser Arbeitsplatz war eine Weile angehalten "
    "oder ohne Verbindung zum Datenverzeichnis (zum Beispiel im Ruhezustand), und inzwischen durfte ein anderer "
    "Arbeitsplatz die Daten ändern.\r\nNur ein Teil der Zuordnung wurde gespeichert; die Teilnehmerzahlen der "
    "Projekte werden beim nächsten Start von QX-Projekt (hier oder an einem anderen Arbeitsplatz) aus den "
    "Zuordnungen der Schüler neu gezählt.\r\nBitte starten Sie die Zuordnung noch einmal.";
const char* const kWriteFailedPart =
    "Nicht alle Änderungen konnten gespeichert werden; die Teilnehmerzahlen der Projekte werden beim nächsten Start "
    "von QX-Projekt (hier oder an einem anderen Arbeitsplatz) aus den Zuordnungen der Schüler neu gezählt. Bitte "
    "prüfen Sie die Zuordnung und wiederholen Sie sie.";

// How a run is cut: the counters' write fails as on a full disk, or the
// right to write lapses (a fence of the folder), once the pupils' batch
// has ended; or the right lapses just before the pupils' batch ends, or
// nothing at all.
enum class Cut { None, CountersFail, FenceAfterPupils, FenceBeforePupils };

class CutRun {
 public:
  CutRun(const std::string& folder, Cut cut)
      : folder_(folder),
        scope_([now = now_, cut](std::string_view step) {
          if (step == (cut == Cut::FenceBeforePupils ? failpoint::kAssignPupilsEnding : failpoint::kAssignPupilsEnded))
            *now = true;
          return cut == Cut::CountersFail && step == xb::failpoint::kWrite && now->load();
        }) {
    if (cut == Cut::FenceAfterPupils || cut == Cut::FenceBeforePupils)
      xb::setWriteGate(folder, [] { return true; }, [now = now_] { return !now->load(); });
  }
  ~CutRun() { xb::setWriteGate(folder_, {}); }
  CutRun(const CutRun&) = delete;
  CutRun& operator=(const CutRun&) = delete;

 private:
  std::string folder_;
  std::shared_ptr<std::atomic<bool>> now_ = std::make_shared<std::atomic<bool>>(false);  // cut from here on
  win::FailPointScope scope_;
};

class CutAssignment : public SchoolTest {
 protected:
  // Six pupils whose first wishes the three projects (ten places each) fulfil; nobody assigned yet.
  void makeSchool() {
    for (const char* f : {"Schueler.dbf", "Schueler.cdx", "Projekte.dbf", "Projekte.cdx", "Projekte.fpt"})
      fs::remove(folder + f);
    fs::remove_all(folder + data::kRegisterFolder);
    makeProjects(folder, {{1, 10}, {2, 10}, {3, 10}});
    std::vector<PupilRow> pupils;
    for (int i = 0; i < 6; ++i) pupils.push_back({"5a", "P" + std::to_string(i), "a", 0, 1 + i % 3, 0, 0, 0});
    makePupils(folder, pupils);
  }
  // The assignment, cut as told; the boxes it showed.
  std::vector<RecordingUi::Box> assign(Cut cut, AssignOutcome::Kind* kind = nullptr) {
    const CutRun run(folder, cut);
    RecordingUi ui;
    Pupils s(folder);
    const AssignOutcome out = PSHZUORDNEN(s, folder, ui);
    if (kind) *kind = out.kind;
    return ui.boxes;
  }
  // A mark of another workstation's cut run, as its file would read.
  void plantMark(const std::string& name, const std::string& text) {
    fs::create_directories(folder + data::kRegisterFolder);
    std::ofstream(folder + data::kRegisterFolder + "/" + name) << text;
  }
};

const std::vector<long> kAssigned = {1, 2, 3, 1, 2, 3};
const std::vector<Counts> kUntouched(3, Counts{0, 0, 0, 0, 0, 0});
const std::vector<Counts> kRecounted(3, Counts{2, 0, 0, 0, 0, 8});  // the stored demand (none) stays

// A run cut between its batches leaves its mark, the pupils written and the
// counters old; one that wrote everything, or nothing, leaves none.
TEST_F(CutAssignment, CutBetweenTheBatchesItLeavesItsMarkAndTheRecountSetsTheCountersRight) {
  const std::vector<long> none(6, 0);
  struct Case {
    const char* name;
    Cut cut;
    AssignOutcome::Kind kind;
    RecordingUi::Box told;
    std::vector<long> assigned;
    std::vector<Counts> counts;
    bool marked;
  };
  const Case cases[] = {
      {"not cut", Cut::None, AssignOutcome::Done, {"info", "Projekte wurden automatisch zugeordnet.", "Info"},
       kAssigned, std::vector<Counts>(3, Counts{2, 2, 0, 0, 0, 8}), false},
      {"the right to write lapses before the pupils' batch ends", Cut::FenceBeforePupils, AssignOutcome::Failed,
       {"alert",
        "Die automatische Zuordnung wurde unterbrochen: Dieser Arbeitsplatz war eine Weile angehalten oder ohne "
        "Verbindung zum Datenverzeichnis (zum Beispiel im Ruhezustand), und inzwischen durfte ein anderer Arbeitsplatz "
        "die Daten ändern.\r\nVon der Zuordnung wurde darum nichts gespeichert; die Zuordnungen und Projektzahlen sind "
        "wie vorher.\r\nBitte starten Sie die Zuordnung noch einmal.",
        "Hinweis"},
       none, kUntouched, false},
      {"the counters' write fails", Cut::CountersFail, AssignOutcome::Failed, {"alert", kWriteFailedPart, "Hinweis"},
       kAssigned, kUntouched, true},
      {"the right to write lapses between the batches", Cut::FenceAfterPupils, AssignOutcome::Failed,
       {"alert", kLapsedPart, "Hinweis"}, kAssigned, kUntouched, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    makeSchool();
    AssignOutcome::Kind kind{};
    EXPECT_EQ(assign(c.cut, &kind), std::vector<RecordingUi::Box>{c.told});
    EXPECT_EQ(kind, c.kind);
    EXPECT_EQ(assigned(readPupils(folder)), c.assigned);
    EXPECT_EQ(countsOf(readProjects(folder)), c.counts);
    EXPECT_EQ(data::recountMarks(folder).size(), c.marked ? 1u : 0u);

    // The start's recount acts on the mark alone.
    const CutRecount r = recountAfterCut(folder);
    EXPECT_EQ(r.marked, c.marked);
    EXPECT_EQ(r.recounted, c.marked);
    EXPECT_EQ(r.text, c.marked ? recountedAfterCutText({win::workstationName()}) : std::string());
    EXPECT_EQ(r.text.find("an diesem Computer beim Speichern unterbrochen") != std::string::npos, c.marked);
    EXPECT_EQ(data::recountMarks(folder), std::vector<std::string>{});
    EXPECT_EQ(countsOf(readProjects(folder)), c.marked ? kRecounted : c.counts);
    EXPECT_EQ(assigned(readPupils(folder)), c.assigned);
    // Nothing more to do at the next start.
    const CutRecount again = recountAfterCut(folder);
    EXPECT_FALSE(again.marked);
    EXPECT_EQ(again.text, "");
  }
}

// A mark that stood before goes with a run that sets every counter right
// (an assignment, a recount), and stays with one that was refused.
TEST_F(CutAssignment, TheMarksOfEarlierCutsGoWithTheNextRunThatWritesTheCounters) {
  const std::string earlier = std::string(data::kRecountMarkPrefix) + "pc2-4711-0badf00d" + data::kRecountMarkSuffix;
  struct Case {
    const char* name;
    std::function<AssignOutcome::Kind(const std::string& folder)> run;
    AssignOutcome::Kind kind;
    bool stays;
  };
  const Case cases[] = {
      {"an assignment", [](const std::string& f) { RecordingUi ui; Pupils s(f); return PSHZUORDNEN(s, f, ui).kind; },
       AssignOutcome::Done, false},
      {"a recount", [](const std::string& f) { RecordingUi ui; Pupils s(f); return EINTRAGEN(s, f, ui).kind; },
       AssignOutcome::Done, false},
      {"a recount stopped by duplicate wishes",
       [](const std::string& f) {
         makePupils(f, {{"5a", "D", "d", 0, 1, 1, 1, 1}});
         RecordingUi ui;
         Pupils s(f);
         return EINTRAGEN(s, f, ui).kind;
       },
       AssignOutcome::Duplicate, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    makeSchool();
    plantMark(earlier, "QXUSER 1\nhost=pc2\npid=4711\nbeat=000000000000\n");
    EXPECT_EQ(c.run(folder), c.kind);
    EXPECT_EQ(data::recountMarks(folder), c.stays ? std::vector<std::string>{earlier} : std::vector<std::string>{});
  }
}

// Without its mark the assignment does not begin: a cut could not be found later.
TEST_F(CutAssignment, WhenTheMarkCannotBeMadeNothingIsAssigned) {
  makeSchool();
  const win::FailPointScope fail([](std::string_view step) { return step == data::failpoint::kRecountMarkMake; });
  RecordingUi ui;
  {
    Pupils s(folder);
    EXPECT_EQ(PSHZUORDNEN(s, folder, ui).kind, AssignOutcome::Refused);
  }
  EXPECT_EQ(ui.boxes, (std::vector<RecordingUi::Box>{
                          {"alert",
                           "Die automatische Zuordnung wurde nicht gestartet: Im Ordner\r\n" + folder +
                               "QXUser\r\nließ sich der Vermerk nicht anlegen, an dem eine beim Speichern "
                               "unterbrochene Zuordnung später erkannt wird.\r\nEs wurde nichts zugeordnet und nichts "
                               "geändert.\r\n\r\nBitte lassen Sie den Administrator prüfen, ob alle Benutzer von "
                               "QX-Projekt in diesem Ordner Dateien anlegen dürfen und ob auf dem Laufwerk noch Platz "
                               "ist.",
                           "Hinweis"}}));
  EXPECT_EQ(assigned(readPupils(folder)), std::vector<long>(6, 0));
  EXPECT_EQ(countsOf(readProjects(folder)), kUntouched);
  EXPECT_EQ(data::recountMarks(folder), std::vector<std::string>{});
}

// The workstations the box names come from the marks, read as outside
// input: a mark that is too long, or no entry, names none; a link or a
// folder under a mark's name is no mark.
TEST_F(CutAssignment, TheBoxNamesTheWorkstationsOfTheMarks) {
  const auto name = [](const char* who) {
    return std::string(data::kRecountMarkPrefix) + who + "-1-00000001" + data::kRecountMarkSuffix;
  };
  const std::string entry = "QXUSER 1\nhost=pc2\npid=4711\nbeat=000000000000\n";
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> marks;  // file name, text
    std::string where;
  };
  const Case cases[] = {
      {"another workstation", {{name("pc2"), entry}}, "am Arbeitsplatz „pc2“"},
      {"two", {{name("pc2"), entry}, {name("pc3"), "QXUSER 1\nhost=pc3\npid=1\nbeat=000000000001\n"}},
       "an den Arbeitsplätzen „pc2“, „pc3“"},
      {"a mark that is too long", {{name("pc2"), entry + std::string(600, 'x') + "\n"}}, "an einem Arbeitsplatz"},
      {"a mark that is no entry", {{name("pc2"), "host=pc2\n"}}, "an einem Arbeitsplatz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    makeSchool();
    for (const auto& [file, text] : c.marks) plantMark(file, text);
    // Neither counts as a mark.
    fs::create_directory(folder + data::kRegisterFolder + "/" + name("dir"));
    fs::create_symlink(folder + "Projekte.dbf", folder + data::kRegisterFolder + "/" + name("link"));
    const CutRecount r = recountAfterCut(folder);
    EXPECT_TRUE(r.recounted);
    EXPECT_EQ(r.text.rfind("Eine automatische Zuordnung der Projekte wurde " + c.where + " beim Speichern", 0), 0u)
        << r.text;
    // No pupil has a project yet.
    EXPECT_EQ(countsOf(readProjects(folder)), std::vector<Counts>(3, Counts{0, 0, 0, 0, 0, 10}));
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(folder + data::kRegisterFolder))
      left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{name("dir"), name("link")}));
    EXPECT_TRUE(fs::exists(folder + "Projekte.dbf"));
  }
}

// A mark the start cannot act on stays, and the box says what to do.
TEST_F(CutAssignment, AMarkThatCannotBeActedOnStaysAndIsTold) {
  const int wait = data::setWorkLockWait(data::LockKind::Run, 200);
  struct Case {
    const char* name;
    AssignOutcome::Kind kind;
    std::string why;
  };
  const Case cases[] = {
      {"another workstation runs an assignment", AssignOutcome::Busy,
       "Sie konnten jetzt nicht neu gezählt werden, weil an einem anderen Arbeitsplatz gerade Daten geändert werden "
       "(vielleicht läuft die Zuordnung dort noch). Es wurde nichts geändert."},
      {"the new counters cannot be written", AssignOutcome::Failed,
       "Sie konnten jetzt nicht neu gezählt werden, weil die neuen Zahlen nicht gespeichert werden konnten."},
      {"the projects table is damaged", AssignOutcome::Refused,
       "Sie konnten jetzt nicht neu gezählt werden, weil die Schüler- oder Projektdaten nicht gelesen werden "
       "konnten. Es wurde nichts geändert."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    makeSchool();
    (void)assign(Cut::CountersFail);
    const std::vector<std::string> marks = data::recountMarks(folder);
    ASSERT_EQ(marks.size(), 1u);
    std::optional<qx::test::OtherProcess> other;
    std::optional<FullDiskFrom> disk;
    if (c.kind == AssignOutcome::Busy) {
      // Held in the child until it ends.
      other.emplace([f = folder] { return (new data::WorkLock(f, data::LockKind::Run))->held(); });
      ASSERT_TRUE(other->held());
    }
    if (c.kind == AssignOutcome::Failed) disk.emplace(1);
    if (c.kind == AssignOutcome::Refused) {
      // Garbage in the first project's deleted flag.
      std::fstream t(folder + "Projekte.dbf", std::ios::in | std::ios::out | std::ios::binary);
      unsigned char header[10] = {};
      t.read(reinterpret_cast<char*>(header), sizeof header);
      t.seekp(header[8] | (header[9] << 8));
      t.put('Q');
    }
    const CutRecount r = recountAfterCut(folder);
    disk.reset();
    other.reset();
    EXPECT_TRUE(r.marked);
    EXPECT_FALSE(r.recounted);
    EXPECT_EQ(r.text,
              "Eine automatische Zuordnung der Projekte wurde an diesem Computer beim Speichern unterbrochen. Die "
              "Teilnehmerzahlen der Projekte stimmen darum möglicherweise nicht mit den Zuordnungen der Schüler "
              "überein.\r\n" +
                  c.why +
                  "\r\n\r\nBitte lassen Sie die Teilnehmerzahlen bald neu zählen: Öffnen Sie „Daten“ > "
                  "„Schüler-Daten“, klicken Sie auf „Bearbeiten“, wählen Sie „Projekte manuell zuordnen“ und "
                  "klicken Sie dann auf „Beenden“. Bis dahin erscheint dieser Hinweis bei jedem Start.");
    EXPECT_EQ(data::recountMarks(folder), marks);
  }
  (void)data::setWorkLockWait(data::LockKind::Run, wait);
}

}  // namespace
}  // namespace qx::projectdays::test
