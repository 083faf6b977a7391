// On a server share (SMB) renaming or removing a file that is still open
// fails, as on Windows. Every step of the engine that replaces, packs,
// renames or erases table files closes them first; here a rename or
// unlink of a file the process still holds fails with EBUSY, so any step
// that forgets shows up as a failed operation and a recorded refusal.
// A FIFO, folder, device, dead link or link to a file elsewhere under a
// table file's name is never waited on, opened, replaced or erased.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "platform/win/failpoint.h"
#include "platform/win/failpoint_testing.h"
#include "platform/xbase/files.h"
#include "platform/xbase/heldfiles.h"
#include "platform/xbase/server.h"
#include "tests/common/busy_when_open.h"
#include "tests/common/fifo_guard.h"
#include "xbase_fixture.h"

namespace qx::xbase::test {
namespace {

namespace fs = std::filesystem;

std::vector<FieldDef> withMemo() { return {{"NAME", 'C', 10, 0}, {"TEXT", 'M', 10, 0}}; }

// A table with a memo and one order, `n` records of which every third is deleted.
void makeTable(const std::string& path, int n) {
  ASSERT_TRUE(Table::create(path, withMemo()).ok());
  DBSERVER db(path, false);
  ASSERT_TRUE(db.USED());
  for (int i = 1; i <= n; ++i) {
    ASSERT_TRUE(db.APPEND());
    ASSERT_TRUE(db.FIELDPUT("NAME", Value("N" + std::to_string(i))));
    ASSERT_TRUE(db.FIELDPUT("TEXT", Value("Memo " + std::to_string(i))));
    if (i % 3 == 0) {
      ASSERT_TRUE(db.DELETE());
    }
  }
  ASSERT_TRUE(db.CREATEORDER("NAME", "", "NAME", false));
}

struct Step {
  const char* what;
  std::function<Status(TempDir&)> run;
};

TEST(ShareSemantics, EveryReplacingStepClosesItsFilesBeforeItRenamesOrRemovesThem) {
  const std::vector<Step> steps = {
      {"create over an existing table",
       [](TempDir& d) { return Table::create(d.file("T.dbf"), withMemo()); }},
      {"pack of an exclusive table",
       [](TempDir& d) {
         Table t;
         if (Status s = t.open(d.file("T.dbf"), {.exclusive = true}); !s) return s;
         PackResult r;
         Status s = t.pack(&r);
         if (s && r.after != 14) return Status(Code::Argument, {}, "packed " + std::to_string(r.after));
         // The handle goes on with the packed file.
         if (s) s = t.putField(1, 0, Value(std::string("Neu")));
         return s;
       }},
      {"pack through the server",
       [](TempDir& d) {
         DBSERVER db(d.file("T.dbf"), false);
         if (!db.USED()) return db.status();
         if (!db.PACK()) return db.status();
         if (!db.SETORDER(std::string("NAME"))) return db.status();
         return db.SEEK(Value(std::string("N4"))) ? Status() : Status(Code::Argument, {}, "order lost");
       }},
      {"replace by path",
       [](TempDir& d) {
         if (Status s = Table::create(d.file("Neu.dbf"), withMemo()); !s) return s;
         return replaceTableFiles(d.file("T.dbf"), d.file("Neu.dbf"), kAllFiles);
       }},
      {"replace by the holder of an exclusive open",
       [](TempDir& d) {
         if (Status s = Table::create(d.file("Neu.dbf"), withMemo()); !s) return s;
         Table t;
         if (Status s = t.open(d.file("T.dbf"), {.exclusive = true}); !s) return s;
         Status s = replaceTableFiles(t, d.file("Neu.dbf"), kDbf | kFpt);
         if (s && t.isOpen()) return Status(Code::Argument, {}, "table still open after the replace");
         return s;
       }},
      {"erase the index of an exclusive table",
       [](TempDir& d) {
         Table t;
         if (Status s = t.open(d.file("T.dbf"), {.exclusive = true}); !s) return s;
         return eraseCompanionFiles(t, kCdx);
       }},
      {"erase a table", [](TempDir& d) { return eraseTableFiles(d.file("T.dbf")); }},
      {"rename a table", [](TempDir& d) { return renameTable(d.file("T.dbf"), d.file("Anders.dbf")); }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    TempDir dir;
    makeTable(dir.file("T.dbf"), 20);
    const std::uint64_t before = heldRefusals();
    qx::test::BusyWhenOpen busy;
    const Status s = step.run(dir);
    EXPECT_TRUE(s.ok()) << s.toString();
    EXPECT_TRUE(busy.refused().empty()) << busy.refused().front();
    EXPECT_EQ(heldRefusals(), before);
    for (const std::string& name : listDir(dir.path())) EXPECT_NE(name.rfind("~qx", 0), 0u) << name;
  }
}

// While the files of a replace move, the table is closed (a share wants it
// so) and the held journal keeps others out: the table does not open,
// and a second replace, an erase or a pack elsewhere is refused.
std::string gFolder;
std::vector<std::string> gSeenMidway;
bool lookMidway(std::string_view step) {
  if (step != "replace.dbf") return false;
  Table t;
  gSeenMidway.push_back("open: " + std::string(codeName(t.open(gFolder + "/T.dbf").code())));
  gSeenMidway.push_back("replace: " + std::string(codeName(replaceTableFiles(gFolder + "/T.dbf", gFolder + "/Zwei.dbf").code())));
  gSeenMidway.push_back("erase: " + std::string(codeName(eraseTableFiles(gFolder + "/T.dbf").code())));
  return false;
}

TEST(ShareSemantics, ReplaceUnderWayKeepsOthersOutThroughItsJournal) {
  TempDir dir;
  makeTable(dir.file("T.dbf"), 5);
  ASSERT_TRUE(Table::create(dir.file("Neu.dbf"), withMemo()).ok());
  ASSERT_TRUE(Table::create(dir.file("Zwei.dbf"), withMemo()).ok());
  gFolder = dir.path();
  gSeenMidway.clear();
  const win::FailPoint before = win::setFailPoint(&lookMidway);
  const Status s = replaceTableFiles(dir.file("T.dbf"), dir.file("Neu.dbf"), kAllFiles);
  win::setFailPoint(before);
  ASSERT_TRUE(s.ok()) << s.toString();
  EXPECT_EQ(gSeenMidway, (std::vector<std::string>{"open: SharingViolation", "replace: SharingViolation",
                                                   "erase: SharingViolation"}));
  Table t;
  ASSERT_TRUE(t.open(dir.file("T.dbf")).ok());  // and afterwards it opens: the new, empty table
  EXPECT_EQ(t.recCount(), 0u);
  EXPECT_TRUE(fs::exists(dir.file("Zwei.dbf")));
}

// The checked rename and remove refuse a file this process still holds, and the
// refusal says so; once closed, the same call works.
TEST(ShareSemantics, CheckedRenameAndRemoveRefuseAFileStillHeld) {
  TempDir dir;
  makeTable(dir.file("T.dbf"), 3);
  writeFile(dir.file("other"), "x");
  struct Case {
    const char* what;
    std::function<Status()> run;
  };
  const std::vector<Case> cases = {
      {"rename", [&] { return renameFile(dir.file("T.dbf"), dir.file("U.dbf")); }},
      {"rename over", [&] { return renameFile(dir.file("other"), dir.file("T.fpt")); }},
      {"remove", [&] { return removeFile(dir.file("T.cdx")); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DBSERVER db(dir.file("T.dbf"));
    ASSERT_TRUE(db.USED());
    const std::uint64_t before = heldRefusals();
    const Status s = c.run();
    EXPECT_EQ(s.code(), Code::SharingViolation) << s.toString();
    EXPECT_EQ(heldRefusals(), before + 1);
  }
  EXPECT_TRUE(renameFile(dir.file("other"), dir.file("moved")).ok());
  EXPECT_TRUE(removeFile(dir.file("moved")).ok());
}

// The file a link under a table file's name points to: "anderswo/" beside it.
fs::path elsewhere(const std::string& p) {
  return fs::path(p).parent_path() / "anderswo" / fs::path(p).filename();
}

struct Special {
  const char* what;
  FileKind kind;
  std::function<bool(const std::string&)> make;
};

const std::vector<Special>& specials() {
  static const std::vector<Special> s = {
      {"FIFO", FileKind::Fifo, [](const std::string& p) { return qx::test::makeFifo(p); }},
      {"folder", FileKind::Directory, [](const std::string& p) { return ::mkdir(p.c_str(), 0755) == 0; }},
      {"link to a device", FileKind::Device, [](const std::string& p) { return ::symlink("/dev/zero", p.c_str()) == 0; }},
      {"link to nothing", FileKind::DanglingLink,
       [](const std::string& p) { return ::symlink("/nonexistent/share/Schueler.dbf", p.c_str()) == 0; }},
      {"link to a file elsewhere", FileKind::Link,
       [](const std::string& p) {
         fs::create_directories(elsewhere(p).parent_path());
         writeFile(elsewhere(p).string(), "fremd");
         return ::symlink(elsewhere(p).c_str(), p.c_str()) == 0;
       }},
  };
  return s;
}

// What a name holds: its kind and, for a link, where it points.
std::string describe(const std::string& p) {
  char target[512] = {};
  const ssize_t n = ::readlink(p.c_str(), target, sizeof target - 1);
  return fileKindName(fileKind(p)) + std::string(n > 0 ? std::string(" -> ") + target : "");
}

// Each kind under each of the three names: opening returns at once with
// Code::NotAFile naming the file; creating, replacing and erasing leave it.
TEST(ShareSemantics, SpecialFilesUnderTableNamesAreReportedAndLeftAsTheyAre) {
  for (const Special& sp : specials()) {
    for (const char* ext : {".dbf", ".fpt", ".cdx"}) {
      SCOPED_TRACE(std::string(sp.what) + " as " + ext);
      TempDir dir;
      makeTable(dir.file("T.dbf"), 4);
      const std::string odd = dir.file(std::string("T") + ext);
      fs::remove(odd);
      ASSERT_TRUE(sp.make(odd));
      ASSERT_EQ(fileKind(odd), sp.kind);
      const std::string held = describe(odd);
      Status opened, created, erased;
      const bool ended = qx::test::endsWithin(20, {odd}, [&] {
        ScopedErrorHandler quiet([](ErrorRecord&) { return ErrorAnswer::Default; });
        {
          DBSERVER db;
          opened = db.open(dir.file("T.dbf")) ? db.indexStatus() : db.status();
        }
        created = Table::create(dir.file("T.dbf"), withMemo());
        erased = eraseTableFiles(dir.file("T.dbf"));
      });
      ASSERT_TRUE(ended) << "waited on the " << sp.what;
      EXPECT_EQ(opened.code(), Code::NotAFile) << opened.toString();
      EXPECT_EQ(opened.fileName(), odd);
      EXPECT_EQ(created.code(), Code::NotAFile) << created.toString();
      EXPECT_EQ(erased.code(), Code::NotAFile) << erased.toString();
      EXPECT_EQ(describe(odd), held);
      if (sp.kind == FileKind::Link) {
        EXPECT_EQ(readFile(elsewhere(odd).string()), "fremd");
      }
      EXPECT_TRUE(fs::exists(dir.file("T.dbf")) || std::string(ext) == ".dbf");
      for (const std::string& name : listDir(dir.path())) EXPECT_NE(name.rfind("~qx", 0), 0u) << name;
    }
  }
}

}  // namespace
}  // namespace qx::xbase::test
