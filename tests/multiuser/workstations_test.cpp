// Several workstations on one data folder, on the file systems at hand.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "data/userregister.h"
#include "data/worklock.h"
#include "data/worklock_testing.h"
#include "data/writerlease.h"
#include "data/writerlease_testing.h"
#include "datasafety/datafolder/netzwerk.h"
#include "datasafety/datafolder/netzwerk_testing.h"
#include "platform/win/files.h"
#include "platform/win/process.h"
#include "platform/xbase/server.h"
#include "projectdays/core/assignment.h"
#include "tests/multiuser/workstations.h"

extern char** environ;

namespace qx::multiuser {
namespace {

namespace fs = std::filesystem;
using datasafety::byteRangeLocks;
using datasafety::LockSupport;
namespace pd = qx::projectdays;

std::string tempFolder(const std::string& base, const char* name) {
  std::string tmpl = (fs::path(base) / (std::string(name) + "-XXXXXX")).string();
  if (!::mkdtemp(tmpl.data())) return {};
  return tmpl + "/";
}

int run(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) < 0 || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

std::vector<std::string> splitAt(const std::string& all, char sep) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= all.size()) {
    const std::size_t end = all.find(sep, start);
    parts.push_back(all.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return parts;
}

// The three processes on a data folder made in `base`, then every check.
// `views` (optional) name the folder `base` as each process sees it, e.g.
// through a mount of the share (writer 0, writer 1, the runner; "" is
// `base` itself, the server's own folder); the result is read through
// `base`, as the server sees it.
void threeWorkstations(const std::string& base, const std::vector<std::string>& views = {}, int rounds = 10) {
  RunOptions o;
  o.rounds = rounds;
  // Through a share the entries beat, as the program's do, so that every one takes note of the lease's mark.
  if (!views.empty()) o.heartbeatSeconds = 1;
  const std::string data = tempFolder(base, "qxdata");
  o.logFolder = tempFolder(fs::temp_directory_path().string(), "qxlogs");
  ASSERT_FALSE(data.empty());
  ASSERT_FALSE(o.logFolder.empty());
  const std::string name = fs::path(data.substr(0, data.size() - 1)).filename().string() + "/";
  std::string seen;
  for (const std::string& view : views) {
    o.roleFolders.push_back(view.empty() ? data : win::withSlash(view) + name);
    ASSERT_TRUE(fs::is_directory(o.roleFolders.back())) << o.roleFolders.back();
    seen += (seen.empty() ? "" : ", ") + (view.empty() ? std::string("the server's folder") : view);
  }
  makeSchool(data, o);
  const std::vector<std::string> failed = runWorkstations(data, o);
  EXPECT_TRUE(failed.empty()) << failed.front();
  const Verdict v = verify(data, o);
  for (const std::string& f : v.faults) ADD_FAILURE() << f;
  // The processes judged the folder as the start does: where any of them finds it without locks between
  // workstations (sshfs, smbnetfs), one of them writes at a time, and the others were told so.
  bool withoutLocks = false;
  std::string fsTypes;
  for (const std::string& f : o.roleFolders.empty() ? std::vector<std::string>{data} : o.roleFolders) {
    const LockSupport locks = byteRangeLocks(f);
    withoutLocks = withoutLocks || !locks.ok;
    if (fsTypes.find(locks.fsType) == std::string::npos) fsTypes += (fsTypes.empty() ? "" : "+") + locks.fsType;
  }
  EXPECT_EQ(v.oneAtATime, withoutLocks) << fsTypes;
  if (v.oneAtATime) {
    EXPECT_GE(v.refusals, 2);
  }
  // The run really happened: writes, assignment runs and reorganisations.
  EXPECT_GT(v.writesDone, 20);
  EXPECT_GT(v.newPupils, 0);
  EXPECT_GT(v.runs, 0);
  EXPECT_GE(v.reorganisations, 1);
  std::cout << "[ figures  ] " << base << (seen.empty() ? "" : " through " + seen) << " (" << fsTypes
            << (v.oneAtATime ? ", one workstation at a time" : ", locks between workstations")
            << "): " << o.rounds << " rounds, " << v.writesDone << " writes done (" << v.newPupils
            << " new pupils), " << v.runs << " assignment runs, " << v.reorganisations << " reorganisations, "
            << v.refusals << " refusals told, " << v.faults.size() << " faults\n";
  fs::remove_all(data);
  fs::remove_all(o.logFolder);
}

// The shares named in QX_TEST_SHARE_MOUNTS="name=server folder:first mount:second mount;...".
struct Share {
  std::string name, server, first, second;
};
std::vector<Share> sharesMounted() {
  std::vector<Share> out;
  const char* list = std::getenv("QX_TEST_SHARE_MOUNTS");
  if (!list) return out;
  for (const std::string& share : splitAt(list, ';')) {
    if (share.empty()) continue;
    const auto eq = share.find('=');
    const std::vector<std::string> folders = splitAt(eq == std::string::npos ? share : share.substr(eq + 1), ':');
    if (folders.size() != 3) {
      ADD_FAILURE() << "not a share mounted twice: " << share;
      continue;
    }
    out.push_back({eq == std::string::npos ? "" : share.substr(0, eq), folders[0], folders[1], folders[2]});
  }
  return out;
}

TEST(Workstations, ThreeProcessesOnALocalFolder) { threeWorkstations(fs::temp_directory_path().string()); }

// The same where the start judges the folder as one without locks between
// workstations (as on a FUSE share): one process at a time writes.
TEST(Workstations, ThreeProcessesTakeTurnsWhereTheFolderHasNoLocksBetweenWorkstations) {
  datasafety::setLockSupportProbe([](const std::string&) { return LockSupport{false, "fuse.sshfs"}; });
  threeWorkstations(fs::temp_directory_path().string());
  datasafety::setLockSupportProbe(nullptr);
}

// A file system of its own, loop-mounted: needs root and loop devices.
TEST(Workstations, ThreeProcessesOnALoopMountedExt4) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting needs root";
  const std::string dir = tempFolder(fs::temp_directory_path().string(), "qxloop");
  const std::string image = dir + "fs.img";
  const std::string mountPoint = dir + "mnt";
  fs::create_directory(mountPoint);
  {
    std::ofstream(image).close();
    fs::resize_file(image, 64u << 20);
  }
  if (run({"mkfs.ext4", "-q", "-F", image}) != 0) {
    fs::remove_all(dir);
    GTEST_SKIP() << "mkfs.ext4 is not available";
  }
  if (run({"mount", "-o", "loop", image, mountPoint}) != 0) {
    fs::remove_all(dir);
    GTEST_SKIP() << "the image cannot be loop-mounted here";
  }
  threeWorkstations(mountPoint);
  xbase::DBSERVER::CLOSEALL();
  EXPECT_EQ(::umount(mountPoint.c_str()), 0);
  fs::remove_all(dir);
}

// Folders prepared outside the test, e.g. a Samba share mounted with the
// kernel's CIFS client: QX_TEST_SHARED_FOLDERS="/mnt/share:/mnt/nfs".
TEST(Workstations, ThreeProcessesOnPreparedShares) {
  const char* list = std::getenv("QX_TEST_SHARED_FOLDERS");
  if (!list || !*list) GTEST_SKIP() << "QX_TEST_SHARED_FOLDERS names no mounted share";
  std::string all = list;
  std::size_t start = 0;
  while (start <= all.size()) {
    const std::size_t end = all.find(':', start);
    const std::string folder = all.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!folder.empty()) {
      SCOPED_TRACE(folder);
      threeWorkstations(folder);
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
}

// Shares mounted twice, as two workstations mount them, prepared outside the
// test (the CI script makes loopback sshfs and Samba mounts).
TEST(Workstations, ThreeProcessesAcrossTwoMountsOfOneShare) {
  const std::vector<Share> shares = sharesMounted();
  if (shares.empty()) GTEST_SKIP() << "QX_TEST_SHARE_MOUNTS names no share mounted twice";
  for (const Share& share : shares) {
    SCOPED_TRACE(share.name);
    // Fewer rounds: through a share the processes take turns, one after the other.
    threeWorkstations(share.server, {share.first, share.second, share.second}, 6);
  }
}

// One process on the server's own folder (where locks work), the others
// through a mount of the share: all of them take turns, the one on the
// server first, and the one on the server while a mount holds the data.
TEST(Workstations, OneProcessOnTheServersOwnFolderAndTwoThroughAMount) {
  const std::vector<Share> shares = sharesMounted();
  if (shares.empty()) GTEST_SKIP() << "QX_TEST_SHARE_MOUNTS names no share mounted twice";
  for (const Share& share : shares) {
    SCOPED_TRACE(share.name);
    {
      SCOPED_TRACE("the server's process writes first");
      threeWorkstations(share.server, {"", share.first, share.first}, 4);
    }
    {
      SCOPED_TRACE("the server's process comes while a mount holds the data");
      threeWorkstations(share.server, {share.first, "", share.first}, 4);
    }
  }
}

// Two workstations that take turns through the day, each going idle with
// its window open while the other one writes; `views` as above.
void twoTakingTurns(const std::string& base, const std::vector<std::string>& views, int turns) {
  RunOptions o;
  o.rounds = turns;
  o.editsPerRound = 8;
  o.heartbeatSeconds = 1;
  const std::string data = tempFolder(base, "qxdata");
  o.logFolder = tempFolder(fs::temp_directory_path().string(), "qxlogs");
  ASSERT_FALSE(data.empty());
  ASSERT_FALSE(o.logFolder.empty());
  const std::string name = fs::path(data.substr(0, data.size() - 1)).filename().string() + "/";
  std::string fsTypes;
  bool withoutLocks = false;
  for (const std::string& view : views) {
    o.roleFolders.push_back(view.empty() ? data : win::withSlash(view) + name);
    const LockSupport locks = byteRangeLocks(o.roleFolders.back());
    withoutLocks = withoutLocks || !locks.ok;
    if (fsTypes.find(locks.fsType) == std::string::npos) fsTypes += (fsTypes.empty() ? "" : "+") + locks.fsType;
  }
  ASSERT_TRUE(withoutLocks) << "the workstations lock each other out here: " << fsTypes;
  makeSchool(data, o);
  const std::vector<std::string> failed = runAlternating(data, o);
  EXPECT_TRUE(failed.empty()) << failed.front();
  const Verdict v = verify(data, o);
  for (const std::string& f : v.faults) ADD_FAILURE() << f;
  EXPECT_TRUE(v.oneAtATime);
  // Each took over from the other more than once; each takeover began with a refusal.
  EXPECT_EQ(v.handovers, 2 * turns - 1);
  EXPECT_GE(v.refusals, 2 * turns - 1);
  EXPECT_EQ(v.newPupils, 2 * turns);
  std::cout << "[ figures  ] " << base << " (" << fsTypes << "), two workstations taking turns: " << turns
            << " turns each, " << v.handovers << " handovers, " << v.writesDone << " writes done ("
            << v.newPupils << " new pupils), " << v.refusals << " refusals told, " << v.faults.size() << " faults\n";
  fs::remove_all(data);
  if (::testing::Test::HasFailure())
    std::cout << "[ logs     ] kept in " << o.logFolder << "\n";
  else
    fs::remove_all(o.logFolder);
}

// The workstation that holds the data folder gives it back once it has been idle for a moment.
class TakingTurns : public ::testing::Test {
 protected:
  void SetUp() override {
    idle = data::leaseIdleTime();
    data::setLeaseIdleTime(std::chrono::milliseconds(800));
  }
  void TearDown() override { data::setLeaseIdleTime(idle); }
  std::chrono::milliseconds idle{};
};

TEST_F(TakingTurns, WhereTheFolderHasNoLocksBetweenWorkstations) {
  datasafety::setLockSupportProbe([](const std::string&) { return LockSupport{false, "fuse.sshfs"}; });
  twoTakingTurns(fs::temp_directory_path().string(), {"", ""}, 3);
  datasafety::setLockSupportProbe(nullptr);
}

TEST_F(TakingTurns, AcrossTwoMountsOfOneShare) {
  const std::vector<Share> shares = sharesMounted();
  if (shares.empty()) GTEST_SKIP() << "QX_TEST_SHARE_MOUNTS names no share mounted twice";
  for (const Share& share : shares) {
    SCOPED_TRACE(share.name);
    twoTakingTurns(share.server, {share.first, share.second}, 3);
  }
}

// --- the run lock between processes ------------------------------------------------

class RunLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = tempFolder(fs::temp_directory_path().string(), "qxlock");
    RunOptions o;
    o.pupils = 12;
    o.projects = 3;
    makeSchool(folder, o);
    oldRun = qx::data::setWorkLockWait(qx::data::LockKind::Run, 100);
    oldEdit = qx::data::setWorkLockWait(qx::data::LockKind::Edit, 100);
  }
  void TearDown() override {
    qx::data::setWorkLockWait(qx::data::LockKind::Run, oldRun);
    qx::data::setWorkLockWait(qx::data::LockKind::Edit, oldEdit);
    xbase::DBSERVER::CLOSEALL();
    fs::remove_all(folder);
  }
  // A second workstation holding the lock of `kind` until it is told to stop.
  struct Holder {
    pid_t pid = 0;
    int stop[2] = {-1, -1};
  };
  Holder hold(qx::data::LockKind kind) {
    Holder h;
    int ready[2];
    EXPECT_EQ(pipe(ready), 0);
    EXPECT_EQ(pipe(h.stop), 0);
    h.pid = fork();
    if (h.pid == 0) {
      qx::data::WorkLock lock(folder, kind);
      char c = lock.held() ? '1' : '0';
      (void)!write(ready[1], &c, 1);
      (void)!read(h.stop[0], &c, 1);
      _exit(0);
    }
    char c = 0;
    EXPECT_EQ(read(ready[0], &c, 1), 1);
    EXPECT_EQ(c, '1');
    ::close(ready[0]);
    ::close(ready[1]);
    return h;
  }
  void release(Holder& h) {
    (void)!write(h.stop[1], "x", 1);
    int status = 0;
    waitpid(h.pid, &status, 0);
    ::close(h.stop[0]);
    ::close(h.stop[1]);
  }
  std::string folder;
  int oldRun = 0, oldEdit = 0;
};

