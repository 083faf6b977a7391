// One writing workstation at a time where workstations cannot lock each
// other out: the writer lease in the register folder, judged by its
// holder's register entry, taken over only from a holder that is gone, and
// never trusted or followed when it is not a lease this program can read.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <fstream>
#include <functional>

#include "data/userregister.h"
#include "fixture.h"
#include "register_entries.h"
#include "platform/xbase/writegate.h"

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
    TempFolders::TearDown();
  }
  // What this program may do in the data folder now, through the engine's gate.
  bool mayWrite() const { return xbase::writeGateOpen(folders.data + "Schueler.dbf"); }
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
  EXPECT_TRUE(files().empty());  // entry and lease gone, nothing left aside
  EXPECT_TRUE(mayWrite());       // no gate after the clean end
}

TEST_F(WriterLease, APlantedLeaseIsJudgedByItsHoldersEntryAndNeverFollowed) {
  const long long now = std::time(nullptr);
  const std::string outside = folders.settings + "ziel.txt";
  struct Case {
    const char* what;
    std::function<void()> plant;
    bool taken;
    std::string holder;  // host named in the refusal
  };
  const std::vector<Case> cases = {
      {"held by an active workstation elsewhere",
       [&] {
         put(reg + "pc-lehrer-1-a.qxu", entry("pc-lehrer", "b1", 4242, now));
         put(lease, leaseOf("pc-lehrer", 4242, "pc-lehrer-1-a.qxu"));
       },
       false, "pc-lehrer"},
      {"holder's heartbeat stale",
       [&] {
         put(reg + "pc-lehrer-1-a.qxu", entry("pc-lehrer", "b1", 4242, now - 1000), 1000);
         put(lease, leaseOf("pc-lehrer", 4242, "pc-lehrer-1-a.qxu"));
       },
       true, ""},
      {"holder ended on this computer",
       [&] {
         const long pid = endedPid();
         put(reg + "here-1-a.qxu", entry(thisHost(), thisBoot(), pid, now));
         put(lease, leaseOf(thisHost(), pid, "here-1-a.qxu"));
       },
       true, ""},
      {"holder's entry gone", [&] { put(lease, leaseOf("pc-lehrer", 4242, "pc-lehrer-9-z.qxu")); }, true, ""},
      {"an entry name that leaves the folder, fresh",
       [&] {
         put(folders.data + "x.qxu", entry("pc-lehrer", "b1", 4242, now));
         put(lease, leaseOf("pc-lehrer", 4242, "../x.qxu"));
       },
       false, ""},
      {"a link, fresh",
       [&] {
         put(outside, leaseOf(thisHost(), endedPid(), "here-1-a.qxu"));
         fs::create_symlink(outside, lease);
       },
       false, ""},
      {"a link, stale",
       [&] {
         put(outside, "Ziel\n");
         fs::create_symlink(outside, lease);
         age(lease, 1000);
       },
       true, ""},
      {"oversized, fresh", [&] { put(lease, leaseOf("pc-lehrer", 4242, "gone.qxu") + std::string(4096, 'x')); },
       false, ""},
      {"garbage, fresh", [&] { put(lease, "kein Eintrag\n"); }, false, ""},
      {"garbage, stale", [&] { put(lease, "kein Eintrag\n", 1000); }, true, ""},
      {"a folder, fresh", [&] { fs::create_directory(lease); }, false, ""},
  };
  setStaleAge(std::chrono::seconds(300));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    leaveRegister();
    fs::remove_all(reg);
    fs::remove(outside);
    fs::create_directories(reg);
    c.plant();
    const std::string outsideBefore = fs::exists(outside) ? slurp(outside) : std::string();
    const std::string planted = fs::is_regular_file(fs::symlink_status(lease)) ? slurp(lease) : std::string();
    ASSERT_TRUE(enterRegister(folders.data, std::chrono::seconds(0)));
    requireWriterLease(folders.data);
    EXPECT_EQ(mayWrite(), c.taken);
    EXPECT_EQ(holdsWriterLease(), c.taken);
    if (fs::exists(outside)) {
      EXPECT_EQ(slurp(outside), outsideBefore);  // a link is never followed
    }
    if (c.taken) {
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(lease)));
      EXPECT_NE(slurp(lease).find("pid=" + std::to_string(::getpid()) + "\n"), std::string::npos);
      EXPECT_FALSE(writerLeaseRefusal(folders.data).has_value());
      for (const std::string& f : files()) EXPECT_EQ(f.find(".old"), std::string::npos) << f;  // nothing left aside
    } else {
      ASSERT_TRUE(writerLeaseRefusal(folders.data).has_value());
      EXPECT_EQ(*writerLeaseRefusal(folders.data), c.holder);
      EXPECT_TRUE(fs::exists(fs::symlink_status(lease)));  // not removed while fresh
      if (!planted.empty()) {
        EXPECT_EQ(slurp(lease), planted);
      }
      // Refused again at the next attempt: nothing taken meanwhile.
      EXPECT_FALSE(mayWrite());
    }
  }
}

TEST_F(WriterLease, OfTwoWorkstationsRacingForAStaleLeaseExactlyOneWins) {
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    put(lease, leaseOf("pc-alt", 4242, "pc-alt-1-a.qxu"));  // its holder left no entry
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
    EXPECT_TRUE(files().empty()) << (files().empty() ? std::string() : files().front());
  }
}

}  // namespace
}  // namespace qx::data::test
