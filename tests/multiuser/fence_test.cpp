// A workstation whose writer lease was taken while it was paused (stopped
// with SIGSTOP past a short stale age, as a closed lid or a frozen machine
// pause it) writes nothing more when it goes on: a batch it had open ends
// without writing, the assignment it was running leaves none of its
// assignments and counters, and it is told. The other workstation's rows
// are all there and every order walks every pupil.
//
// Locally both processes share one kernel, whose locks keep the other one
// out while the paused one holds a batch's locks: there the other one takes
// the lease during the pause and writes once the paused one has gone on.
// Through two mounts of a share (scripts/shares.sh) it writes during the pause.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "data/liveness.h"
#include "data/liveness_testing.h"
#include "data/recountmark.h"
#include "data/userregister.h"
#include "data/writerlease.h"
#include "data/writerlease_testing.h"
#include "datasafety/datafolder/netzwerk.h"
#include "foundation/strings.h"
#include "platform/win/failpoint.h"
#include "platform/win/files.h"
#include "platform/win/process.h"
#include "platform/xbase/server.h"
#include "platform/xbase/server_bag.h"
#include "platform/xbase/writegate.h"
#include "projectdays/core/assignment.h"
#include "tests/multiuser/holder.h"
#include "tests/multiuser/soundindex.h"
#include "tests/multiuser/workstations.h"

