// One writing workstation at a time where workstations cannot lock each
// other out: the writer lease in the register folder, judged by its
// holder's register entry, taken over only from a holder that is gone, and
// never trusted or followed when it is not a lease this program can read.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <csignal>
#include <fstream>
#include <functional>
#include <thread>

#include "data/liveness.h"
#include "data/liveness_testing.h"
#include "data/userregister.h"
#include "data/userregister_testing.h"
#include "data/writerlease.h"
#include "data/writerlease_testing.h"
#include "fixture.h"
#include "platform/win/failpoint.h"
#include "platform/win/failpoint_testing.h"
#include "platform/xbase/server.h"
#include "platform/xbase/table.h"
#include "platform/xbase/writegate.h"
#include "register_entries.h"

namespace qx::data::test {
namespace {

std::string leaseOf(const std::string& host, long pid, const std::string& entryName) {
  return entry(host, "boot-elsewhere", pid, std::time(nullptr)) + "entry=" + entryName + "\nnonce=0123abcd\n";
}

void age(const std::string& path, long long seconds) {
  timespec t[2];
  t[0].tv_sec = t[1].tv_sec = std::time(nullptr) - seconds;
  t[0].tv_nsec = t[1].tv_nsec = 0;
  ::utimensat(AT_FDCWD, path.c_str(), t, AT_SYMLINK_NOFOLLOW);
}

void put(const std::string& path, const std::string& text, long long ageSeconds = 0) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  if (ageSeconds > 0) age(path, ageSeconds);
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

long endedPid() {
  const pid_t pid = fork();
  if (pid == 0) _exit(0);
  int status = 0;
  waitpid(pid, &status, 0);
  return pid;
}

// A lease left by a process of this computer that has ended, without its entry: free at once.
std::string leaseOfEnded(const std::string& entryName) {
  return entry(thisHost(), thisBoot(), endedPid(), std::time(nullptr), thisNamespace()) + "entry=" + entryName +
         "\nnonce=0123abcd\n";
}

class WriterLease : public TempFolders {
 protected:
  void SetUp() override {
    TempFolders::SetUp();
    reg = folders.data + kRegisterFolder + "/";
    fs::create_directories(reg);
    lease = reg + kWriterLease;
  }
  void TearDown() override {
    leaveRegister();
    setMonotonicClock(nullptr);
    setBootClock(nullptr);
    setWallClock(nullptr);
    setMarkWait(std::chrono::milliseconds(4000));
    TempFolders::TearDown();
  }
  // What this program may do in the data folder now, through the engine's gate.
  bool mayWrite() const { return xbase::writeGateOpen(folders.data + "Schueler.dbf"); }
  // A table of `n` names "N1"... with an order on them.
  static void makeNames(const std::string& path, int n) {
    ASSERT_TRUE(xbase::Table::create(path, {{"NAME", 'C', 10, 0}}).ok());
    xbase::DBSERVER make(path, false);
    ASSERT_TRUE(make.USED());
    for (int i = 1; i <= n; ++i)
      ASSERT_TRUE(make.APPEND() && make.FIELDPUT("NAME", xbase::Value("N" + std::to_string(i))));
    ASSERT_TRUE(make.CREATEORDER("NAME", "", "NAME", false));
  }
  // The clock the fence is counted on, in the test's hand (`now`, ns).
  void holdBootClock() { setBootClock([this] { return now.load(); }); }
  std::atomic<long long> now{1'000'000'000'000LL};
  const long long stale = staleAge().count() * 1'000'000'000LL;
  std::vector<std::string> files() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(reg)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  std::string reg, lease;
};

TEST_F(WriterLease, ALeaseIsTakenKeptAndGivenBackOnlyWhereTheFolderNeedsIt) {
  ASSERT_TRUE(enterRegister(folders.data, std::chrono::seconds(0)));
  // Locks reach every workstation here: no lease.
  EXPECT_TRUE(mayWrite());
  EXPECT_FALSE(fs::exists(lease));
  requireWriterLease(folders.data);
  EXPECT_FALSE(fs::exists(lease));  // not before the first write
  EXPECT_TRUE(mayWrite());
  EXPECT_TRUE(holdsWriterLease());
  const std::string text = slurp(lease);
  EXPECT_NE(text.find("pid=" + std::to_string(::getpid()) + "\n"), std::string::npos) << text;
  EXPECT_TRUE(mayWrite());
  EXPECT_EQ(slurp(lease), text);  // kept, not made again
  EXPECT_FALSE(writerLeaseRefusal(folders.data).has_value());
  leaveRegister();
  // Entry and lease gone, nothing left aside; the mark stays for every workstation to come.
  EXPECT_EQ(files(), std::vector<std::string>{kLeaseMark});
  EXPECT_TRUE(mayWrite());  // no gate after the clean end
}

TEST_F(WriterLease, APlantedLeaseIsJudgedByItsHoldersEntryAsWatchedAndNeverFollowed) {
  const long long now = std::time(nullptr);
  const std::string outside = folders.settings + "ziel.txt";
  const std::string ns = thisNamespace();
  struct Case {
    const char* what;
    std::function<void(long pid)> plant;
    bool taken;       // at once
    bool takenLater;  // after the stale age as watched here, nothing having changed
    std::string holder;  // host named in the refusal
  };
  const std::vector<Case> cases = {
      {"held by a workstation elsewhere",
       [&](long pid) {
         put(reg + "pc-lehrer-1-a.qxu", entry("pc-lehrer", "b1", pid, now));
         put(lease, leaseOf("pc-lehrer", pid, "pc-lehrer-1-a.qxu"));
       },
       false, true, "pc-lehrer"},
      {"held elsewhere, dated far ahead",
       [&](long pid) {
         put(reg + "pc-lehrer-1-a.qxu", entry("pc-lehrer", "b1", pid, now + 100000));
         put(lease, leaseOf("pc-lehrer", pid, "pc-lehrer-1-a.qxu"));
       },
       false, true, "pc-lehrer"},
      {"held elsewhere, dated long ago",
       [&](long pid) {
         put(reg + "pc-lehrer-1-a.qxu", entry("pc-lehrer", "b1", pid, now - 100000), 100000);
         put(lease, leaseOf("pc-lehrer", pid, "pc-lehrer-1-a.qxu"));
       },
       false, true, "pc-lehrer"},
      {"holder ended on this computer",
       [&](long) {
         const long pid = endedPid();
         put(reg + "here-1-a.qxu", entry(thisHost(), thisBoot(), pid, now, ns));
         put(lease, leaseOf(thisHost(), pid, "here-1-a.qxu"));
       },
       true, true, ""},
      {"holder ended here, but in another PID namespace",
       [&](long) {
         const long pid = endedPid();
         put(reg + "here-1-a.qxu", entry(thisHost(), thisBoot(), pid, now, "999-1"));
         put(lease, leaseOf(thisHost(), pid, "here-1-a.qxu"));
       },
       false, true, thisHost()},
      // Only a missing entry counts as gone, and only once it has stayed missing for the stale age.
      {"holder's entry gone", [&](long pid) { put(lease, leaseOf("pc-lehrer", pid, "pc-lehrer-9-z.qxu")); }, false, true,
       "pc-lehrer"},
      {"an entry name that leaves the folder",
       [&](long pid) {
         put(folders.data + "x.qxu", entry("pc-lehrer", "b1", pid, now));
         put(lease, leaseOf("pc-lehrer", pid, "../x.qxu"));
       },
       false, true, ""},
      {"a link",
       [&](long pid) {
         put(outside, leaseOf(thisHost(), endedPid(), "here-1-a.qxu"));
         fs::create_symlink(outside + std::to_string(pid), lease);
       },
       false, true, ""},
      {"oversized", [&](long pid) { put(lease, leaseOf("pc-lehrer", pid, "gone.qxu") + std::string(4096, 'x')); },
       false, true, ""},
      {"garbage", [&](long pid) { put(lease, "kein Eintrag " + std::to_string(pid) + "\n"); }, false, true, ""},
      {"a folder", [&](long) { fs::create_directory(lease); }, false, true, ""},
  };
  std::atomic<long long> ahead{0};
  setMonotonicClock([&] { return std::chrono::steady_clock::now() + std::chrono::seconds(ahead.load()); });
  long pid = 5000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    leaveRegister();
    fs::remove_all(reg);
    fs::remove(outside);
    fs::create_directories(reg);
    c.plant(++pid);  // every case plants bytes of its own
    const std::string outsideBefore = fs::exists(outside) ? slurp(outside) : std::string();
    const std::string planted = fs::is_regular_file(fs::symlink_status(lease)) ? slurp(lease) : std::string();
    ASSERT_TRUE(enterRegister(folders.data, std::chrono::seconds(0)));
    requireWriterLease(folders.data);
    for (const bool later : {false, true}) {
      SCOPED_TRACE(later ? "after the stale age" : "at once");
      if (later) {
        ahead += staleAge().count() + 1;
        if (c.taken) break;
      }
      const bool taken = later ? c.takenLater : c.taken;
      EXPECT_EQ(mayWrite(), taken);
      EXPECT_EQ(holdsWriterLease(), taken);
      if (fs::exists(outside)) {
        EXPECT_EQ(slurp(outside), outsideBefore);  // a link is never followed
      }
      if (taken) {
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(lease)));
        EXPECT_NE(slurp(lease).find("pid=" + std::to_string(::getpid()) + "\n"), std::string::npos);
        EXPECT_FALSE(writerLeaseRefusal(folders.data).has_value());
        for (const std::string& f : files()) EXPECT_EQ(f.find(".old"), std::string::npos) << f;  // nothing left aside
        for (const std::string& f : files()) EXPECT_EQ(f.find("takeover-"), std::string::npos) << f;
      } else {
        ASSERT_TRUE(writerLeaseRefusal(folders.data).has_value());
        EXPECT_EQ(*writerLeaseRefusal(folders.data), later ? std::string() : c.holder);
        EXPECT_TRUE(fs::exists(fs::symlink_status(lease)));  // not removed while held
        if (!planted.empty()) {
          EXPECT_EQ(slurp(lease), planted);
        }
        // Refused again at the next attempt: nothing taken meanwhile.
        EXPECT_FALSE(mayWrite());
      }
    }
  }
  setMonotonicClock(nullptr);
}