TEST_F(RunLockTest, AssignmentAndRecountAreRefusedWhileAnotherRunHoldsTheTable) {
  Holder other = hold(qx::data::LockKind::Run);
  const std::string before = [&] {
    std::ifstream in(folder + "Projekte.dbf", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();
  xbase::DBSERVER pupils(folder + "Schueler.dbf");
  pd::SilentAssignUi ui;
  EXPECT_EQ(pd::PSHZUORDNEN(pupils, folder, ui).kind, pd::AssignOutcome::Busy);
  EXPECT_EQ(pd::EINTRAGEN(pupils, folder, ui).kind, pd::AssignOutcome::Busy);
  EXPECT_EQ(ui.alerts, 2u);  // each refusal told
  pupils.GOTOP();
  EXPECT_EQ(pd::deletePupil(pupils, folder), pd::kBusy);
  EXPECT_FALSE(pupils.DELETED());
  EXPECT_FALSE(pd::REDUCEPROJEKT(folder, 1));
  std::string refusal;
  bool wrote = false;
  EXPECT_FALSE(qx::data::underEditLock(folder, [&] { wrote = true; }, &refusal));
  EXPECT_FALSE(wrote);
  EXPECT_EQ(refusal, qx::data::kEditBusyText);
  EXPECT_TRUE(pupils.CLOSE());
  const std::string after = [&] {
    std::ifstream in(folder + "Projekte.dbf", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();
  EXPECT_EQ(before, after);
  release(other);
  // Free again: the run goes through.
  xbase::DBSERVER again(folder + "Schueler.dbf");
  EXPECT_EQ(pd::EINTRAGEN(again, folder, ui).kind, pd::AssignOutcome::Done);
}

TEST_F(RunLockTest, EditsGoOnSideBySideButKeepRunsOut) {
  Holder editing = hold(qx::data::LockKind::Edit);
  bool wrote = false;
  EXPECT_TRUE(qx::data::underEditLock(folder, [&] { wrote = true; }, nullptr));
  EXPECT_TRUE(wrote);
  qx::data::WorkLock run(folder, qx::data::LockKind::Run);
  EXPECT_EQ(run.state(), qx::data::WorkLock::State::Busy);
  release(editing);
  qx::data::WorkLock later(folder, qx::data::LockKind::Run);
  EXPECT_TRUE(later.held());
  // Inside a run of this process, its own routines go on (deleting a class).
  xbase::DBSERVER pupils(folder + "Schueler.dbf");
  pupils.GOTOP();
  EXPECT_GE(pd::deletePupil(pupils, folder), 0);
}

// The user's box of a refusal, word for word.
class RecordingUi : public pd::SilentAssignUi {
 public:
  void FABMESSAGEALERT(const std::string& text, const std::string& caption) override {
    SilentAssignUi::FABMESSAGEALERT(text, caption);
    texts.push_back(text);
  }
  std::vector<std::string> texts;
};

// Where workstations cannot lock each other out, the one that holds the
// data folder keeps every other one's runs and edits out at once, and the
// box names it; after its clean end the next one writes.
TEST_F(RunLockTest, AWorkstationHoldingTheDataFolderKeepsRunsAndEditsOutAndIsNamed) {
  int ready[2], stop[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(stop), 0);
  const pid_t other = fork();
  if (other == 0) {
    if (!data::enterRegister(folder, std::chrono::seconds(0))) _exit(1);
    data::requireWriterLease(folder);
    char c = '0';
    {
      // An edit there takes the data folder; the window stays open.
      xbase::DBSERVER pupils(folder + "Schueler.dbf");
      pupils.GOTOP();
      if (data::writePupilField(pupils, folder, pupils.FIELDPOS("WUNSCH1"), xbase::Value(1.0)) == data::EditResult::Written)
        c = '1';
    }
    (void)!write(ready[1], &c, 1);
    (void)!read(stop[0], &c, 1);
    data::leaveRegister();
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, '1');
  ASSERT_TRUE(data::enterRegister(folder, std::chrono::seconds(0)));
  data::requireWriterLease(folder);
  const auto bytes = [&](const char* name) {
    std::ifstream in(folder + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string pupilsBefore = bytes("Schueler.dbf"), projectsBefore = bytes("Projekte.dbf");
  const std::string host = win::workstationName();
  const std::string told = data::heldElsewhereText(host);
  EXPECT_NE(told.find(host), std::string::npos);

  std::string refusal;
  bool wrote = false;
  EXPECT_FALSE(data::underEditLock(folder, [&] { wrote = true; }, &refusal));
  EXPECT_FALSE(wrote);
  EXPECT_EQ(refusal, told);
  xbase::DBSERVER pupils(folder + "Schueler.dbf");
  RecordingUi ui;
  EXPECT_EQ(pd::PSHZUORDNEN(pupils, folder, ui).kind, pd::AssignOutcome::Busy);
  EXPECT_EQ(pd::EINTRAGEN(pupils, folder, ui).kind, pd::AssignOutcome::Busy);
  EXPECT_EQ(ui.texts, (std::vector<std::string>{told, told}));
  pupils.GOTOP();
  EXPECT_EQ(data::writePupilField(pupils, folder, pupils.FIELDPOS("WUNSCH2"), xbase::Value(3.0)), data::EditResult::Busy);
  EXPECT_EQ(pd::deletePupil(pupils, folder), pd::kBusy);
  // A plain field write (the free data window) is refused by the table itself.
  EXPECT_FALSE(pupils.FIELDPUT("ZUNAME_S", xbase::Value(std::string("Neu"))));
  EXPECT_EQ(pupils.status().code(), xbase::Code::LockRefused);
  EXPECT_TRUE(pupils.CLOSE());
  EXPECT_EQ(bytes("Schueler.dbf"), pupilsBefore);
  EXPECT_EQ(bytes("Projekte.dbf"), projectsBefore);

  (void)!write(stop[1], "x", 1);
  int status = 0;
  waitpid(other, &status, 0);
  for (int fd : {ready[0], ready[1], stop[0], stop[1]}) ::close(fd);
  // The other one has ended: this one writes now.
  xbase::DBSERVER again(folder + "Schueler.dbf");
  again.GOTOP();
  EXPECT_EQ(data::writePupilField(again, folder, again.FIELDPOS("WUNSCH2"), xbase::Value(2.0)), data::EditResult::Written);
  EXPECT_EQ(pd::EINTRAGEN(again, folder, ui).kind, pd::AssignOutcome::Done);
  EXPECT_TRUE(data::holdsWriterLease());
  EXPECT_TRUE(again.CLOSE());
  data::leaveRegister();
}

}  // namespace
}  // namespace qx::multiuser
