/*
 * Tests the workstation register, where each running program keeps one entry file in a register
 * folder under the data folder. Other programs read these entries to count users and to list other
 * workstations. Entries from others are judged as outside input: liveness is watched as change
 * over this program's monotonic clock, which tests can move ahead, and ended local processes are
 * removed. Links and files of another shape count for nothing. A heartbeat rewrites the own entry,
 * and reorganisation and structure conversion refuse and touch no file while another workstation
 * is registered.
 */
#include "data/userregister.h"
#include "data/liveness.h"
#include "data/liveness_testing.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <future>
#include <optional>
#include <string_view>

#include "data/filecheck.h"
#include "data/reorganisation.h"
#include "data/tools.h"
#include "fixture.h"
#include "platform/win/failpoint.h"
#include "register_entries.h"

namespace qx::data::test {
namespace {

using xbase::Value;

// Writes text to path, replacing any content; a positive age sets both access and modification
// time that many seconds into the past.
void put(const std::string& path, const std::string& text, long long ageSeconds = 0) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  if (ageSeconds > 0) {
    timespec t[2];
    t[0].tv_sec = t[1].tv_sec = std::time(nullptr) - ageSeconds;
    t[0].tv_nsec = t[1].tv_nsec = 0;
    ::utimensat(AT_FDCWD, path.c_str(), t, 0);
  }
}

// The pid of a process that has ended.
long endedPid() {
  // The child exits at once and waitpid reaps it, so the returned pid belongs to a process that
  // has ended.
  const pid_t pid = fork();
  if (pid == 0) _exit(0);
  int status = 0;
  waitpid(pid, &status, 0);
  return pid;
}

// SetUp creates the register folder under the data folder. TearDown leaves the register and
// restores the real clock, so an entry or fake clock cannot carry over into the next test.
class Register : public TempFolders {
 protected:
  void SetUp() override {
    TempFolders::SetUp();
    reg = folders.data + kRegisterFolder + "/";
    fs::create_directories(reg);
  }
  void TearDown() override {
    leaveRegister();
    setMonotonicClock(nullptr);
    TempFolders::TearDown();
  }
  // Names are sorted so tests can compare and index them in a stable order.
  std::vector<std::string> files() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(reg)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  std::string reg;
};

// The own entry never appears among other workstations but counts in userCount, giving 1.
TEST_F(Register, OwnEntryIsMadeLeftAndNeverCountedAsAnother) {
  ASSERT_TRUE(enterRegister(folders.data, std::chrono::seconds(0)));
  ASSERT_EQ(files().size(), 1u);
  EXPECT_EQ(registeredFolder(), folders.data);
  EXPECT_TRUE(otherWorkstations(folders.data).empty());
  EXPECT_EQ(userCount(folders.data), 1);
  // Entering again (a new data folder, the same one) leaves the first entry.
  ASSERT_TRUE(enterRegister(folders.data, std::chrono::seconds(0)));
  EXPECT_EQ(files().size(), 1u);
  leaveRegister();
  EXPECT_TRUE(files().empty());
  EXPECT_EQ(registeredFolder(), "");
}

// Two pipes order the processes: the child reports whether it entered, then blocks until told to
// leave. The parent therefore sees two users, then one after the child has left and been reaped.
TEST_F(Register, AnotherRunningProgramCountsUntilItLeaves) {
  int entered[2], stop[2];
  ASSERT_EQ(pipe(entered), 0);
  ASSERT_EQ(pipe(stop), 0);
  const pid_t child = fork();
  if (child == 0) {
    char c = enterRegister(folders.data, std::chrono::seconds(0)) ? '1' : '0';
    (void)!write(entered[1], &c, 1);
    (void)!read(stop[0], &c, 1);
    leaveRegister();
    _exit(0);
  }
  char c = 0;
  // Blocks until the child has entered, so the counts below cannot race its entry.
  ASSERT_EQ(read(entered[0], &c, 1), 1);
  EXPECT_EQ(c, '1');
  ASSERT_TRUE(enterRegister(folders.data, std::chrono::seconds(0)));
  EXPECT_EQ(userCount(folders.data), 2);
  const auto others = otherWorkstations(folders.data);
  ASSERT_EQ(others.size(), 1u);
  EXPECT_EQ(others[0].pid, child);
  EXPECT_TRUE(others[0].active);
  (void)!write(stop[1], "x", 1);
  int status = 0;
  waitpid(child, &status, 0);
  // The child's leaving removed its file, so only this process's entry remains.
  EXPECT_EQ(userCount(folders.data), 1);
  EXPECT_EQ(files().size(), 1u);  // only our own entry
  for (int fd : {entered[0], entered[1], stop[0], stop[1]}) ::close(fd);
}

// Entries are outside input: what each kind counts as, and whether it is
// cleared away. Liveness is watched on this program's own clock: a first
// sighting counts as alive, an entry that stays the same for the stale age
// is stale, one that stays so for long is cleared; the times written in an
// entry (past or future) count for nothing.
TEST_F(Register, EntriesAreJudgedByTheirHeartbeatAsWatchedTheirProcessAndTheirShape) {
  // ahead shifts the clock the register reads, letting the test pass the stale age without
  // waiting.
  std::atomic<long long> ahead{0};
  setMonotonicClock([&] { return std::chrono::steady_clock::now() + std::chrono::seconds(ahead.load()); });
  const long long now = std::time(nullptr);
  const long long stale = staleAge().count();
  struct Case {
    const char* name;
    std::string text;
    bool listed;        // at the first look
    bool activeLater;   // unchanged for the stale age as watched
    bool keptLater;     // unchanged for long
  };
  // An otherwise valid entry followed by 600 filler bytes.
  const std::string big = entry("anderer-pc", "x", 42, now) + std::string(600, '#');
  const std::string ns = thisNamespace();
  // An entry of this host, boot and namespace whose process has ended is removed at once. With
  // another or unknown namespace, or another boot, the pid may belong to a different process
  // space, so the entry stays listed. Every other case stays listed at first, turns inactive when
  // unchanged for the stale age, and is removed when unchanged for long.
  const Case cases[] = {
      {"other-host.qxu", entry("anderer-pc", "b00t", 4711, now), true, false, false},
      {"old-time.qxu", entry("anderer-pc", "b00t", 4712, now - 100 * stale), true, false, false},
      {"future-time.qxu", entry("anderer-pc", "b00t", 4713, now + 100 * stale), true, false, false},
      {"ended-here.qxu", entry(thisHost(), thisBoot(), endedPid(), now, ns), false, false, false},
      {"ended-other-namespace.qxu", entry(thisHost(), thisBoot(), endedPid(), now, "999-1"), true, false, false},
      {"ended-namespace-unknown.qxu", entry(thisHost(), thisBoot(), endedPid(), now), true, false, false},
      {"same-name-other-boot.qxu", entry(thisHost(), "ein-anderer-start", endedPid(), now, ns), true, false, false},
      {"garbage.qxu", "kein Eintrag", true, false, false},
      {"too-big.qxu", big, true, false, false},
      {"cut.qxu", "QXUSER 1\nhost=pc\npid=12", true, false, false},
  };
  for (const Case& c : cases) put(reg + c.name, c.text);
  put(reg + "not-an-entry.txt", entry("anderer-pc", "b00t", 4715, now));
  // beating.qxu gets a new heartbeat number before each later look, so it stays alive throughout.
  put(reg + "beating.qxu", entry("anderer-pc", "b00t", 4716, 1));
  // A link is never followed: its target stays as it is and it counts for nothing.
  const std::string target = folders.settings + "ziel.txt";
  put(target, entry("verlinkt", "b00t", 99, now));
  fs::create_symlink(target, reg + "link.qxu");

  // True only when the list has an entry for that file marked active; a missing or inactive entry
  // both give false.
  const auto activeIn = [](const std::vector<WorkstationEntry>& list, const std::string& name) {
    const auto it = std::find_if(list.begin(), list.end(), [&](const WorkstationEntry& e) { return e.file == name; });
    return it != list.end() && it->active;
  };
  auto others = otherWorkstations(folders.data);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(activeIn(others, c.name), c.listed);
    // A file exists exactly when it was listed, since the one unlisted case is removed on sight.
    EXPECT_EQ(fs::exists(reg + c.name), c.listed);
  }
  EXPECT_TRUE(activeIn(others, "beating.qxu"));
  EXPECT_FALSE(activeIn(others, "not-an-entry.txt"));
  for (const WorkstationEntry& e : others) EXPECT_NE(e.host, "verlinkt");

