// Workstations taking turns on a folder without locks between them: a
// holder that has written nothing for the idle time gives the lease back,
// another one writes meanwhile, and the first then writes again on the
// tables it kept open, seeing what the other one wrote.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <set>
#include <string>

#include "data/liveness_testing.h"
#include "data/userregister.h"
#include "data/writerlease.h"
#include "data/writerlease_testing.h"
#include "platform/win/failpoint.h"
#include "platform/win/failpoint_testing.h"
#include "platform/xbase/files.h"
#include "platform/xbase/server.h"
#include "tests/multiuser/soundindex.h"
#include "tests/multiuser/workstations.h"

namespace qx::multiuser {
namespace {

namespace fs = std::filesystem;
namespace xb = qx::xbase;

std::string text(const xb::Value& v) {
  std::string s = xb::isText(v) ? std::get<std::string>(v) : std::string();
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

class LeaseTurns : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "qxturns-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    folder = tmpl + "/";
    RunOptions o;
    o.pupils = 30;
    makeSchool(folder, o);
  }
  void TearDown() override {
    data::leaveRegister();
    data::setMonotonicClock(nullptr);
    fs::remove_all(folder);
  }
  std::string folder;
};

TEST_F(LeaseTurns, AnIdleHolderGivesWayAndSeesTheOthersWritesWhenItWritesAgain) {
  static std::atomic<long long> ahead{0};
  data::setMonotonicClock([] { return std::chrono::steady_clock::now() + std::chrono::milliseconds(ahead.load()); });
  int go[2], done[2];
  ASSERT_EQ(pipe(go), 0);
  ASSERT_EQ(pipe(done), 0);
  const pid_t other = fork();
  if (other == 0) {
    char c = 0;
    if (read(go[0], &c, 1) != 1) _exit(1);
    bool ok = data::enterRegister(folder, std::chrono::seconds(0));
    data::requireWriterLease(folder);
    {
      xb::DBSERVER s(folder + "Schueler.dbf");
      ok = ok && s.USED();
      for (int i = 0; ok && i < 5; ++i) ok = s.APPEND() && s.FIELDPUT("ZUNAME_S", xb::Value("B" + std::to_string(i)));
      ok = ok && s.GOTO(1) && s.FIELDPUT("VORNAME_S", xb::Value(std::string("VonB")));
      ok = s.CLOSE() && ok;
    }
    c = ok ? '1' : '0';
    (void)!write(done[1], &c, 1);
    data::leaveRegister();
    _exit(0);
  }
  ASSERT_TRUE(data::enterRegister(folder, std::chrono::seconds(0)));
  data::requireWriterLease(folder);
  xb::DBSERVER s(folder + "Schueler.dbf");
  ASSERT_TRUE(s.USED());
  ASSERT_GE(s.ORDERCOUNT(), 1);
  EXPECT_TRUE(s.SETORDER(1));
  s.GOTOP();
  ASSERT_TRUE(s.APPEND());
  ASSERT_TRUE(s.FIELDPUT("ZUNAME_S", xb::Value(std::string("A1"))));
  const std::uint32_t countBefore = s.RECCOUNT();
  EXPECT_TRUE(data::holdsWriterLease());
  // Idle for the idle time, no edit open: given back.
  ahead += data::leaseIdleTime().count() + 1;
  data::leaseTick();
  EXPECT_FALSE(data::holdsWriterLease());
  EXPECT_FALSE(fs::exists(folder + data::kRegisterFolder + "/" + data::kWriterLease));
  // The other workstation takes its turn.
  ASSERT_EQ(write(go[1], "g", 1), 1);
  char c = 0;
  ASSERT_EQ(read(done[0], &c, 1), 1);
  EXPECT_EQ(c, '1');
  int status = 0;
  waitpid(other, &status, 0);
  for (int fd : {go[0], go[1], done[0], done[1]}) ::close(fd);
  // This one writes again on what it kept open.
  ASSERT_TRUE(s.APPEND());
  ASSERT_TRUE(s.FIELDPUT("ZUNAME_S", xb::Value(std::string("A2"))));
  EXPECT_EQ(s.RECCOUNT(), countBefore + 6);
  ASSERT_TRUE(s.GOTO(2));
  ASSERT_TRUE(s.FIELDPUT("VORNAME_S", xb::Value(std::string("VonA"))));
  EXPECT_TRUE(data::holdsWriterLease());
  EXPECT_TRUE(s.CLOSE());
  data::leaveRegister();

  // Everything is there, and every order walks every record.
  xb::DBSERVER check(folder + "Schueler.dbf");
  ASSERT_TRUE(check.USED());
  EXPECT_EQ(check.RECCOUNT(), countBefore + 6);
  std::set<std::string> names;
  std::set<std::uint32_t> visible;
  for (std::uint32_t r = 1; r <= check.RECCOUNT(); ++r) {
    ASSERT_TRUE(check.GOTO(r));
    names.insert(text(check.FIELDGET("ZUNAME_S")));
    if (!check.DELETED()) visible.insert(r);
  }
  for (const char* n : {"A1", "A2", "B0", "B1", "B2", "B3", "B4"}) EXPECT_EQ(names.count(n), 1u) << n;
  ASSERT_TRUE(check.GOTO(1));
  EXPECT_EQ(text(check.FIELDGET("VORNAME_S")), "VonB");
  ASSERT_TRUE(check.GOTO(2));
  EXPECT_EQ(text(check.FIELDGET("VORNAME_S")), "VonA");
  for (int n = 1; n <= check.ORDERCOUNT(); ++n) {
    SCOPED_TRACE(check.ORDERNAME(n));
    const auto info = check.ORDERINFO(check.ORDERNAME(n));
    if (!info || !info->condition.empty()) continue;
    ASSERT_TRUE(check.SETORDER(n));
    std::set<std::uint32_t> walked;
    for (check.GOTOP(); !check.EOF_() && walked.size() <= visible.size(); check.SKIP()) walked.insert(check.RECNO());
    EXPECT_TRUE(check.indexStatus().ok());
    std::set<std::uint32_t> all;
    for (std::uint32_t r = 1; r <= check.RECCOUNT(); ++r) all.insert(r);
    EXPECT_TRUE(walked == visible || walked == all) << walked.size() << " of " << visible.size();
  }
}

// A window opened while the other workstation holds the data folder with
// its batch half written (its records in the table, its index pages not,
// as a window on a share reads a batch under way), or with the mark of a
// batch still on the index, finds the index out of step or marked and
// cannot rebuild it or take the mark away, since the other one holds the
// folder. That blocks nothing: once the other one has given the folder
// back, the window's first write sets the index right and saves, and the
// orders are sound.
TEST_F(LeaseTurns, AWindowOpenedDuringTheOthersBatchSavesOnceTheLeaseIsFree) {
  for (const bool halfWritten : {true, false}) {
    SCOPED_TRACE(halfWritten ? "records written, index pages not" : "written, its mark left");
    TearDown();
    SetUp();
    int mid[2], go[2];
    ASSERT_EQ(pipe(mid), 0);
    ASSERT_EQ(pipe(go), 0);
    const pid_t other = fork();
    if (other == 0) {
      char c = 0;
      bool ok = data::enterRegister(folder, std::chrono::seconds(0));
      data::requireWriterLease(folder);
      xb::DBSERVER s(folder + "Schueler.dbf");
      ok = ok && s.USED() && s.beginBatch();
      for (std::uint32_t r = 1; ok && r <= 8; ++r)
        ok = s.GOTO(r) && s.FIELDPUT("ZUNAME_S", xb::Value("B" + std::to_string(r)));
      // Its index pages are not written when the batch ends: the records are, the mark stays.
      win::setFailPoint([](std::string_view step) { return step == xb::failpoint::kIndexFlush; });
      ok = ok && !s.endBatch();
      win::setFailPoint(nullptr);
      if (!halfWritten) ok = s.CLOSE() && ok;  // the pages go out as the index file closes
      // Still holding the data folder until told to go on.
      c = ok && data::holdsWriterLease() ? '1' : '0';
      (void)!write(mid[1], &c, 1);
      (void)!read(go[0], &c, 1);
      data::leaveRegister();
      _exit(ok ? 0 : 1);  // the table left as it is
    }
    char c = 0;
    ASSERT_EQ(read(mid[0], &c, 1), 1);
    ASSERT_EQ(c, '1');
    ASSERT_TRUE(data::enterRegister(folder, std::chrono::seconds(0)));
    data::requireWriterLease(folder);
    xb::DBSERVER window(folder + "Schueler.dbf");
    ASSERT_TRUE(window.USED());
    EXPECT_TRUE(window.indexStatus().ok()) << window.indexStatus().toString();
    ASSERT_TRUE(window.GOTO(9));
    EXPECT_FALSE(window.FIELDPUT("ZUNAME_S", xb::Value(std::string("A9"))));  // the other one holds the folder
    EXPECT_EQ(window.status().code(), xb::Code::LockRefused);
    // The other one gives the data folder back.
    ASSERT_EQ(write(go[1], "g", 1), 1);
    int status = 0;
    waitpid(other, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (int fd : {mid[0], mid[1], go[0], go[1]}) ::close(fd);
    ASSERT_TRUE(window.GOTO(9));
    EXPECT_TRUE(window.FIELDPUT("ZUNAME_S", xb::Value(std::string("A9")))) << window.status().toString();
    EXPECT_TRUE(window.indexStatus().ok()) << window.indexStatus().toString();
    EXPECT_TRUE(window.CLOSE());
    data::leaveRegister();

    xb::DBSERVER check(folder + "Schueler.dbf");
    ASSERT_TRUE(check.USED());
    for (std::uint32_t r = 1; r <= check.RECCOUNT(); ++r) {
      ASSERT_TRUE(check.GOTO(r));
      if (r <= 8) {
        EXPECT_EQ(text(check.FIELDGET("ZUNAME_S")), "B" + std::to_string(r));
      }
      if (r == 9) {
        EXPECT_EQ(text(check.FIELDGET("ZUNAME_S")), "A9");
      }
    }
    EXPECT_TRUE(check.CLOSE());
    expectIndexesSound(folder);
  }
}

}  // namespace
}  // namespace qx::multiuser