TEST_F(WriterLease, OfTwoWorkstationsRacingForAStaleLeaseExactlyOneWins) {
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    put(lease, leaseOfEnded("pc-alt-1-a.qxu"));  // its holder ended and left no entry
    int ready[2], go[2], result[2], end[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(go), 0);
    ASSERT_EQ(pipe(result), 0);
    ASSERT_EQ(pipe(end), 0);
    pid_t kids[2];
    for (pid_t& kid : kids) {
      kid = fork();
      if (kid == 0) {
        ::close(go[1]);
        ::close(end[1]);
        char c = enterRegister(folders.data, std::chrono::seconds(0)) ? 'r' : 'x';
        requireWriterLease(folders.data);
        (void)!write(ready[1], &c, 1);
        (void)!read(go[0], &c, 1);  // both start when the pipe closes
        c = mayWrite() ? '1' : '0';
        (void)!write(result[1], &c, 1);
        (void)!read(end[0], &c, 1);  // the winner holds on until both have answered
        leaveRegister();
        _exit(0);
      }
    }
    ::close(go[0]);
    ::close(end[0]);
    for (int i = 0; i < 2; ++i) {
      char c = 0;
      ASSERT_EQ(read(ready[0], &c, 1), 1);
      EXPECT_EQ(c, 'r');
    }
    ::close(go[1]);
    int winners = 0;
    for (int i = 0; i < 2; ++i) {
      char c = 0;
      ASSERT_EQ(read(result[0], &c, 1), 1);
      winners += c == '1';
    }
    EXPECT_EQ(winners, 1);
    ::close(end[1]);
    for (pid_t kid : kids) {
      int status = 0;
      waitpid(kid, &status, 0);
    }
    for (int fd : {ready[0], ready[1], result[0], result[1]}) ::close(fd);
    EXPECT_EQ(files(), std::vector<std::string>{kLeaseMark});
  }
}