  // The stale age later, as watched here: only the entry whose heartbeat changed is alive.
  ahead = stale + 1;
  // Changing beating.qxu's content is what marks it alive at the next look.
  put(reg + "beating.qxu", entry("anderer-pc", "b00t", 4716, 2));
  others = otherWorkstations(folders.data);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(activeIn(others, c.name), c.activeLater);
    EXPECT_EQ(fs::exists(reg + c.name), c.listed);
  }
  EXPECT_TRUE(activeIn(others, "beating.qxu"));
  EXPECT_EQ(userCount(folders.data), 2);

  // Unchanged for long: cleared away; one that beats stays.
  ahead = 14 * stale;
  put(reg + "beating.qxu", entry("anderer-pc", "b00t", 4716, 3));
  others = otherWorkstations(folders.data);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fs::exists(reg + c.name), c.keptLater);
  }
  EXPECT_TRUE(activeIn(others, "beating.qxu"));
  // Files without the entry ending and links stay in place, and the link target keeps its bytes.
  EXPECT_TRUE(fs::exists(reg + "not-an-entry.txt"));
  EXPECT_TRUE(fs::is_symlink(reg + "link.qxu"));
  EXPECT_EQ(readBytes(target), entry("verlinkt", "b00t", 99, now));
  setMonotonicClock(nullptr);
}

