// Index files seen from outside: the Debian reader XBase::Index, and a
// second process writing while this one seeks and walks.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/xbase/cdx_index.h"
#include "platform/xbase/lock.h"
#include "platform/xbase/lock_testing.h"
#include "tests/xbase/server_fixture_test.h"

namespace qx::xbase {
namespace {

using namespace testing;

// Runs a shell command through popen and returns everything it printed on standard output; stderr
// is only included when the command redirects it. If popen fails the result is empty, and the
// command's exit status is ignored.
std::string run(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

TEST(IndependentReader, XBaseIndexReadsOurTagsInOurOrder) {
  // The probe prints "1" only when perl starts and the XBase::Index module loads; any other
  // output, empty included, skips the test.
  if (run("perl -MXBase::Index -e 'print 1' 2>/dev/null") != "1")
    GTEST_SKIP() << "libdbd-xbase-perl is not installed (scripts/setup.sh installs it)";
  TempFolder dir;
  makePupils(dir.path(), samplePupils(), true);
  const std::string script = dir.file("tags.pl");
  {
    std::ofstream f(script);
    // The script first prints one line, "TAGS " plus the tag names joined by commas. Then, for
    // each "name:type" argument, it opens that tag and prints one line per entry: the tag name, a
    // tab, the record number, a tab and the key.
    f << "use strict; use XBase::Index;\n"
         "my $file = shift;\n"
         "my $top = XBase::Index->new($file, 'type' => 'C') or die XBase::Index->errstr;\n"
         "print 'TAGS ', join(',', $top->tags), \"\\n\";\n"
         "for my $spec (@ARGV) {\n"
         "  my ($name, $type) = split /:/, $spec;\n"
         "  my $t = XBase::Index->new($file, 'tag' => $name, 'type' => $type) or die XBase::Index->errstr;\n"
         "  $t->prepare_select;\n"
         "  while (my ($k, $v) = $t->fetch) { print \"$name\\t$v\\t$k\\n\"; }\n"
         "}\n";
  }
  std::string args;
  // A tag whose key expression starts with WUNSCH or is exactly PROJEKT is passed as numeric
  // (":N"); every other tag is passed as character (":C"). For example, a ZUNAME order adds "
  // ZUNAME:C".
  for (const auto& o : pupilOrders())
    args += std::string(" ") + o.name + (std::string(o.key).find("WUNSCH") == 0 || std::string(o.key) == "PROJEKT" ? ":N" : ":C");
  const std::string out = run("perl " + script + " " + dir.file("Schueler.cdx") + args + " 2>&1");

  CdxIndex idx;
  ASSERT_EQ(idx.open(dir.file("Schueler.cdx"), true), CdxStatus::Ok);
  std::vector<std::string> names;
  for (const auto& t : idx.tags()) names.push_back(t.name);
  std::sort(names.begin(), names.end());
  // The expected first line lists our tag names in sorted order, for example "TAGS A,B" for tags B
  // and A.
  std::string want = "TAGS ";
  for (std::size_t i = 0; i < names.size(); ++i) want += (i ? "," : "") + names[i];
  std::istringstream lines(out);
  std::string line;
  ASSERT_TRUE(std::getline(lines, line)) << out;
  EXPECT_EQ(line, want);

  std::map<std::string, std::vector<std::pair<std::uint32_t, std::string>>> perl;
  while (std::getline(lines, line)) {
    // Each remaining line is split at its first two tabs into tag name, record number and key. The
    // entries are kept per tag in the order perl printed them, so the comparison below is position
    // by position.
    const auto a = line.find('\t'), b = line.find('\t', a + 1);
    ASSERT_NE(b, std::string::npos) << line;
    perl[line.substr(0, a)].push_back({static_cast<std::uint32_t>(std::stoul(line.substr(a + 1, b - a - 1))),
                                       line.substr(b + 1)});
  }
  for (int t = 0; t < static_cast<int>(idx.tags().size()); ++t) {
    const auto& info = idx.tags()[t];
    // An 8-byte key is treated as numeric. Switching that tag to binary keys lets readAll return
    // the encoded numbers, which decodeNumberKey turns into doubles to compare with perl's printed
    // value.
    const bool numeric = info.keyLength == 8;
    if (numeric) idx.setKind(info.name, CdxKeyKind::Binary);
    std::vector<CdxEntry> ours;
    ASSERT_EQ(idx.readAll(t, ours), CdxStatus::Ok);
    const auto& theirs = perl[info.name];
    ASSERT_EQ(theirs.size(), ours.size()) << info.name;
    for (std::size_t i = 0; i < ours.size(); ++i) {
      EXPECT_EQ(theirs[i].first, ours[i].recno) << info.name << " #" << i;
      if (numeric) {
        EXPECT_EQ(std::stod(theirs[i].second), decodeNumberKey(ours[i].key)) << info.name;
      } else {
        // Character keys are compared without their trailing blanks.
        std::string k = ours[i].key;
        while (!k.empty() && k.back() == ' ') k.pop_back();
        EXPECT_EQ(theirs[i].second, k) << info.name << " #" << i;
      }
    }
  }
}

// Reads or writes one byte on a pipe: the two processes take turns.
void signal(int fd) { ASSERT_EQ(write(fd, "x", 1), 1); }
// Blocks until one byte arrives. A closed pipe makes read return 0, which fails the assertion.
void await(int fd) {
  char c;
  ASSERT_EQ(read(fd, &c, 1), 1);
}

TEST(TwoProcesses, ReaderSeesAppendsAndKeyWritesOfWriter) {
  TempFolder dir;
  auto rows = samplePupils();
  makePupils(dir.path(), rows, true);
  DBSERVER reader(dir.file("Schueler.dbf"));
  ASSERT_TRUE(reader.USED());
  ASSERT_TRUE(reader.SETORDER("ZUNAME"));
  const auto before = walkForward(reader);  // pages now cached in this process

  // toChild carries the parent's signal to the child, and toParent carries the child's signals
  // back. The child appends and signals; the parent checks and signals; the child renames and
  // deletes, then signals again.
  int toChild[2], toParent[2];
  ASSERT_EQ(pipe(toChild), 0);
  ASSERT_EQ(pipe(toParent), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  // The child reports through its exit code rather than through assertions: 0 when every step
  // worked, otherwise 1 to 7 naming the step that failed.
  if (pid == 0) {
    int rc = 0;
    {
      // The writer lives in an inner scope so its destructor runs before _exit, which ends the
      // process without unwinding or cleanup.
      DBSERVER writer(dir.file("Schueler.dbf"));
      for (int i = 0; i < 30 && writer.USED(); ++i) {
        if (!writer.APPEND() || !writer.FIELDPUT("ZUNAME_S", Value("Neu" + std::to_string(i))) ||
            !writer.FIELDPUT("VORNAME_S", Value(std::string("Kind"))))
          rc = 1;
      }
      if (write(toParent[1], "x", 1) != 1) rc = 2;
      char c;
      if (read(toChild[0], &c, 1) != 1) rc = 3;
      // Rename every new pupil: the key moves in the order.
      for (std::uint32_t r = static_cast<std::uint32_t>(rows.size()) + 1; r <= writer.RECCOUNT(); ++r)
        if (!writer.GOTO(r) || !writer.FIELDPUT("ZUNAME_S", Value("Alt" + std::to_string(r)))) rc = 4;
      if (!writer.GOTO(1) || !writer.DELETE()) rc = 5;
      if (!writer.USED()) rc = 6;
      if (write(toParent[1], "x", 1) != 1) rc = 7;
    }
    _exit(rc);
  }
  await(toParent[0]);
  // The appended records are visible to the reader even though it cached index pages in the walk
  // above.
  EXPECT_EQ(reader.RECCOUNT(), rows.size() + 30);
  for (int i = 0; i < 30; ++i) {
    EXPECT_TRUE(reader.SEEK(Value("Neu" + std::to_string(i)))) << i;
    // Appended records follow the existing ones, so "Neu" + i is record rows.size() + 1 + i. With
    // 20 rows, for example, Neu0 is record 21.
    EXPECT_EQ(reader.RECNO(), rows.size() + 1 + i);
  }
  auto walk = walkForward(reader);
  EXPECT_EQ(walk.size(), before.size() + 30);
  // This lets the child begin renaming; the second await waits for its end signal before reaping
  // it.
  signal(toChild[1]);
  await(toParent[0]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);

  // Every Neu key was renamed, so Neu0 is gone, while the Alt keys can be found.
  EXPECT_FALSE(reader.SEEK(Value(std::string("Neu0"))));
  EXPECT_TRUE(reader.SEEK(Value(std::string("Alt"))));
  // The walk is in key order and holds exactly the visible records.
  walk = walkForward(reader);
  // Expected count is the 30 appends plus the earlier visible records, minus record 1 if the
  // child's DELETE hid a record that was not already deleted.
  EXPECT_EQ(walk.size(), before.size() + 30 - (rows[0].deleted ? 0 : 1));
  std::string prev;
  for (auto r : walk) {
    ASSERT_TRUE(reader.GOTO(r));
    EXPECT_FALSE(reader.DELETED());
    // The ordering key is ZUNAME_S followed by VORNAME_S, converted to cp1252. Each key must
    // collate at or after the previous one; prev starts empty.
    const std::string key = cp1252::fromUtf8(std::get<std::string>(reader.FIELDGET("ZUNAME_S")) +
                                             std::get<std::string>(reader.FIELDGET("VORNAME_S")));
    EXPECT_LE(collateCompare(prev, key), 0);
    prev = key;
  }
}

// A handle keeps the record count it read while the index files show no
// change by others; every way the count moves elsewhere must still reach it.
TEST(TwoHandles, RecordCountFollowsOtherHandlesAppendsAndTakenBackOnes) {
  TempFolder dir;
  const auto rows = samplePupils();
  makePupils(dir.path(), rows, true);
  const auto n = static_cast<std::uint32_t>(rows.size());
  DBSERVER a(dir.file("Schueler.dbf")), b(dir.file("Schueler.dbf"));
  ASSERT_TRUE(a.USED() && b.USED());
  ASSERT_TRUE(a.GOTO(n));
  ASSERT_TRUE(a.FIELDPUT("PROJEKT", Value(2.0)));  // a's count is now read under the locks

  // Handle b appends three records that handle a has not yet counted.
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(b.APPEND());
    ASSERT_TRUE(b.FIELDPUT("ZUNAME_S", Value("Neu" + std::to_string(i))));
  }
  // A number past the count a knows, a write there, and a walk in record order.
  ASSERT_TRUE(a.GOTO(n + 3));
  EXPECT_FALSE(a.EOF_());
  EXPECT_EQ(std::get<std::string>(a.FIELDGET("ZUNAME_S")), padBytes("Neu2", 20));
  ASSERT_TRUE(a.FIELDPUT("PROJEKT", Value(1.0)));
  ASSERT_TRUE(b.GOTO(n + 3));
  EXPECT_EQ(std::get<double>(b.FIELDGET("PROJEKT")), 1.0);
  // Order 0 walks in record order and must reach the visible rows plus b's three appends.
  ASSERT_TRUE(a.SETORDER(0));
  std::uint32_t visible = 0;
  for (const auto& p : rows) visible += p.deleted ? 0 : 1;
  EXPECT_EQ(walkForward(a).size(), visible + 3);
  EXPECT_EQ(a.RECCOUNT(), n + 3);

  // A record changed elsewhere between a's move and a's write: a's write
  // starts from the record as it is now.
  ASSERT_TRUE(a.GOTO(7));
  ASSERT_TRUE(b.GOTO(7));
  ASSERT_TRUE(b.FIELDPUT("PROJEKT", Value(8.0)));
  ASSERT_TRUE(b.FIELDPUT("ZUNAME_S", Value(std::string("Anders"))));
  ASSERT_TRUE(a.FIELDPUT("PROJEKT", Value(4.0)));
  EXPECT_EQ(std::get<std::string>(a.FIELDGET("ZUNAME_S")), padBytes("Anders", 20));
  {
    // The table and index are opened separately, and verify reports whether the index matches the
    // table; detail explains a mismatch.
    Table t;
    ASSERT_TRUE(t.open(dir.file("Schueler.dbf"), {false, true}).ok());
    IndexBag bag(t);
    ASSERT_TRUE(bag.open(dir.file("Schueler.cdx"), true).ok());
    bool inStep = false;
    std::string detail;
    ASSERT_TRUE(bag.verify(&inStep, &detail).ok());
    EXPECT_TRUE(inStep) << detail;
  }

  // An append taken back elsewhere after a failed index write (the mark
  // and its new change counter, the count put back, the mark cleared): the
  // record a still counts is gone, and a cursor standing on it writes nothing.
  ASSERT_TRUE(a.GOTO(n + 3));
  {
    // This plays another writer taking back an append: hold the index, set the pending mark, undo
    // record n+3, clear the mark, release.
    CdxFile index;
    ASSERT_EQ(index.open(dir.file("Schueler.cdx"), false), CdxStatus::Ok);
    ASSERT_EQ(index.hold(true), CdxStatus::Ok);
    ASSERT_EQ(index.setPending(true), CdxStatus::Ok);
    Table t;
    ASSERT_TRUE(t.open(dir.file("Schueler.dbf"), {false, false}).ok());
    ASSERT_TRUE(t.undoAppend(n + 3).ok());
    ASSERT_EQ(index.setPending(false), CdxStatus::Ok);
    index.release();
  }
  // The size is kept to show that the refused write below adds nothing to the file.
  const auto size = std::filesystem::file_size(dir.file("Schueler.dbf"));
  {
    ErrorTrap trap;
    EXPECT_FALSE(a.FIELDPUT("PROJEKT", Value(2.0)));
  }
  EXPECT_EQ(std::filesystem::file_size(dir.file("Schueler.dbf")), size);
  ASSERT_TRUE(a.GOTO(n + 3));
  EXPECT_TRUE(a.EOF_());
  // After the refused write, handle a's count has dropped to n+2, and record n+2 is still b's
  // second append.
  EXPECT_EQ(a.RECCOUNT(), n + 2);
  ASSERT_TRUE(a.GOTO(n + 2));
  EXPECT_EQ(std::get<std::string>(a.FIELDGET("ZUNAME_S")), padBytes("Neu1", 20));
}

TEST(FileLock, FlockKeepsOutOtherAppendsUntilUnlocked) {
  TempFolder dir;
  makePupils(dir.path(), samplePupils(), true);
  // A short lock timeout makes b's refused calls return quickly; the old value is put back at the
  // end.
  const int old = lockbytes::setLockTimeout(50);
  DBSERVER a(dir.file("Schueler.dbf")), b(dir.file("Schueler.dbf"));
  ASSERT_TRUE(a.FLOCK());
  {
    ErrorTrap trap;
    EXPECT_FALSE(b.FLOCK());
    EXPECT_FALSE(b.APPEND());
    // One error is raised for each refused call; the second error belongs to APPEND.
    ASSERT_EQ(trap.errors.size(), 2u);
    EXPECT_EQ(trap.errors[1].GENCODE, 40u);
  }
  // The count is read while b is locked out, so the append after UNLOCK is shown to add exactly
  // one record.
  const auto count = b.RECCOUNT();
  EXPECT_TRUE(a.UNLOCK());
  EXPECT_TRUE(b.APPEND());
  EXPECT_EQ(b.RECCOUNT(), count + 1);
  lockbytes::setLockTimeout(old);
}

}  // namespace
}  // namespace qx::xbase