// Liveness as this workstation judges it: whether the holder's file
// changes while watched here, on this program's own monotonic clock;
// "ended" only for a process of this host, boot and PID namespace.
TEST(Liveness, IsJudgedByTheHeartbeatAsWatchedHereAndNeverByAClock) {
  static std::atomic<long long> ahead{0};
  setMonotonicClock([&] { return std::chrono::steady_clock::now() + std::chrono::seconds(ahead.load()); });
  const long long now = std::time(nullptr), stale = staleAge().count();
  const long ended = endedPid(), alive = ::getpid();
  const std::string ns = thisNamespace(), otherNs = "999-1";
  struct Case {
    const char* what;
    std::string first, later;  // the holder's file at the first look, and a stale age later
    Liveness atFirst, atLater;
  };
  const auto e = [](const std::string& host, const std::string& boot, long pid, long long beat, const std::string& n) {
    return entry(host, boot, pid, beat, n);
  };
  const std::string h = thisHost(), b = thisBoot();
  const Case cases[] = {
      {"other host, heartbeat changing", e("pc-a", "b", 7, now, ""), e("pc-a", "b", 7, now + 60, ""), Liveness::Active, Liveness::Active},
      {"other host, unchanged", e("pc-a", "b", 7, now, ""), e("pc-a", "b", 7, now, ""), Liveness::Active, Liveness::Stale},
      {"other host, dated far ahead, unchanged", e("pc-a", "b", 7, now + 100 * stale, ""), e("pc-a", "b", 7, now + 100 * stale, ""), Liveness::Active, Liveness::Stale},
      {"other host, dated long ago, changing", e("pc-a", "b", 7, now - 100 * stale, ""), e("pc-a", "b", 7, now - 100 * stale + 60, ""), Liveness::Active, Liveness::Active},
      {"other host, beat going backwards", e("pc-a", "b", 7, now, ""), e("pc-a", "b", 7, now - 3600, ""), Liveness::Active, Liveness::Active},
      {"this host, boot and namespace, process gone", e(h, b, ended, now, ns), e(h, b, ended, now + 60, ns), Liveness::Ended, Liveness::Ended},
      {"this host, boot and namespace, process alive, unchanged", e(h, b, alive, now, ns), e(h, b, alive, now, ns), Liveness::Active, Liveness::Stale},
      {"this host and boot, other namespace, pid gone here", e(h, b, ended, now, otherNs), e(h, b, ended, now, otherNs), Liveness::Active, Liveness::Stale},
      {"this host and boot, namespace unknown, pid gone here", e(h, b, ended, now, ""), e(h, b, ended, now + 60, ""), Liveness::Active, Liveness::Active},
      {"this host, other boot, pid gone here", e(h, "ein-anderer-start", ended, now, ns), e(h, "ein-anderer-start", ended, now, ns), Liveness::Active, Liveness::Stale},
      {"other host of this name? no: other host, same pid and namespace", e("pc-a", b, ended, now, ns), e("pc-a", b, ended, now, ns), Liveness::Active, Liveness::Stale},
      {"unreadable, changing", "kein Eintrag 1", "kein Eintrag 2", Liveness::Active, Liveness::Active},
      {"unreadable, unchanged", "kein Eintrag", "kein Eintrag", Liveness::Active, Liveness::Stale},
  };
  // Keys of this run alone: sightings are kept for the whole process (the test may be repeated in it).
  static int run = 0;
  const std::string keys = "/liveness/" + std::to_string(++run) + "/";
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string key = keys + std::to_string(++n);
    ahead = 0;
    EXPECT_EQ(judgeHolder(key, c.first), c.atFirst);
    ahead = stale - 1;  // within the stale age: alive whatever the bytes
    if (c.atFirst == Liveness::Active) {
      EXPECT_EQ(judgeHolder(key, c.first), Liveness::Active);
    }
    ahead = 2 * stale;
    EXPECT_EQ(judgeHolder(key, c.later), c.atLater);
  }
  // A first sighting gives the full stale age from then, however long this program has run.
  ahead = 1000 * stale;
  EXPECT_EQ(judgeHolder(keys + "new", e("pc-b", "b", 8, now - 1000 * stale, "")), Liveness::Active);
  ahead = 1000 * stale + stale - 1;
  EXPECT_EQ(judgeHolder(keys + "new", e("pc-b", "b", 8, now - 1000 * stale, "")), Liveness::Active);
  ahead = 1000 * stale + stale;
  EXPECT_EQ(judgeHolder(keys + "new", e("pc-b", "b", 8, now - 1000 * stale, "")), Liveness::Stale);
  setMonotonicClock(nullptr);
}