// A register folder that is a symbolic link is refused: entering fails and writes nothing to the
// target, and entries placed there are not read.
TEST_F(Register, ARegisterFolderThatIsALinkTakesNoEntry) {
  fs::remove_all(reg);
  const std::string elsewhere = folders.settings + "anderswo";
  fs::create_directories(elsewhere);
  fs::create_directory_symlink(elsewhere, folders.data + kRegisterFolder);
  EXPECT_FALSE(enterRegister(folders.data, std::chrono::seconds(0)));
  EXPECT_TRUE(fs::is_empty(elsewhere));
  put(elsewhere + "/x.qxu", entry("anderer-pc", "b00t", 1, std::time(nullptr)));
  EXPECT_TRUE(otherWorkstations(folders.data).empty());
}

// With a one-second heartbeat, removing the own entry makes a later beat write it again carrying
// this pid.
TEST_F(Register, TheHeartbeatKeepsTheEntryAndMakesItAgainWhenRemoved) {
  ASSERT_TRUE(enterRegister(folders.data, std::chrono::seconds(1)));
  ASSERT_EQ(files().size(), 1u);
  const std::string mine = files()[0];
  std::promise<void> beat;
  std::atomic<bool> removed{false};
  std::optional<win::FailPointScope> beats;
  // The hook sees each named step; on a beat after the removal it fulfils the promise, and
  // exchange resets the flag so set_value runs once. It always returns false.
  beats.emplace([&](std::string_view step) {
    if (step == failpoint::kBeat && removed.exchange(false)) beat.set_value();
    return false;
  });
  fs::remove(reg + mine);
  // The flag is set only after the file is gone, so a beat that ran before the removal cannot end
  // the wait.
  removed = true;
  ASSERT_EQ(beat.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
  // Dropping the hook before the checks stops later beats from calling into this test's locals.
  beats.reset();
  EXPECT_TRUE(fs::exists(reg + mine));
  EXPECT_NE(readBytes(reg + mine).find("pid=" + std::to_string(getpid()) + "\n"), std::string::npos);
  leaveRegister();
  EXPECT_TRUE(files().empty());
}

// What refuses while another workstation is at work, and leaves every byte as it was.
class WhileOthersWork : public Register {
 protected:
  // Checks the tables, then writes three pupils with the second marked deleted and places a fresh
  // entry of another workstation. A reorganisation would therefore have work to do and must
  // refuse.
  void SetUp() override {
    Register::SetUp();
    RecordingUi ui;
    ASSERT_EQ(dbCheck2(folders, ui, 1, when), kCheckOk);
    xbase::Table t;
    ASSERT_TRUE(t.open(data("Schueler.dbf"), {.exclusive = true}).ok());
    for (int i = 0; i < 3; ++i) {
      std::uint32_t r = 0;
      ASSERT_TRUE(t.append(&r).ok());
      ASSERT_TRUE(t.putField(r, t.fieldIndex("ZUNAME_S"), Value("Name" + std::to_string(i))).ok());
      if (i == 1) {
        ASSERT_TRUE(t.setDeleted(r, true).ok());
      }
    }
    EXPECT_TRUE(t.close().ok());
    put(reg + "other.qxu", entry("lehrerzimmer", "b00t", 77, std::time(nullptr)));
  }
  // Maps each regular file in the data folder to its bytes, so any write, creation or removal
  // shows as a difference; the register subfolder is not a regular file and is skipped.
  std::map<std::string, std::string> snapshot() const {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::directory_iterator(folders.data))
      if (e.is_regular_file()) out[e.path().filename().string()] = readBytes(e.path().string());
    return out;
  }
};