namespace qx::multiuser {
namespace {

namespace fs = std::filesystem;
namespace xb = qx::xbase;
namespace pd = qx::projectdays;

long number(const xb::Value& v) { return pd::roundedNumberOf(v); }


struct School {
  std::map<std::uint32_t, std::string> surnames, firstNames;
  std::map<std::uint32_t, long> projekt;
  std::vector<std::vector<long>> counters;  // per project: TEILNEHMER, ERSTWAHL, ZWEITWAHL, DRITTWAHL, PLUS, MINUS
  std::set<std::uint32_t> visible;
};

School readSchool(const std::string& folder) {
  School s;
  xb::DBSERVER p(folder + "Schueler.dbf");
  EXPECT_TRUE(p.USED());
  for (std::uint32_t r = 1; r <= p.RECCOUNT(); ++r) {
    EXPECT_TRUE(p.GOTO(r));
    s.surnames[r] = text(p.FIELDGET("ZUNAME_S"));
    s.firstNames[r] = text(p.FIELDGET("VORNAME_S"));
    s.projekt[r] = number(p.FIELDGET("PROJEKT"));
    if (!p.DELETED()) s.visible.insert(r);
  }
  xb::DBSERVER j(folder + "Projekte.dbf");
  EXPECT_TRUE(j.USED());
  for (std::uint32_t r = 1; r <= j.RECCOUNT(); ++r) {
    EXPECT_TRUE(j.GOTO(r));
    std::vector<long> c;
    for (const char* f : {"TEILNEHMER", "ERSTWAHL", "ZWEITWAHL", "DRITTWAHL", "PLUS", "MINUS"})
      c.push_back(number(j.FIELDGET(f)));
    s.counters.push_back(c);
  }
  return s;
}

class StoppedHolder : public PausingWorkstations {
 protected:
  // A school on `base`, with wishes the assignment made there does not
  // fulfil yet; the folder as `views` see it.
  std::string school(const std::string& base) {
    const std::string folder = newSchool(base, "qxfence", 60);
    if (folder.empty()) return {};
    xb::DBSERVER s(folder + "Schueler.dbf");
    for (std::uint32_t r = 1; r <= s.RECCOUNT(); ++r) {
      EXPECT_TRUE(s.GOTO(r) && s.FIELDPUT("WUNSCH1", xb::Value(double(1 + (r + 2) % 6))) &&
                  s.FIELDPUT("WUNSCH2", xb::Value(double(1 + (r + 4) % 6))));
    }
    EXPECT_TRUE(s.CLOSE());
    return folder;
  }
};

// The holder and the other workstation on `holderView` and `takerView`
// (the folder `folder` through a mount each, or the folder itself), the
// holder paused where `work` calls pause(); the checks of what each did.
struct Outcome {
  std::string holderSaid;
  bool taken = false, otherWrote = false;
};
Outcome pauseAndTakeOver(const std::string& holderView, const std::string& takerView,
                         const std::function<std::string(const std::string& view, const std::function<void()>&)>& work) {
  Outcome o;
  Holder holder(holderView, [&](const std::function<void()>& pause) { return work(holderView, pause); });
  if (!holder.stopAtItsPause()) return o;
  // Where the workstations lock each other out, the paused one's locks keep
  // the other one's writes out; through a share without locks they write now.
  const bool shareWithoutLocks = !datasafety::byteRangeLocks(takerView).ok;
  o.taken = takeTheLease(takerView);
  if (o.taken && shareWithoutLocks) o.otherWrote = writeOtherRows(takerView);
  o.holderSaid = holder.goOn();
  if (o.taken && !shareWithoutLocks) o.otherWrote = writeOtherRows(takerView);
  data::leaveRegister();
  return o;
}

// Records the paused batch appends before its pause.
constexpr int kPausedAppends = 8;

void stoppedInABatch(const std::string& folder, const std::string& holderView, const std::string& takerView) {
  const School before = readSchool(folder);
  const Outcome o = pauseAndTakeOver(holderView, takerView, [](const std::string& view, const std::function<void()>& pause) {
    xb::DBSERVER s(view + "Schueler.dbf");
    if (!s.USED() || !s.beginBatch()) return std::string("no batch");
    bool ok = true;
    for (std::uint32_t r = 1; ok && r <= 6; ++r) ok = s.GOTO(r) && s.FIELDPUT("ZUNAME_S", xb::Value("Gestoppt " + std::to_string(r)));
    for (int i = 1; ok && i <= kPausedAppends; ++i)
      ok = s.APPEND() && s.FIELDPUT("KLASSE", xb::Value(std::string("5a"))) &&
           s.FIELDPUT("ZUNAME_S", xb::Value("Angehängt " + std::to_string(i))) && s.FIELDPUT("WUNSCH1", xb::Value(2.0));
    pause();
    for (std::uint32_t r = 7; ok && r <= 12; ++r) ok = s.GOTO(r) && s.FIELDPUT("ZUNAME_S", xb::Value("Gestoppt " + std::to_string(r)));
    std::vector<xb::Code> raised;
    xb::ScopedErrorHandler told([&](xb::ErrorRecord& e) {
      raised.push_back(e.code);
      return xb::ErrorAnswer::Default;
    });
    const bool ended = s.endBatch();
    const bool later = s.GOTO(13) && s.FIELDPUT("ZUNAME_S", xb::Value(std::string("Danach")));
    return std::string(ok ? "" : "a write inside failed, ") + (ended ? "ended" : "refused") + ", " +
           (s.stopped().code() == xb::Code::Fenced ? "stopped" : "not stopped") + ", later write " +
           (later ? "made" : "refused") + ", told " + (!raised.empty() && raised.front() == xb::Code::Fenced ? "fenced" : "?");
  });
  ASSERT_TRUE(o.taken) << "the other workstation never got the lease";
  EXPECT_EQ(o.holderSaid, "refused, stopped, later write refused, told fenced");
  EXPECT_TRUE(o.otherWrote);
  const School after = readSchool(folder);
  // Nothing of the paused batch, everything of the other workstation.
  for (const auto& [r, name] : after.surnames) EXPECT_EQ(name.find("Gestoppt"), std::string::npos) << r;
  for (const auto& [r, name] : after.surnames) EXPECT_NE(name, "Danach") << r;
  std::size_t appended = 0;
  for (const auto& [r, name] : after.surnames) appended += name.rfind("Angehängt", 0) == 0;
  EXPECT_EQ(appended, 0u);
  std::set<std::string> others;
  for (const auto& [r, name] : after.surnames)
    if (name.rfind("Andere ", 0) == 0) others.insert(name);
  EXPECT_EQ(others, (std::set<std::string>{"Andere 1", "Andere 2", "Andere 3"}));
  EXPECT_EQ(after.firstNames.at(5), "Übernommen");
  EXPECT_EQ(after.surnames.size(), before.surnames.size() + 3);
  expectIndexesSound(folder);
  std::size_t stopped = 0;
  for (const auto& [r, name] : after.surnames) stopped += name.find("Gestoppt") != std::string::npos || name == "Danach";
  std::cout << "[ figures  ] " << holderView << " / " << takerView << ", stopped in a batch: 13 changes and "
            << kPausedAppends << " appends of the stopped side, " << stopped << " changes and " << appended
            << " appends of them in the table; the other side's 4 writes, "
            << others.size() + (after.firstNames.at(5) == "Übernommen") << " there; the stopped side: " << o.holderSaid
            << (::testing::Test::HasFailure() ? "; FAULTS" : "; no faults") << "\n";
}

// `passes`: paused while it assigns in memory, before anything is written;
// else paused on its closing walk, with both tables' batches open.
void stoppedInTheAssignment(const std::string& folder, const std::string& holderView, const std::string& takerView,
                            bool passes) {
  const School before = readSchool(folder);
  const Outcome o = pauseAndTakeOver(
      holderView, takerView, [passes](const std::string& view, const std::function<void()>& pause) {
        struct Ui : pd::SilentAssignUi {
          std::function<void()> pause;
          std::string when;
          std::vector<std::string> alerts;
          void FABMESSAGEALERT(const std::string& t, const std::string& c) override {
            SilentAssignUi::FABMESSAGEALERT(t, c);
            alerts.push_back(t);
          }
          void progressUpdate(std::uint32_t, const std::string& t) override {
            if (pause && t == when) {
              pause();
              pause = nullptr;
            }
          }
        } ui;
        ui.pause = pause;
        ui.when = passes ? "Zweitwünwsche erfüllen" : "Schüler ohne Projekte";
        xb::DBSERVER s(view + "Schueler.dbf");
        const pd::AssignOutcome out = pd::PSHZUORDNEN(s, view, ui);
        std::string said = out.kind == pd::AssignOutcome::Failed ? "failed" : "kind " + std::to_string(out.kind);
        if (!s.CLOSE()) said += " (not closed cleanly)";
        for (const std::string& a : ui.alerts) said += ": " + a;
        return said;
      });
  ASSERT_TRUE(o.taken) << "the other workstation never got the lease";
  EXPECT_EQ(o.holderSaid,
            "failed: Die automatische Zuordnung wurde unterbrochen: Dieser Arbeitsplatz war eine Weile angehalten "
            "oder ohne Verbindung zum Datenverzeichnis (zum Beispiel im Ruhezustand), und inzwischen durfte ein "
            "anderer Arbeitsplatz die Daten ändern.\r\nVon der Zuordnung wurde darum nichts gespeichert; die "
            "Zuordnungen und Projektzahlen sind wie vorher.\r\nBitte starten Sie die Zuordnung noch einmal.");
  EXPECT_TRUE(o.otherWrote);
  const School after = readSchool(folder);
  // None of its assignments and counters; the other workstation's rows.
  for (const auto& [r, p] : before.projekt) EXPECT_EQ(after.projekt.at(r), p) << r;
  EXPECT_EQ(after.counters, before.counters);
  EXPECT_EQ(after.surnames.size(), before.surnames.size() + 3);
  EXPECT_EQ(after.firstNames.at(5), "Übernommen");
  expectIndexesSound(folder);
  std::size_t changed = 0;
  for (const auto& [r, p] : before.projekt) changed += after.projekt.at(r) != p;
  std::cout << "[ figures  ] " << holderView << " / " << takerView << ", stopped in the assignment ("
            << (passes ? "its passes" : "its closing walk, batches open") << "): " << changed
            << " assignments and " << (after.counters == before.counters ? 0 : 1)
            << " counter changes in the tables; the other side's 4 writes, "
            << (after.surnames.size() - before.surnames.size()) + (after.firstNames.at(5) == "Übernommen")
            << " there; told: " << o.holderSaid << (::testing::Test::HasFailure() ? "; FAULTS" : "; no faults") << "\n";
}

// Whether every project's TEILNEHMER counts the visible pupils assigned to
// it, and PLUS and MINUS follow from it and the stored demand.
std::string countersDisagree(const std::string& folder) {
  const School s = readSchool(folder);
  xb::DBSERVER j(folder + "Projekte.dbf");
  std::string wrong;
  for (std::size_t k = 0; k < s.counters.size(); ++k) {
    long taken = 0;
    for (const std::uint32_t r : s.visible) taken += s.projekt.at(r) == static_cast<long>(k + 1);
    const std::vector<long>& c = s.counters[k];
    const long maximum = j.GOTO(static_cast<std::uint32_t>(k + 1)) ? number(j.FIELDGET("MAXIMUM")) : -1;
    const pd::Counters rule = pd::counterRule(maximum, taken, c[1] + c[2] + c[3]);
    if (c[0] != taken || c[4] != rule.plus || c[5] != rule.minus)
      wrong += " project " + std::to_string(k + 1) + ": " + std::to_string(c[0]) + " counted, " +
               std::to_string(taken) + " assigned;";
  }
  return wrong;
}

// Paused once the pupils' batch has ended, before the projects' batch
// ends: the pupils keep their new projects, the counters stay old, and the
// assignment's recount mark says so; the next start (a fresh process on
// the other view) counts the participants again and takes the mark away.
void stoppedBetweenTheBatches(const std::string& folder, const std::string& holderView, const std::string& takerView) {
  {
    // Nobody assigned and nobody counted yet: every place the run gives changes a counter.
    xb::DBSERVER s(folder + "Schueler.dbf");
    for (std::uint32_t r = 1; r <= s.RECCOUNT(); ++r) EXPECT_TRUE(s.GOTO(r) && s.FIELDPUT("PROJEKT", xb::Value(0.0)));
    pd::SilentAssignUi ui;
    EXPECT_EQ(pd::EINTRAGEN(s, folder, ui).kind, pd::AssignOutcome::Done);
    EXPECT_TRUE(s.CLOSE());
  }
  ASSERT_EQ(countersDisagree(folder), "");
  const School before = readSchool(folder);
  const Outcome o =
      pauseAndTakeOver(holderView, takerView, [](const std::string& view, const std::function<void()>& pause) {
        const win::FailPointScope between([pause](std::string_view step) {
          if (step == pd::failpoint::kAssignPupilsEnded) pause();
          return false;
        });
        struct Ui : pd::SilentAssignUi {
          std::string said;
          void FABMESSAGEALERT(const std::string& t, const std::string& c) override {
            SilentAssignUi::FABMESSAGEALERT(t, c);
            said += ": " + t;
          }
        } ui;
        xb::DBSERVER s(view + "Schueler.dbf");
        const pd::AssignOutcome out = pd::PSHZUORDNEN(s, view, ui);
        std::string said = out.kind == pd::AssignOutcome::Failed ? "failed" : "kind " + std::to_string(out.kind);
        if (!s.CLOSE()) said += " (not closed cleanly)";
        return said + ui.said;
      });
  ASSERT_TRUE(o.taken) << "the other workstation never got the lease";
  EXPECT_EQ(o.holderSaid,
            "failed: Die automatische Zuordnung wurde beim Speichern unterbrochen: Dieser Arbeitsplatz war eine Weile "
            "angehalten oder ohne Verbindung zum Datenverzeichnis (zum Beispiel im Ruhezustand), und inzwischen "
            "durfte ein anderer Arbeitsplatz die Daten ändern.\r\nNur ein Teil der Zuordnung wurde gespeichert; die "
            "Teilnehmerzahlen der Projekte werden beim nächsten Start von QX-Projekt (hier oder an einem anderen "
            "Arbeitsplatz) aus den Zuordnungen der Schüler neu gezählt.\r\nBitte starten Sie die Zuordnung noch "
            "einmal.");
  EXPECT_TRUE(o.otherWrote);
  const School cut = readSchool(folder);
  std::size_t changed = 0;
  for (const auto& [r, p] : before.projekt) changed += cut.projekt.at(r) != p;
  EXPECT_GT(changed, 0u);
  EXPECT_EQ(cut.counters, before.counters);
  EXPECT_NE(countersDisagree(folder), "");
  EXPECT_EQ(data::recountMarks(folder).size(), 1u);
  expectIndexesSound(folder);

  Holder start(takerView, [&takerView](const std::function<void()>&) {
    const pd::CutRecount r = pd::recountAfterCut(takerView);
    return std::string(r.recounted ? "recounted: " : "not recounted: ") + r.text;
  });
  const std::string started = start.goOn();
  EXPECT_EQ(started, "recounted: " + pd::recountedAfterCutText({win::workstationName()}));
  EXPECT_EQ(data::recountMarks(folder), std::vector<std::string>{});
  EXPECT_EQ(countersDisagree(folder), "");
  const School after = readSchool(folder);
  EXPECT_EQ(after.projekt, cut.projekt);
  std::cout << "[ figures  ] " << holderView << " / " << takerView << ", stopped between the batches: " << changed
            << " assignments written, counters " << (cut.counters == before.counters ? "old" : "changed")
            << "; the next start: " << started.substr(0, started.find(':'))
            << (::testing::Test::HasFailure() ? "; FAULTS" : "; no faults") << "\n";
}

TEST_F(StoppedHolder, PausedInABatchItWritesNothingMoreOnALocalFolder) {
  const std::string folder = school(fs::temp_directory_path().string());
  ASSERT_FALSE(folder.empty());
  stoppedInABatch(folder, folder, folder);
}

TEST_F(StoppedHolder, PausedInTheAssignmentItLeavesNoneOfItOnALocalFolder) {
  for (const bool passes : {true, false}) {
    SCOPED_TRACE(passes ? "paused in the passes" : "paused on the closing walk, its batches open");
    const std::string folder = school(fs::temp_directory_path().string());
    ASSERT_FALSE(folder.empty());
    stoppedInTheAssignment(folder, folder, folder, passes);
  }
}

TEST_F(StoppedHolder, PausedBetweenTheAssignmentsBatchesTheNextStartCountsAgainOnALocalFolder) {
  const std::string folder = school(fs::temp_directory_path().string());
  ASSERT_FALSE(folder.empty());
  stoppedBetweenTheBatches(folder, folder, folder);
}

// The same through two mounts of a share prepared outside the test:
// QX_TEST_SHARE_MOUNTS="name=server folder:first mount:second mount;...".
TEST_F(StoppedHolder, PausedOnOneMountTheOtherWritesAndItWritesNothingMore) {
  const std::vector<MountedTwice> shares = sharesMountedTwice();
  if (shares.empty()) GTEST_SKIP() << "QX_TEST_SHARE_MOUNTS names no share mounted twice";
  for (const MountedTwice& share : shares) {
    SCOPED_TRACE(share.name);
    const std::string& server = share.server;
    const auto views = [&](const std::string& folder) { return share.views(folder); };
    {
      SCOPED_TRACE("in a batch");
      const std::string folder = school(server);
      const auto [h, t] = views(folder);
      stoppedInABatch(folder, h, t);
    }
    for (const bool passes : {true, false}) {
      SCOPED_TRACE(passes ? "in the assignment's passes" : "on the assignment's closing walk");
      const std::string folder = school(server);
      const auto [h, t] = views(folder);
      stoppedInTheAssignment(folder, h, t, passes);
    }
    {
      SCOPED_TRACE("between the assignment's batches");
      const std::string folder = school(server);
      const auto [h, t] = views(folder);
      stoppedBetweenTheBatches(folder, h, t);
    }
  }
}

}  // namespace
}  // namespace qx::multiuser