// Of the takers of a stale lease only the one holding its claim moves it;
// a lease made by a third one while the stale one is moved aside stays
// where it is, and the taker is refused, naming that third one.
TEST_F(WriterLease, ALeaseMadeWhileTheStaleOneIsMovedAsideStaysInPlace) {
  put(lease, leaseOfEnded("pc-alt-1-a.qxu"));  // its holder ended and left no entry
  const std::string third = entry("pc-drei", "b3", 4343, std::time(nullptr)) + "ack=1\n";
  const std::string thirdLease = leaseOf("pc-drei", 4343, "pc-drei-1-a.qxu");
  std::atomic<int> calls{0};
  std::vector<std::string> seenInHook;
  const auto stepIn = [&] {
    if (calls++ != 0) return;
    seenInHook = files();
    put(reg + "pc-drei-1-a.qxu", third);
    const int fd = ::open(lease.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, thirdLease.data(), thirdLease.size()), static_cast<ssize_t>(thirdLease.size()));
    ::close(fd);
  };
  std::optional<win::FailPointScope> atAside;
  atAside.emplace([&](std::string_view step) {
    if (step == failpoint::kTakeOverAside) stepIn();
    return false;
  });
  ASSERT_TRUE(enterRegister(folders.data, std::chrono::seconds(0)));
  requireWriterLease(folders.data);
  EXPECT_FALSE(mayWrite());
  atAside.reset();
  EXPECT_GE(calls.load(), 1);
  // The claim stood while the stale lease was aside.
  EXPECT_TRUE(std::any_of(seenInHook.begin(), seenInHook.end(),
                          [](const std::string& f) { return f.rfind("takeover-", 0) == 0; }));
  EXPECT_EQ(slurp(lease), thirdLease);
  ASSERT_TRUE(writerLeaseRefusal(folders.data).has_value());
  EXPECT_EQ(*writerLeaseRefusal(folders.data), "pc-drei");
  for (const std::string& f : files()) {
    EXPECT_EQ(f.find(".old"), std::string::npos) << f;
    EXPECT_EQ(f.find("takeover-"), std::string::npos) << f;
  }
}

// A holder checks at every write that the lease is still its own: one
// whose lease was taken (or is being taken) is refused at its next write,
// not at its next heartbeat.
TEST_F(WriterLease, AHolderWhoseLeaseWasTakenIsRefusedAtItsNextWrite) {
  ASSERT_TRUE(enterRegister(folders.data, std::chrono::seconds(0)));
  requireWriterLease(folders.data);
  ASSERT_TRUE(mayWrite());
  ASSERT_TRUE(xbase::Table::create(folders.data + "Schueler.dbf", {{"NAME", 'C', 10, 0}}).ok());
  const std::string mine = slurp(lease);
  // Another workstation judged this one gone and took the lease.
  put(reg + "pc-zwei-1-a.qxu", entry("pc-zwei", "b2", 77, std::time(nullptr)) + "ack=1\n");
  fs::remove(lease);
  put(lease, leaseOf("pc-zwei", 77, "pc-zwei-1-a.qxu"));
  leaseTick();  // the heartbeat reads the lease file and lapses the fence
  EXPECT_FALSE(mayWrite());
  EXPECT_FALSE(holdsWriterLease());
  ASSERT_TRUE(writerLeaseRefusal(folders.data).has_value());
  EXPECT_EQ(*writerLeaseRefusal(folders.data), "pc-zwei");
  EXPECT_EQ(writeRefusalText(folders.data), heldElsewhereText("pc-zwei"));
  // The table engine refuses the write itself, a new table too.
  EXPECT_EQ(xbase::Table::create(folders.data + "Projekte.dbf", {{"NAME", 'C', 10, 0}}).code(),
            xbase::Code::LockRefused);
  EXPECT_FALSE(fs::exists(folders.data + "Projekte.dbf"));
  xbase::Table t;
  ASSERT_TRUE(t.open(folders.data + "Schueler.dbf").ok());
  std::uint32_t r = 0;
  EXPECT_FALSE(t.append(&r).ok());
  EXPECT_TRUE(t.close().ok());
  // A take-over under way (its claim on this program's lease) stops the holder as well.
  fs::remove(lease);
  fs::remove(reg + "pc-zwei-1-a.qxu");
  ASSERT_TRUE(mayWrite());
  const std::string again = slurp(lease);
  const auto at = again.find("nonce=");
  ASSERT_NE(at, std::string::npos);
  const std::string nonce = again.substr(at + 6, again.find('\n', at) - at - 6);
  put(reg + "takeover-" + nonce + ".qxc", entry("pc-zwei", "b2", 77, std::time(nullptr)));
  leaseTick();
  EXPECT_FALSE(mayWrite());
  EXPECT_FALSE(holdsWriterLease());
  EXPECT_NE(mine, again);
}