TEST_F(WhileOthersWork, TheReorganisationShowsTheBoxAndTouchesNothing) {
  const auto before = snapshot();
  // The unary plus turns each lambda into a plain function pointer, giving both the one type the
  // initializer list needs.
  for (auto reorg : {+[](const MaintenanceFolders& f, MaintenanceUi& u, const std::tm& w) { return reorganisation(f, u, w); },
                     +[](const MaintenanceFolders& f, MaintenanceUi& u, const std::tm&) { return reorganisationAlt(f, u); }}) {
    RecordingUi ui;
    EXPECT_FALSE(reorg(folders, ui, when));
    ASSERT_EQ(ui.count("info"), 1);
    EXPECT_EQ(ui.find("info")->caption, "Hinweis");
    EXPECT_EQ(ui.find("info")->text.rfind("Es sind noch andere Anwender aktiv.\r\n"
                                          "Datenbankreorganisation im Moment nicht möglich!\r\n\r\n",
                                          0),
              0u);
    // The box names the other workstation's host in typographic quotes.
    EXPECT_NE(ui.find("info")->text.find("\u201Elehrerzimmer\u201C"), std::string::npos);
    EXPECT_EQ(snapshot(), before);
  }
  // Once the other workstation has left, the deleted pupil is packed away.
  fs::remove(reg + "other.qxu");
  RecordingUi ui;
  EXPECT_TRUE(reorganisation(folders, ui, when));
  xbase::Table t;
  ASSERT_TRUE(t.open(data("Schueler.dbf")).ok());
  // One of the three pupils was deleted, so packing leaves 2 records.
  EXPECT_EQ(t.recCount(), 2u);
}

TEST_F(WhileOthersWork, TheStructureCheckConvertsNothingAndTheStartSaysWhy) {
  // A projects table of an older structure (no room).
  fs::remove(data("Projekte.dbf"));
  fs::remove(data("Projekte.fpt"));
  fs::remove(data("Projekte.cdx"));
  // Dropping the last field, RAUM, builds a projects table of an older structure that the check
  // would convert.
  auto defs = toFieldDefs(DBSTRUCTFROMSERVERCLASS(kDBPROJEKTE));
  defs.pop_back();
  makeTable(data("Projekte.dbf"), defs, {{{"NR", Value(1.0)}, {"TITEL", Value(std::string("Töpfern"))}}});
  const auto before = snapshot();
  {
    RecordingUi ui;
    EXPECT_EQ(dbCheck2(folders, ui, 1, when), kCheckOthersActive);
    EXPECT_EQ(snapshot(), before);
  }
  RecordingUi ui;
  const FileCheckResult r = fileCheck(folders, ui, when);
  EXPECT_EQ(r.checkCode, kCheckOthersActive);
  EXPECT_FALSE(r.reorganised);
  // fileCheck may go on to a reorganisation; the count shows only one box appears in total.
  EXPECT_EQ(ui.count("info") + ui.count("alert"), 1);  // one box, no second one from the reorganisation
  ASSERT_NE(ui.find("info"), nullptr);
  EXPECT_EQ(ui.find("info")->text.rfind("Es sind noch andere Anwender aktiv.\r\n", 0), 0u);
  EXPECT_EQ(snapshot(), before);
  // Alone again: converted.
  fs::remove(reg + "other.qxu");
  RecordingUi alone;
  EXPECT_EQ(dbCheck2(folders, alone, 1, when), kCheckOk);
  xbase::Table t;
  ASSERT_TRUE(t.open(data("Projekte.dbf")).ok());
  // A non-negative field index shows RAUM exists after the conversion.
  EXPECT_GE(t.fieldIndex("RAUM"), 0);
}

}  // namespace
}  // namespace qx::data::test
