// Whole-file replaces on a data folder without locks between workstations.
//
// A workstation that opened the pupils table while another one packed it
// (the start's reorganisation), reorganised it or read a backup back
// writes, once it holds the lease, into the table as it is now: its first
// write finds the file replaced and is refused, the table is opened again,
// and every write it was told was made is there afterwards, every order
// sound. A replace stopped (SIGSTOP) past the stale age at its first
// rename, or after the pupils' index was erased, writes nothing more when
// it goes on and says so; the other workstation's rows are all there.
//
// The first needs two mounts of a share (scripts/shares.sh): on one
// computer the replace's exclusive lock keeps the other workstation's open
// out. The second runs on a local folder as well.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "data/filecheck.h"
#include "data/liveness.h"
#include "data/liveness_testing.h"
#include "data/reorganisation.h"
#include "data/safecommit.h"
#include "data/schema.h"
#include "data/services.h"
#include "datasafety/datafolder/netzwerk.h"
#include "platform/win/failpoint.h"
#include "platform/xbase/files.h"
#include "platform/xbase/server.h"
#include "tests/multiuser/holder.h"
#include "tests/multiuser/soundindex.h"
#include "tests/multiuser/workstations.h"

namespace qx::multiuser {
namespace {

namespace fs = std::filesystem;
namespace xb = qx::xbase;

constexpr int kPupils = 60;
const char* const kTables[] = {"Schueler.dbf", "Schueler.cdx", "Projekte.dbf", "Projekte.fpt", "Projekte.cdx"};

std::string firstName(int i) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "V%03d", i);
  return buf;
}

// The replace one workstation runs, paused where it calls pause().
struct Replace {
  const char* name;
  const char* step;  // the fail point it pauses at (its first call)
  const char* done;  // what it answers when it has done its work
  std::function<std::string(const std::string& view, const std::string& settings)> run;
};

// Runs `run` with a pause at the first call of `step`.
std::string pausedAt(const char* step, const std::function<void()>& pause, const std::function<std::string()>& run) {
  bool paused = false;
  win::FailPointScope at([&](std::string_view s) {
    if (s == step && !paused) {
      paused = true;
      pause();
    }
    return false;
  });
  return run();
}

// What a maintenance run told the user.
struct TellingUi : data::SilentUi {
  void info(const std::string&, const std::string& t) override { told += t; }
  void alert(const std::string&, const std::string& t) override { told += t; }
  std::string told;
};

std::vector<Replace> replaces(const std::string& backup) {
  return {
      {"the start's pack", xb::failpoint::kPackRename, "packed",
       [](const std::string& view, const std::string& settings) {
         TellingUi ui;
         return data::reorganisationAlt({view, settings}, ui) ? std::string("packed") : "not packed: " + ui.told;
       }},
      {"the reorganisation", xb::failpoint::kPackRename, "reorganised",
       [](const std::string& view, const std::string& settings) {
         TellingUi ui;
         const bool done = data::reorganisation({view, settings}, ui, std::tm{}, data::ReorgCaller::AfterCheck);
         return done ? std::string("reorganised") : "not reorganised: " + ui.told;
       }},
      {"the restore", data::failpoint::kCommitMoveOld, "restored",
       [backup](const std::string& view, const std::string&) {
         data::SafeCommit commit(view);
         const std::string staging = commit.stagingFor(view, "Daten");
         for (const char* f : kTables) fs::copy_file(backup + f, staging + f);
         commit.take(view, staging);
         const data::CommitResult r = commit.commit({nullptr, ""});
         return r ? std::string("restored") : "not restored: " + r.message();
       }},
  };
}

// What the other workstation was told of its writes.
struct Writes {
  std::vector<std::string> added;                // first names of new pupils
  std::map<std::string, std::string> renamed;    // first name -> surname
  int replaced = 0, held = 0;                    // refusals: the table replaced; the folder held elsewhere
};