// A holder whose computer slept past its lease's deadline (the clock the
// deadline is counted on runs on in sleep) writes nothing more under the
// holds it had: a batch it had open ends without writing, another write
// meanwhile is refused and the user is told why; once no such hold stands,
// its next write takes the lease up again from a new beat.
TEST_F(WriterLease, AHolderAsleepPastItsDeadlineWritesNothingUnderItsHolds) {
  holdBootClock();
  ASSERT_TRUE(enterRegister(folders.data, std::chrono::seconds(0)));
  requireWriterLease(folders.data);
  const std::string path = folders.data + "Schueler.dbf";
  ASSERT_NO_FATAL_FAILURE(makeNames(path, 4));
  ASSERT_TRUE(xbase::Table::create(folders.data + "Projekte.dbf", {{"NAME", 'C', 10, 0}}).ok());
  {
    xbase::DBSERVER make(folders.data + "Projekte.dbf", false);
    ASSERT_TRUE(make.USED() && make.APPEND() && make.FIELDPUT("NAME", xbase::Value(std::string("P1"))));
  }
  const std::string dbf = slurp(path), projects = slurp(folders.data + "Projekte.dbf");
  xbase::DBSERVER db(path);
  ASSERT_TRUE(db.USED() && db.beginBatch());
  ASSERT_TRUE(db.GOTO(1) && db.FIELDPUT("NAME", xbase::Value(std::string("Vorher"))));
  EXPECT_TRUE(leaseGoodNow());
  now += stale * 74 / 100;
  EXPECT_TRUE(leaseGoodNow());
  ASSERT_TRUE(db.GOTO(2) && db.FIELDPUT("NAME", xbase::Value(std::string("Knapp"))));
  now += stale * 2 / 100;  // asleep past three quarters of the stale age
  EXPECT_FALSE(leaseGoodNow());
  // A write to another table while the batch's hold stands: refused, and why is said.
  {
    xbase::DBSERVER other(folders.data + "Projekte.dbf");
    ASSERT_TRUE(other.USED());
    EXPECT_FALSE(other.GOTO(1) && other.FIELDPUT("NAME", xbase::Value(std::string("Daneben"))));
    EXPECT_EQ(writeRefusalText(folders.data), std::optional<std::string>(kLeaseLapsedText));
  }
  ASSERT_TRUE(db.GOTO(3) && db.FIELDPUT("NAME", xbase::Value(std::string("Danach"))));
  {
    xbase::ScopedErrorHandler quiet([](xbase::ErrorRecord&) { return xbase::ErrorAnswer::Default; });
    EXPECT_FALSE(db.endBatch());
  }
  EXPECT_EQ(db.stopped().code(), xbase::Code::Fenced);
  EXPECT_EQ(slurp(path), dbf);  // nothing of the batch
  EXPECT_EQ(slurp(folders.data + "Projekte.dbf"), projects);
  EXPECT_TRUE(db.CLOSE());  // nothing left to write
  // No hold of before stands: the next write takes the lease up again.
  xbase::DBSERVER again(path);
  ASSERT_TRUE(again.USED());
  EXPECT_TRUE(again.indexStatus().ok()) << again.indexStatus().toString();
  EXPECT_TRUE(again.GOTO(4) && again.FIELDPUT("NAME", xbase::Value(std::string("Wach"))));
  EXPECT_TRUE(leaseGoodNow());
  EXPECT_TRUE(holdsWriterLease());
  EXPECT_TRUE(again.CLOSE());
  setBootClock(nullptr);
}

// A beat that began before the fence's deadline but landed after it (its
// write hung meanwhile) counts for nothing: by then another workstation may
// hold the lease. The fence stays lapsed until the lease is taken anew
// through the register; a batch begun before writes nothing more.
TEST_F(WriterLease, ABeatThatLandsAfterTheDeadlineDoesNotBringTheFenceBack) {
  holdBootClock();
  ASSERT_TRUE(enterRegister(folders.data, std::chrono::seconds(0)));
  requireWriterLease(folders.data);
  const std::string path = folders.data + "Schueler.dbf";
  ASSERT_NO_FATAL_FAILURE(makeNames(path, 1));
  const std::string before = slurp(path);
  xbase::DBSERVER db(path);
  ASSERT_TRUE(db.USED() && db.beginBatch());
  now += stale * 70 / 100;
  ASSERT_TRUE(leaseGoodNow());
  {
    // The heartbeat's beat begins now and lands past the deadline.
    win::FailPointScope hang([&](std::string_view step) {
      if (step == failpoint::kEntryWrite) now += stale * 10 / 100;
      return false;
    });
    ASSERT_TRUE(writeEntry(true));
  }
  EXPECT_FALSE(leaseGoodNow());
  leaseTick();  // the heartbeat's look: lapsed
  EXPECT_FALSE(leaseGoodNow());
  xbase::ScopedErrorHandler quiet([](xbase::ErrorRecord&) { return xbase::ErrorAnswer::Default; });
  EXPECT_FALSE(db.GOTO(1) && db.FIELDPUT("NAME", xbase::Value(std::string("Spaet"))) && db.endBatch());
  EXPECT_EQ(db.stopped().code(), xbase::Code::Fenced);
  EXPECT_TRUE(db.CLOSE());
  EXPECT_EQ(slurp(path), before);
  setBootClock(nullptr);
}

// A holder whose fence lapsed writes a beat before it may write again; that
// beat may wait (behind one that hangs). It looks at the lease again after
// it: taken meanwhile by another workstation, nothing is written, and the
// user is told who holds the data.
TEST_F(WriterLease, AHolderLooksAtItsLeaseAgainAfterTheBeatItWaitedFor) {
  holdBootClock();
  ASSERT_TRUE(enterRegister(folders.data, std::chrono::seconds(0)));
  requireWriterLease(folders.data);
  ASSERT_TRUE(mayWrite());
  now += stale;  // asleep past the deadline
  ASSERT_FALSE(leaseGoodNow());
  bool taken = false;
  win::FailPointScope meanwhile([&](std::string_view step) {
    if (step == failpoint::kEntryWrite && !taken) {
      taken = true;
      put(reg + "pc-zwei-1-a.qxu", entry("pc-zwei", "b2", 77, std::time(nullptr)) + "ack=1\n");
      fs::remove(lease);
      put(lease, leaseOf("pc-zwei", 77, "pc-zwei-1-a.qxu"));
    }
    return false;
  });
  EXPECT_FALSE(mayWrite());
  EXPECT_TRUE(taken);
  EXPECT_FALSE(leaseGoodNow());
  EXPECT_FALSE(holdsWriterLease());
  EXPECT_EQ(writerLeaseRefusal(folders.data), std::optional<std::string>("pc-zwei"));
  EXPECT_EQ(slurp(lease), leaseOf("pc-zwei", 77, "pc-zwei-1-a.qxu"));
  setBootClock(nullptr);
}

