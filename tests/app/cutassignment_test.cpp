// The start after an automatic assignment that was cut between saving the
// pupils and saving the projects' counters: it counts the participants
// again from the pupils, says so and takes the mark away; a mark it
// cannot act on stays and is told at every start.
#include <atomic>
#include <memory>
#include <optional>

#include "data/recountmark.h"
#include "data/tableclasses.h"
#include "data/worklock.h"
#include "data/worklock_testing.h"
#include "datasafety/datafolder/netzwerk.h"
#include "datasafety/datafolder/netzwerk_testing.h"
#include "fixture.h"
#include "platform/win/failpoint.h"
#include "platform/xbase/status.h"
#include "tests/common/other_process.h"
#include "tests/projectdays/school.h"

using namespace qxtest;
using qx::app::StartEnd;
using qx::app::StartSequence;
namespace pd = qx::projectdays;
namespace pt = qx::projectdays::test;

namespace {

const char* const kRecounted =
    "Eine automatische Zuordnung der Projekte wurde an diesem Computer beim Speichern unterbrochen (zum Beispiel "
    "durch einen Absturz, oder weil der Computer angehalten war).\r\nDie Teilnehmerzahlen der Projekte wurden darum "
    "eben aus den Zuordnungen der Schüler neu gezählt und gespeichert; sonst wurde nichts geändert.\r\n\r\nBitte "
    "prüfen Sie die Zuordnung der Schüler und starten Sie sie noch einmal, falls sie nicht vollständig ist.";

const char* const kNotRecounted =
    "Eine automatische Zuordnung der Projekte wurde an diesem Computer beim Speichern unterbrochen. Die "
    "Teilnehmerzahlen der Projekte stimmen darum möglicherweise nicht mit den Zuordnungen der Schüler "
    "überein.\r\nSie konnten jetzt nicht neu gezählt werden, weil an einem anderen Arbeitsplatz gerade Daten "
    "geändert werden (vielleicht läuft die Zuordnung dort noch). Es wurde nichts geändert.\r\n\r\nBitte lassen Sie "
    "die Teilnehmerzahlen bald neu zählen: Öffnen Sie „Daten“ > „Schüler-Daten“, klicken Sie auf „Bearbeiten“, "
    "wählen Sie „Projekte manuell zuordnen“ und klicken Sie dann auf „Beenden“. Bis dahin erscheint dieser Hinweis "
    "bei jedem Start.";

const std::vector<long> kAssigned = {1, 2, 3, 1, 2, 3};
const std::vector<pt::Counts> kUntouched(3, pt::Counts{0, 0, 0, 0, 0, 0});
const std::vector<pt::Counts> kRecountedCounts(3, pt::Counts{2, 0, 0, 0, 0, 8});

class CutAssignmentAtStart : public StartFixture {
 protected:
  std::string data() const { return (schoolFolder() / "Daten").string() + "/"; }

  // Six pupils, three projects of ten places, and an assignment whose
  // counters' write fails once the pupils are written.
  void cutAssignment() {
    const std::string folder = data();
    fs::create_directories(folder);
    for (const char* f : {"Schueler.dbf", "Schueler.cdx", "Projekte.dbf", "Projekte.cdx", "Projekte.fpt"})
      fs::remove(folder + f);
    pt::makeProjects(folder, {{1, 10}, {2, 10}, {3, 10}});
    std::vector<pt::PupilRow> pupils;
    for (int i = 0; i < 6; ++i) pupils.push_back({"5a", "P" + std::to_string(i), "a", 0, 1 + i % 3, 0, 0, 0});
    pt::makePupils(folder, pupils);
    auto past = std::make_shared<std::atomic<bool>>(false);
    const qx::win::FailPointScope cut([past](std::string_view step) {
      if (step == pd::failpoint::kAssignPupilsEnded) *past = true;
      return step == qx::xbase::failpoint::kWrite && past->load();
    });
    // The failed write is the run's own to tell.
    const qx::xbase::ScopedErrorHandler quiet([](qx::xbase::ErrorRecord&) { return qx::xbase::ErrorAnswer::Default; });
    pt::RecordingUi ui;
    qx::data::DBSCHUELER_VO s(folder + "Schueler.dbf");
    EXPECT_EQ(pd::PSHZUORDNEN(s, folder, ui).kind, pd::AssignOutcome::Failed);
    EXPECT_EQ(pt::assigned(pt::readPupils(folder)), kAssigned);
    EXPECT_EQ(pt::countsOf(pt::readProjects(folder)), kUntouched);
    EXPECT_EQ(qx::data::recountMarks(folder).size(), 1u);
  }

  // The boxes of a start, as kind, caption and text; the one that names a
  // folder without locks, as at every start there, left out.
  std::vector<std::string> start() {
    FakeUi ui;
    ui.passwords = {"x"};
    EXPECT_EQ(StartSequence(ui, options()).run(), StartEnd::Normal);
    std::vector<std::string> said;
    for (const Box& b : ui.boxes)
      if (b.text.find("keine Dateisperren") == std::string::npos)
        said.push_back(b.kind + " \"" + b.caption + "\": " + b.text);
    return said;
  }
  static std::string box(const std::string& kind, const std::string& text) { return kind + " \"Hinweis\": " + text; }
};

TEST_F(CutAssignmentAtStart, TheStartCountsTheParticipantsAgainAndSaysSo) {
  for (const bool locks : {true, false}) {
    SCOPED_TRACE(locks ? "a folder with locks" : "a folder without locks between workstations");
    if (!locks)
      qx::datasafety::setLockSupportProbe([](const std::string&) {
        return qx::datasafety::LockSupport{false, "fuse.sshfs"};
      });
    cutAssignment();
    EXPECT_EQ(start(), std::vector<std::string>{box("info", kRecounted)});
    EXPECT_EQ(qx::data::recountMarks(data()), std::vector<std::string>{});
    EXPECT_EQ(pt::countsOf(pt::readProjects(data())), kRecountedCounts);
    EXPECT_EQ(pt::assigned(pt::readPupils(data())), kAssigned);
    // Nothing more to say at the next start.
    EXPECT_EQ(start(), std::vector<std::string>{});
    qx::datasafety::setLockSupportProbe(nullptr);
  }
}

TEST_F(CutAssignmentAtStart, AMarkTheStartCannotActOnStaysAndEveryStartSaysSo) {
  const int wait = qx::data::setWorkLockWait(qx::data::LockKind::Run, 200);
  cutAssignment();
  const std::vector<std::string> marks = qx::data::recountMarks(data());
  {
    // Another workstation runs an assignment or a recount meanwhile.
    const std::string folder = data();
    qx::test::OtherProcess other(
        [folder] { return (new qx::data::WorkLock(folder, qx::data::LockKind::Run))->held(); });
    ASSERT_TRUE(other.held());
    for (int i = 0; i < 2; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(start(), std::vector<std::string>{box("alert", kNotRecounted)});
      EXPECT_EQ(qx::data::recountMarks(data()), marks);
      EXPECT_EQ(pt::countsOf(pt::readProjects(data())), kUntouched);
    }
  }
  EXPECT_EQ(start(), std::vector<std::string>{box("info", kRecounted)});
  EXPECT_EQ(qx::data::recountMarks(data()), std::vector<std::string>{});
  EXPECT_EQ(pt::countsOf(pt::readProjects(data())), kRecountedCounts);
  (void)qx::data::setWorkLockWait(qx::data::LockKind::Run, wait);
}

}  // namespace