// A write as a user makes it at the pupils window: refused because the
// table was replaced under the window, it is made again once the window
// opened the table anew; refused because another workstation holds the
// data folder, it is tried again a moment later.
bool asUser(xb::DBSERVER& s, Writes& w, const std::function<bool()>& write) {
  xb::ScopedErrorHandler told([](xb::ErrorRecord&) { return xb::ErrorAnswer::Default; });
  for (int attempt = 0; attempt < 300; ++attempt) {
    if (write()) return true;
    const xb::Code stopped = s.stopped().code();
    if (stopped == xb::Code::Replaced || stopped == xb::Code::OutOfStep) {
      ++w.replaced;
      if (!s.REOPEN()) return false;
      continue;
    }
    const xb::Code code = s.status().code();
    if (code != xb::Code::LockRefused && code != xb::Code::AppendLockRefused && code != xb::Code::SharingViolation)
      return false;
    ++w.held;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

// Goes to the pupil of that first name, walking the records (the table
// may have no orders just now).
bool findPupil(xb::DBSERVER& s, const std::string& first) {
  for (std::uint32_t r = 1; r <= s.RECCOUNT(); ++r)
    if (s.GOTO(r) && !s.DELETED() && text(s.FIELDGET("VORNAME_S")) == first) return true;
  return false;
}

// The other workstation's work: a new pupil and a surname changed, `rounds` times.
void work(xb::DBSERVER& s, Writes& w, int rounds) {
  for (int k = 1; k <= rounds; ++k) {
    const std::string added = "B" + std::to_string(k);
    if (asUser(s, w, [&] {
          return s.APPEND() && s.FIELDPUT("KLASSE", xb::Value(std::string("7b"))) &&
                 s.FIELDPUT("ZUNAME_S", xb::Value(std::string("Neu"))) && s.FIELDPUT("VORNAME_S", xb::Value(added)) &&
                 s.COMMIT();
        }))
      w.added.push_back(added);
    const std::string who = firstName(5 * k - 4), surname = "Geaendert " + std::to_string(k);  // none deleted
    if (asUser(s, w, [&] { return findPupil(s, who) && s.FIELDPUT("ZUNAME_S", xb::Value(surname)) && s.COMMIT(); }))
      w.renamed[who] = surname;
  }
}

// Every write the other workstation was told of is in the table, once.
void expectEveryWrite(const std::string& folder, const Writes& w) {
  std::map<std::string, int> seen;
  std::map<std::string, std::string> surnames;
  xb::DBSERVER s(folder + "Schueler.dbf");
  ASSERT_TRUE(s.USED());
  for (std::uint32_t r = 1; r <= s.RECCOUNT(); ++r) {
    ASSERT_TRUE(s.GOTO(r));
    if (s.DELETED()) continue;
    const std::string first = text(s.FIELDGET("VORNAME_S"));
    ++seen[first];
    surnames[first] = text(s.FIELDGET("ZUNAME_S"));
  }
  EXPECT_TRUE(s.CLOSE());
  for (const std::string& a : w.added) EXPECT_EQ(seen[a], 1) << a;
  for (const auto& [first, surname] : w.renamed) EXPECT_EQ(surnames[first], surname) << first;
}

class Replaces : public PausingWorkstations {
 protected:
  // A school on `base` with every fifth pupil deleted (a pack moves the
  // others), its settings folder beside it, and a copy of its tables
  // taken before as the backup to read back.
  std::string school(const std::string& base) {
    const std::string folder = newSchool(base, "qxreplace", kPupils);
    if (folder.empty()) return {};
    {
      xb::DBSERVER s(folder + "Schueler.dbf");
      for (std::uint32_t r = 5; r <= s.RECCOUNT(); r += 5) EXPECT_TRUE(s.GOTO(r) && s.DELETE());
      EXPECT_TRUE(s.CLOSE());
    }
    fs::create_directories(folder + "Einstellungen");
    fs::create_directories(folder + "Sicherung");
    for (const char* f : kTables) fs::copy_file(folder + f, folder + "Sicherung/" + f);
    return folder;
  }
};

// The other workstation starts (as the start does) and opens the pupils
// table while the replace is under way on the other mount; it writes once
// the replace has ended and given the data folder back. A server that
// refuses to rename a file another client has open (SMB) refuses the
// replace instead: `refused`.
void openedDuring(const Replace& replace, const std::string& folder, const std::string& viewA,
                  const std::string& viewB, bool refused) {
  SCOPED_TRACE(replace.name);
  const auto enter = [](const std::string& v) { return datasafety::enterDataFolder(v, std::chrono::seconds(1)).registered; };
  Holder a(
      viewA,
      [&](const std::function<void()>& pause) {
        return pausedAt(replace.step, pause, [&] { return replace.run(viewA, viewA + "Einstellungen/"); });
      },
      enter);
  ASSERT_TRUE(a.atItsPause());
  ASSERT_TRUE(enter(viewB));
  Writes w;
  std::string said;
  {
    xb::DBSERVER s(viewB + "Schueler.dbf");
    ASSERT_TRUE(s.USED());
    (void)data::useDeclaredOrder(s, data::kDBSCHUELER, "Vorname");  // as the pupils window does
    said = a.goOn();
    work(s, w, 12);
    EXPECT_TRUE(s.CLOSE());
  }
  data::leaveRegister();
  if (refused)
    EXPECT_EQ(said.rfind("not ", 0), 0u) << said;
  else
    EXPECT_EQ(said, replace.done);
  EXPECT_EQ(w.added.size(), 12u);
  EXPECT_EQ(w.renamed.size(), 12u);
  EXPECT_GE(w.replaced, 1);  // its first write found the table replaced
  expectEveryWrite(folder, w);
  expectIndexesSound(folder);
  std::cout << "[ figures  ] " << viewB << ", opened during " << replace.name << ": " << w.added.size() + w.renamed.size()
            << " writes acknowledged, " << w.replaced << " refused as replaced (the table opened again), " << w.held
            << " refused while the other held the folder; the replacing side: " << said
            << (::testing::Test::HasFailure() ? "; FAULTS" : "; no faults") << "\n";
}

TEST_F(Replaces, AWorkstationThatOpenedTheTableDuringAReplaceWritesIntoTheTableAsItIsNow) {
  const std::vector<MountedTwice> shares = sharesMountedTwice();
  if (shares.empty()) GTEST_SKIP() << "QX_TEST_SHARE_MOUNTS names no share mounted twice";
  for (const MountedTwice& share : shares) {
    SCOPED_TRACE(share.name);
    for (std::size_t k = 0; k < 3; ++k) {
      const std::string folder = school(share.server);
      ASSERT_FALSE(folder.empty());
      const auto [viewA, viewB] = share.views(folder);
      openedDuring(replaces(viewA + "Sicherung/")[k], folder, viewA, viewB, share.name == "smbnetfs");
    }
  }
}

// A replace stopped at `step` past the stale age while the other
// workstation takes the lease and writes; then it goes on.
void stoppedReplace(const Replace& replace, const std::string& folder, const std::string& viewA,
                    const std::string& viewB, const std::string& expected) {
  SCOPED_TRACE(replace.name);
  Holder a(viewA, [&](const std::function<void()>& pause) {
    return pausedAt(replace.step, pause, [&] { return replace.run(viewA, viewA + "Einstellungen/"); });
  });
  ASSERT_TRUE(a.stopAtItsPause());
  // Where the workstations lock each other out, the stopped one's locks keep
  // the other one's writes out until it has gone on; through a share without
  // locks it writes now.
  const bool withoutLocks = !datasafety::byteRangeLocks(viewB).ok;
  ASSERT_TRUE(takeTheLease(viewB)) << "the other workstation never got the lease";
  bool wrote = withoutLocks && writeOtherRows(viewB);
  const std::string said = a.goOn();
  if (!withoutLocks) wrote = writeOtherRows(viewB);
  EXPECT_TRUE(wrote);
  EXPECT_NE(said.find(expected), std::string::npos) << said;
  // The pupils window of the other workstation, then the next start's clean-up.
  {
    xb::DBSERVER s(viewB + "Schueler.dbf");
    ASSERT_TRUE(s.USED());
    EXPECT_TRUE(data::useDeclaredOrder(s, data::kDBSCHUELER, "Vorname"));
    EXPECT_TRUE(s.CLOSE());
  }
  EXPECT_TRUE(data::recoverCommit(viewB).clean);
  data::leaveRegister();
  std::set<std::string> others;
  bool taken = false;
  {
    xb::DBSERVER s(folder + "Schueler.dbf");
    ASSERT_TRUE(s.USED());
    for (std::uint32_t r = 1; r <= s.RECCOUNT(); ++r) {
      ASSERT_TRUE(s.GOTO(r));
      if (text(s.FIELDGET("ZUNAME_S")).rfind("Andere ", 0) == 0) others.insert(text(s.FIELDGET("ZUNAME_S")));
      taken = taken || text(s.FIELDGET("VORNAME_S")) == "\u00DCbernommen";
    }
    EXPECT_TRUE(s.CLOSE());
  }
  EXPECT_EQ(others, (std::set<std::string>{"Andere 1", "Andere 2", "Andere 3"}));
  EXPECT_TRUE(taken);
  EXPECT_FALSE(fs::exists(folder + data::kCommitFolder));
  expectIndexesSound(folder);
  std::cout << "[ figures  ] " << viewA << " / " << viewB << ", " << replace.name << " stopped at " << replace.step
            << ": the other side's 4 writes, " << others.size() + (taken ? 1 : 0)
            << " there; the stopped side was told: " << said
            << (::testing::Test::HasFailure() ? "; FAULTS" : "; no faults") << "\n";
}

// The restore at its first rename; the reorganisation right after it erased the pupils' index.
void stoppedReplaces(const std::string& folder, const std::string& viewA, const std::string& viewB, int which) {
  std::vector<Replace> all = replaces(viewA + "Sicherung/");
  if (which == 0) {
    stoppedReplace(all[2], folder, viewA, viewB, "Das \u00DCbernehmen der Daten wurde nicht abgeschlossen");
  } else {
    Replace reorg = all[1];
    reorg.step = data::failpoint::kReorgPack;
    stoppedReplace(reorg, folder, viewA, viewB, "nur ihr Index war schon entfernt");
  }
}

TEST_F(Replaces, AReplaceStoppedPastItsLeaseWritesNothingMoreOnALocalFolder) {
  for (int which : {0, 1}) {
    const std::string folder = school(fs::temp_directory_path().string());
    ASSERT_FALSE(folder.empty());
    stoppedReplaces(folder, folder, folder, which);
  }
}

TEST_F(Replaces, AReplaceStoppedOnOneMountWritesNothingMoreWhileTheOtherWrites) {
  const std::vector<MountedTwice> shares = sharesMountedTwice();
  if (shares.empty()) GTEST_SKIP() << "QX_TEST_SHARE_MOUNTS names no share mounted twice";
  for (const MountedTwice& share : shares) {
    SCOPED_TRACE(share.name);
    for (int which : {0, 1}) {
      const std::string folder = school(share.server);
      ASSERT_FALSE(folder.empty());
      const auto [viewA, viewB] = share.views(folder);
      stoppedReplaces(folder, viewA, viewB, which);
    }
  }
}

}  // namespace
}  // namespace qx::multiuser