// A taker that judged the holder gone looks at it once more when its claim
// stands: a holder that beat in between keeps its lease.
TEST_F(WriterLease, AHolderThatBeatWhileItWasJudgedKeepsItsLease) {
  auto mono = std::chrono::steady_clock::now();
  setMonotonicClock([&] { return mono; });
  const std::string held = leaseOf("pc-zwei", 77, "pc-zwei-1-a.qxu");
  put(reg + "pc-zwei-1-a.qxu", entry("pc-zwei", "b2", 77, 1) + "ack=1\n");
  put(lease, held);
  ASSERT_TRUE(enterRegister(folders.data, std::chrono::seconds(0)));
  requireWriterLease(folders.data);
  EXPECT_FALSE(mayWrite());  // first seen now: active
  mono += staleAge() + std::chrono::seconds(1);
  int judged = 0;
  win::FailPointScope beat([&](std::string_view step) {
    // Its second look (after the claim) finds a new beat.
    if (step == failpoint::kRegisterOpen && ++judged == 2)
      put(reg + "pc-zwei-1-a.qxu", entry("pc-zwei", "b2", 77, 2) + "ack=1\n");
    return false;
  });
  EXPECT_FALSE(mayWrite());
  EXPECT_GE(judged, 2);
  EXPECT_EQ(slurp(lease), held);
  EXPECT_EQ(writerLeaseRefusal(folders.data), std::optional<std::string>("pc-zwei"));
  for (const std::string& f : files()) EXPECT_EQ(f.rfind("takeover-", 0), std::string::npos) << f;
}

// Another program on the data folder, in a process of its own: runs its
// steps one at a time when told, each answering with a line.
class OtherWorkstation {
 public:
  explicit OtherWorkstation(std::vector<std::function<std::string()>> steps) {
    if (::pipe(go_) != 0 || ::pipe(answer_) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      ::close(go_[1]);
      ::close(answer_[0]);
      win::setFailPoint(nullptr);
      for (const auto& step : steps) {
        char c = 0;
        if (::read(go_[0], &c, 1) != 1) break;
        const std::string line = step() + "\n";
        (void)!::write(answer_[1], line.data(), line.size());
      }
      char c = 0;
      while (::read(go_[0], &c, 1) == 1) {
      }  // stays until told to end
      leaveRegister();
      _exit(0);
    }
  }
  ~OtherWorkstation() {
    for (int fd : {go_[1], go_[0], answer_[0], answer_[1]}) ::close(fd);
    if (pid_ > 0) {
      int status = 0;
      ::kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
  }
  std::string step() {
    if (::write(go_[1], "g", 1) != 1) return "?";
    std::string line;
    char c = 0;
    while (::read(answer_[0], &c, 1) == 1 && c != '\n') line += c;
    return line;
  }
  // Ends it at once, without a clean end (kill -9).
  void kill() {
    if (pid_ <= 0) return;
    int status = 0;
    ::kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
    pid_ = 0;
  }
  void end() {
    ::close(go_[1]);
    go_[1] = -1;
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = 0;
  }

 private:
  int go_[2] = {-1, -1}, answer_[2] = {-1, -1};
  pid_t pid_ = 0;
};

std::string gateAnswer(const std::string& dataFolder) {
  if (xbase::writeGateOpen(dataFolder + "Schueler.dbf")) return "writes";
  const auto holder = writerLeaseRefusal(dataFolder);
  return holder ? "held by " + *holder : "refused";
}

// An entry that cannot be opened for a moment (a network hiccup) is no
// evidence that its workstation has gone: the live holder keeps its lease
// and goes on writing, the other one is refused meanwhile and after.
TEST_F(WriterLease, AHolderWhoseEntryCannotBeOpenedForAMomentKeepsItsLease) {
  const std::string data = folders.data;
  OtherWorkstation holder({
      [&] {
        if (!enterRegister(data, std::chrono::seconds(0))) return std::string("no entry");
        requireWriterLease(data);
        return gateAnswer(data);
      },
      [&] { return gateAnswer(data); },
  });
  ASSERT_EQ(holder.step(), "writes");
  const std::string held = slurp(lease);
  ASSERT_TRUE(enterRegister(folders.data, std::chrono::seconds(0)));
  requireWriterLease(folders.data);
  {
    std::atomic<int> failed{0};
    win::FailPointScope hiccup([&](std::string_view step) {
      if (step != failpoint::kRegisterOpen) return false;
      ++failed;
      return true;
    });
    EXPECT_EQ(gateAnswer(folders.data), "held by " + thisHost());
    EXPECT_GT(failed.load(), 0);
  }
  EXPECT_EQ(slurp(lease), held);
  EXPECT_EQ(gateAnswer(folders.data), "held by " + thisHost());
  EXPECT_EQ(holder.step(), "writes");  // still its own
  EXPECT_EQ(slurp(lease), held);
  for (const std::string& f : files()) EXPECT_EQ(f.find("takeover-"), std::string::npos) << f;
}

// A mark taken away while a workstation holds the lease (a tidy-up of the
// folder, an older copy put back) comes back at that workstation's next
// heartbeat, and a workstation started meanwhile on the server's own path
// (where locks work) is refused while the lease stands, and makes it again too.
TEST_F(WriterLease, ARemovedMarkComesBackAndTheServerPathWorkstationIsRefused) {
  const std::string data = folders.data;
  OtherWorkstation mount({
      [&] {
        if (!enterRegister(data, std::chrono::seconds(0))) return std::string("no entry");
        requireWriterLease(data);
        return gateAnswer(data);
      },
      [&] {
        leaseTick();  // what the heartbeat does
        return std::string(writerLeaseMarked(data) ? "marked" : "not marked");
      },
  });
  ASSERT_EQ(mount.step(), "writes");
  ASSERT_TRUE(fs::remove(reg + kLeaseMark));
  EXPECT_EQ(mount.step(), "marked");
  ASSERT_TRUE(fs::remove(reg + kLeaseMark));
  ASSERT_TRUE(enterRegister(folders.data, std::chrono::seconds(0)));
  watchWriterLease(folders.data);
  EXPECT_EQ(gateAnswer(folders.data), "held by " + thisHost());
  EXPECT_TRUE(writerLeaseMarked(folders.data));
  EXPECT_FALSE(holdsWriterLease());
}

// Where locks work, nothing changes while no workstation ever found the folder without them.
TEST_F(WriterLease, AFolderWithLocksAndNoMarkIsWrittenAsBefore) {
  ASSERT_TRUE(enterRegister(folders.data, std::chrono::seconds(0)));
  watchWriterLease(folders.data);
  EXPECT_TRUE(mayWrite());
  leaseTick();
  EXPECT_TRUE(mayWrite());
  EXPECT_FALSE(holdsWriterLease());
  EXPECT_FALSE(writerLeaseMarked(folders.data));
  EXPECT_FALSE(fs::exists(lease));
}

// A workstation on the server's own path (locks work there) that was
// writing when another one found the folder without locks: the other one
// waits until this one's entry takes note of the mark; this one takes the
// lease first, so its write under way is covered, and gives it back when
// idle; then the other one writes and this one is refused.
TEST_F(WriterLease, OnceMarkedTheServerPathWorkstationWritesOnlyUnderTheLease) {
  std::atomic<long long> ahead{0};
  setMonotonicClock([&] { return std::chrono::steady_clock::now() + std::chrono::milliseconds(ahead.load()); });
  setMarkWait(std::chrono::milliseconds(300));
  ASSERT_TRUE(enterRegister(folders.data, std::chrono::seconds(0)));
  watchWriterLease(folders.data);
  ASSERT_TRUE(mayWrite());  // a write begun before the mark
  const std::string data = folders.data;
  OtherWorkstation sshfs({
      [&] {
        if (!enterRegister(data, std::chrono::seconds(0))) return std::string("no entry");
        requireWriterLease(data);  // finds the folder without locks
        return gateAnswer(data);
      },
      [&] { return gateAnswer(data); },
      [&] { return gateAnswer(data); },
      [&] { return std::string(holdsWriterLease() ? "holds" : "does not hold"); },
  });
  EXPECT_EQ(sshfs.step(), "held by " + thisHost());  // this entry has not taken note yet
  EXPECT_TRUE(writerLeaseMarked(folders.data));
  leaseTick();  // notices the mark while writing: takes the lease, then says so
  EXPECT_TRUE(holdsWriterLease());
  EXPECT_NE(slurp(lease).find("pid=" + std::to_string(::getpid()) + "\n"), std::string::npos);
  EXPECT_TRUE(mayWrite());
  EXPECT_EQ(sshfs.step(), "held by " + thisHost());
  // Idle for the idle time: given back.
  ahead += leaseIdleTime().count() + 1;
  leaseTick();
  EXPECT_FALSE(holdsWriterLease());
  EXPECT_FALSE(fs::exists(lease));
  EXPECT_EQ(sshfs.step(), "writes");
  EXPECT_FALSE(mayWrite());
  EXPECT_EQ(writerLeaseRefusal(folders.data), std::optional<std::string>(thisHost()));
  EXPECT_EQ(sshfs.step(), "holds");
  sshfs.end();  // its clean end gives the lease back
  EXPECT_TRUE(mayWrite());
  EXPECT_TRUE(holdsWriterLease());
  setMarkWait(std::chrono::milliseconds(4000));
  setMonotonicClock(nullptr);
}

// A lease that cannot be given back (the register folder refuses the
// change) is still held: never reported as given back while everybody
// else is refused. It goes once the folder lets it.
TEST_F(WriterLease, AnIdleReleaseThatCannotRemoveTheLeaseKeepsHoldingIt) {
  std::atomic<long long> ahead{0};
  setMonotonicClock([&] { return std::chrono::steady_clock::now() + std::chrono::milliseconds(ahead.load()); });
  ASSERT_TRUE(enterRegister(folders.data, std::chrono::seconds(0)));
  requireWriterLease(folders.data);
  ASSERT_TRUE(mayWrite());
  ASSERT_TRUE(holdsWriterLease());
  const std::string text = slurp(lease);
  // Immutable: not even root may rename or make a file in it (ext4, xfs, btrfs).
  if (std::system(("chattr +i '" + reg + "' 2>/dev/null").c_str()) != 0)
    GTEST_SKIP() << "the file system of " << reg << " has no immutable folders";
  ahead += leaseIdleTime().count() + 1;
  leaseTick();
  EXPECT_FALSE(releaseWriterLease());
  const bool held = holdsWriterLease();
  const std::string after = slurp(lease);
  EXPECT_EQ(std::system(("chattr -i '" + reg + "'").c_str()), 0);
  EXPECT_TRUE(held);
  EXPECT_EQ(after, text);
  EXPECT_TRUE(mayWrite());  // still this program's own
  ahead += leaseIdleTime().count() + 1;
  leaseTick();
  EXPECT_FALSE(holdsWriterLease());
  EXPECT_FALSE(fs::exists(lease));
}

// A workstation with locks that has written nothing says at once that it
// knows of the mark; the other one then writes without waiting.
TEST_F(WriterLease, AnIdleServerPathWorkstationMakesWayAtOnce) {
  setMarkWait(std::chrono::milliseconds(300));
  ASSERT_TRUE(enterRegister(folders.data, std::chrono::seconds(0)));
  watchWriterLease(folders.data);
  const std::string data = folders.data;
  OtherWorkstation sshfs({
      [&] {
        if (!enterRegister(data, std::chrono::seconds(0))) return std::string("no entry");
        requireWriterLease(data);
        return std::string(writerLeaseMarked(data) ? "marked" : "not marked");
      },
      [&] { return gateAnswer(data); },
  });
  EXPECT_EQ(sshfs.step(), "marked");
  leaseTick();
  EXPECT_FALSE(holdsWriterLease());
  EXPECT_EQ(sshfs.step(), "writes");
  EXPECT_FALSE(mayWrite());
  // A workstation started later on the server's path sees the mark as it enters.
  sshfs.end();
  leaveRegister();
  ASSERT_TRUE(enterRegister(folders.data, std::chrono::seconds(0)));
  watchWriterLease(folders.data);
  EXPECT_TRUE(mayWrite());
  EXPECT_TRUE(holdsWriterLease());
  setMarkWait(std::chrono::milliseconds(4000));
}

// Clocks set ahead or behind decide nothing: a live holder whose heartbeat
// changes keeps its lease against a taker that has watched for long, and
// a holder that ended leaves no lock-out behind whatever date it wrote.
TEST_F(WriterLease, ClocksAheadOrBehindNeitherTakeALiveLeaseNorLockOut) {
  for (const long long skew : {6 * 60LL, -6 * 60LL, 3 * 365 * 86400LL, -3 * 365 * 86400LL}) {
    SCOPED_TRACE(skew);
    const std::string data = folders.data;
    OtherWorkstation holder({
        [&] {
          setWallClock([skew] { return std::time(nullptr) + skew; });
          if (!enterRegister(data, std::chrono::seconds(1))) return std::string("no entry");
          requireWriterLease(data);
          return gateAnswer(data);
        },
    });
    ASSERT_EQ(holder.step(), "writes");
    std::atomic<long long> ahead{0};
    setMonotonicClock([&] { return std::chrono::steady_clock::now() + std::chrono::seconds(ahead.load()); });
    setWallClock([skew] { return std::time(nullptr) - skew; });
    ASSERT_TRUE(enterRegister(folders.data, std::chrono::seconds(0)));
    requireWriterLease(folders.data);
    EXPECT_EQ(gateAnswer(folders.data), "held by " + thisHost());
    // The holder's entry as seen now; then wait (with a deadline) for its next beat.
    std::string entryFile;
    for (const std::string& f : files())
      if (f.find(".qxu") != std::string::npos && slurp(reg + f).find("pid=" + std::to_string(::getpid()) + "\n") == std::string::npos)
        entryFile = reg + f;
    ASSERT_FALSE(entryFile.empty());
    const std::string before = slurp(entryFile);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (slurp(entryFile) == before && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_NE(slurp(entryFile), before);
    ahead = staleAge().count() + 10;  // this taker has watched for longer than the stale age
    EXPECT_EQ(gateAnswer(folders.data), "held by " + thisHost());
    // The holder dies without leaving: its lease, dated by its clock, holds nobody out.
    holder.kill();
    EXPECT_EQ(gateAnswer(folders.data), "writes");
    leaveRegister();
    setMonotonicClock(nullptr);
    setWallClock(nullptr);
    fs::remove_all(reg);
    fs::create_directories(reg);
  }
}

// A "QXUser" that is not a folder this program can use: no entry, and the
// refusal names the register folder, never another workstation.
TEST_F(WriterLease, AnUnusableRegisterFolderIsNamedAndNoOtherWorkstationClaimed) {
  const std::string outside = folders.settings + "anderswo";
  fs::create_directories(outside);
  struct Case {
    const char* what;
    std::function<void()> plant;
    std::string problem;
  };
  const std::vector<Case> cases = {
      {"a plain file", [&] { put(folders.data + kRegisterFolder, "x"); }, "eine Datei"},
      {"a link to a folder", [&] { fs::create_directory_symlink(outside, folders.data + kRegisterFolder); },
       "eine Verkn\u00FCpfung"},
      {"a folder without write permission",
       [&] {
         fs::create_directory(folders.data + kRegisterFolder);
         fs::permissions(folders.data + kRegisterFolder, fs::perms::owner_read | fs::perms::owner_exec);
       },
       "ein Ordner, in dem dieser Benutzer keine Dateien anlegen darf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    leaveRegister();
    if (fs::exists(folders.data + kRegisterFolder))
      fs::permissions(folders.data + kRegisterFolder, fs::perms::owner_all);
    fs::remove_all(fs::path(folders.data + kRegisterFolder));
    fs::remove(fs::path(folders.data + kRegisterFolder));
    c.plant();
    if (c.problem.find("Schreib") != std::string::npos || c.problem.find("anlegen") != std::string::npos) {
      if (::access((folders.data + kRegisterFolder).c_str(), W_OK) == 0) continue;  // root writes anywhere
    }
    EXPECT_FALSE(enterRegister(folders.data, std::chrono::seconds(0)));
    EXPECT_EQ(registerFolderProblem(folders.data), c.problem);
    const std::string text = registerFolderText(folders.data, c.problem, true);
    EXPECT_NE(text.find(folders.data + kRegisterFolder), std::string::npos);
    EXPECT_NE(text.find(c.problem + " und damit kein Ordner, den QX-Projekt benutzen kann"), std::string::npos);
    EXPECT_NE(text.find("Es wurde nichts ver\u00E4ndert."), std::string::npos);
    EXPECT_NE(text.find("Administrator"), std::string::npos);
    EXPECT_EQ(text.find("anderen Arbeitsplatz"), std::string::npos);
    requireWriterLease(folders.data);
    EXPECT_FALSE(mayWrite());
    EXPECT_FALSE(writerLeaseRefusal(folders.data).has_value());  // nobody else named
    EXPECT_EQ(writeRefusalText(folders.data), std::optional<std::string>(text));
    EXPECT_TRUE(fs::is_empty(outside));
  }
  fs::permissions(folders.data + kRegisterFolder, fs::perms::owner_all);
}

}  // namespace
}  // namespace qx::data::test
