// Replace marks and the right to change a gated folder's files. Where a
// share keeps no file numbers, a file another workstation replaced under a
// handle is told by its mark, and nothing more is written into the file
// that is no longer the table. Every create, replace and removal asks the
// gate first and changes the marks of what it replaces, before and after;
// a replace whose right lapses on the way stops where it stands, and the
// next holder of the folder settles what it left.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>

#include "platform/win/failpoint.h"
#include "platform/xbase/cdx_file.h"
#include "platform/xbase/files.h"
#include "platform/xbase/server.h"
#include "platform/xbase/writegate.h"
#include "xbase_fixture.h"

namespace qx::xbase::test {
namespace {

// What the register does for a gated folder, in memory: the gate, the
// fence and the marks.
struct GatedFolder {
  explicit GatedFolder(std::string folder) : path(std::move(folder)) {
    setWriteGate(
        path, [this] { return open; }, [this] { return fence; },
        {[this](const std::string& name) -> std::optional<std::string> {
           if (unreadable) return std::nullopt;
           return marks[name];
         },
         [this](const std::string& name) {
           ++changes[name];
           marks[name] = "m" + std::to_string(++made);
           return true;
         }});
  }
  ~GatedFolder() { setWriteGate(path, {}); }
  // Another workstation replaced `name` (its number the same, as a share
  // may show it), and this one took the lease anew since.
  void replacedElsewhere(const std::string& name) {
    marks[name] += "'";
    bumpWriteGateEpoch();
  }
  std::string path;
  bool open = true, fence = true, unreadable = false;
  int made = 0;
  std::map<std::string, std::string> marks;
  std::map<std::string, int> changes;
};

void makeTable(const std::string& path) {
  ASSERT_TRUE(Table::create(path, {{"NAME", 'C', 10, 0}, {"TEXT", 'M', 10, 0}}).ok());
  DBSERVER db(path, false);
  ASSERT_TRUE(db.USED());
  for (int i = 1; i <= 6; ++i)
    ASSERT_TRUE(db.APPEND() && db.FIELDPUT("NAME", Value("N" + std::to_string(i))) &&
                db.FIELDPUT("TEXT", Value("Memo " + std::to_string(i))));
  ASSERT_TRUE(db.CREATEORDER("NAME", "", "NAME", false));
}

// Every file of the folder with its bytes.
std::map<std::string, std::string> contents(const TempDir& dir) {
  std::map<std::string, std::string> out;
  for (const std::string& name : listDir(dir.path())) out[name] = readFile(dir.file(name));
  return out;
}

TEST(ReplaceMarks, AFileReplacedElsewhereTakesNoMoreWritesOnceTheLeaseIsTakenAnew) {
  struct Case {
    const char* replaced;  // the file another workstation replaced
    const char* what;
    std::function<bool(DBSERVER&)> write;
  };
  const auto field = [](DBSERVER& db) { return db.GOTO(2) && db.FIELDPUT("NAME", Value(std::string("Neu"))); };
  const std::vector<Case> cases = {
      {"t.dbf", "field", field},
      {"t.dbf", "append", [](DBSERVER& db) { return db.APPEND() && db.FIELDPUT("NAME", Value(std::string("Neu"))); }},
      {"t.fpt", "memo", [](DBSERVER& db) { return db.GOTO(2) && db.FIELDPUT("TEXT", Value(std::string("Neu"))); }},
      {"t.fpt", "field", field},
      {"t.cdx", "field", field},
      {"t.cdx", "delete", [](DBSERVER& db) { return db.GOTO(2) && db.DELETE(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.replaced) + ", " + c.what);
    TempDir dir;
    const std::string path = dir.file("T.dbf");
    ASSERT_NO_FATAL_FAILURE(makeTable(path));
    GatedFolder folder(dir.path());
    DBSERVER db(path);
    ASSERT_TRUE(db.USED() && db.SETORDER(std::string("NAME")));
    ASSERT_TRUE(db.GOTO(1) && db.FIELDPUT("NAME", Value(std::string("Vorher"))));  // writes go on before
    const auto before = contents(dir);
    folder.replacedElsewhere(c.replaced);
    ScopedErrorHandler quiet([](ErrorRecord&) { return ErrorAnswer::Default; });
    EXPECT_FALSE(c.write(db));
    EXPECT_EQ(db.status().code(), Code::Replaced);
    EXPECT_EQ(db.stopped().code(), Code::Replaced);
    EXPECT_EQ(contents(dir), before);
    // Opened again, the handle holds what is under the names now and writes.
    ASSERT_TRUE(db.REOPEN());
    EXPECT_TRUE(c.write(db));
    EXPECT_TRUE(db.CLOSE());
  }
}

TEST(ReplaceMarks, ATableHandleAndAMarkThatCannotBeReadWriteNothing) {
  TempDir dir;
  const std::string path = dir.file("T.dbf");
  ASSERT_NO_FATAL_FAILURE(makeTable(path));
  GatedFolder folder(dir.path());
  {
    Table t;
    ASSERT_TRUE(t.open(path).ok());
    const auto before = contents(dir);
    folder.replacedElsewhere("t.dbf");
    EXPECT_EQ(t.putField(1, 0, Value(std::string("Neu"))).code(), Code::Replaced);
    EXPECT_EQ(t.checkStillNamed().code(), Code::Replaced);
    EXPECT_EQ(contents(dir), before);
  }
  DBSERVER db(path);
  ASSERT_TRUE(db.USED());
  const auto before = contents(dir);
  folder.unreadable = true;
  bumpWriteGateEpoch();
  ScopedErrorHandler quiet([](ErrorRecord&) { return ErrorAnswer::Default; });
  EXPECT_FALSE(db.GOTO(1) && db.FIELDPUT("NAME", Value(std::string("Neu"))));
  EXPECT_EQ(contents(dir), before);
  folder.unreadable = false;
  EXPECT_TRUE(db.GOTO(1) && db.FIELDPUT("NAME", Value(std::string("Neu"))));  // the same marks once read
}

// With the gate closed each path is refused and the folder stays byte for
// byte; with it open each changes the marks of what it replaces or
// removes, before and after.
TEST(ReplaceMarks, EveryCreateReplaceAndRemovalAsksTheGateAndChangesTheMarks) {
  struct Case {
    const char* what;
    std::vector<std::string> marked;  // the names whose marks change
    std::function<Status(const TempDir&)> run;
  };
  const auto exclusive = [](const TempDir& dir, GatedFolder& folder, const std::function<Status(Table&)>& then) {
    Table t;
    const bool open = folder.open;
    folder.open = true;
    EXPECT_TRUE(t.open(dir.file("T.dbf"), {.exclusive = true}).ok());
    folder.open = open;
    return then(t);
  };
  GatedFolder* current = nullptr;
  const std::vector<Case> cases = {
      {"a new table", {"neu.dbf"}, [](const TempDir& dir) { return Table::create(dir.file("Neu.dbf"), {{"A", 'C', 2, 0}}); }},
      {"a table made over one", {"t.dbf", "t.fpt", "t.cdx"},
       [](const TempDir& dir) { return Table::create(dir.file("T.dbf"), {{"A", 'C', 2, 0}}); }},
      {"replaced", {"t.dbf", "t.fpt", "t.cdx"},
       [](const TempDir& dir) { return replaceTableFiles(dir.file("T.dbf"), dir.file("N.dbf"), kAllFiles); }},
      {"erased", {"t.dbf", "t.fpt", "t.cdx"}, [](const TempDir& dir) { return eraseTableFiles(dir.file("T.dbf")); }},
      {"renamed", {"t.dbf", "t.fpt", "t.cdx", "u.dbf", "u.fpt", "u.cdx"},
       [](const TempDir& dir) { return renameTable(dir.file("T.dbf"), dir.file("U.dbf")); }},
      {"its index erased", {"t.cdx"},
       [&](const TempDir& dir) {
         return exclusive(dir, *current, [](Table& t) { return eraseCompanionFiles(t, kCdx); });
       }},
      {"packed", {"t.dbf"},
       [&](const TempDir& dir) { return exclusive(dir, *current, [](Table& t) { return t.pack(); }); }},
      {"its index made anew", {"t.cdx"},
       [](const TempDir& dir) {
         CdxFile f;
         return f.create(dir.file("T.cdx")) == CdxStatus::Ok ? Status() : Status(Code::LockRefused);
       }},
  };
  for (const bool open : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (open ? ", gate open" : ", gate closed"));
      TempDir dir;
      ASSERT_NO_FATAL_FAILURE(makeTable(dir.file("T.dbf")));
      ASSERT_NO_FATAL_FAILURE(makeTable(dir.file("N.dbf")));
      {
        DBSERVER del(dir.file("T.dbf"), false);
        ASSERT_TRUE(del.GOTO(3) && del.DELETE() && del.CLOSE());  // something to pack
      }
      GatedFolder folder(dir.path());
      current = &folder;
      folder.open = open;
      const auto before = contents(dir);
      const Status s = c.run(dir);
      if (!open) {
        EXPECT_FALSE(s.ok());
        EXPECT_EQ(contents(dir), before);
        EXPECT_TRUE(folder.changes.empty());
        continue;
      }
      EXPECT_TRUE(s.ok()) << s.toString();
      EXPECT_NE(contents(dir), before);
      for (const std::string& name : c.marked) EXPECT_GE(folder.changes[name], 2) << name;
    }
  }
}

// A replace whose right lapses between its renames moves nothing more, not
// even back: its journal stays, and the next holder's open of the table
// puts the old files back whole.
TEST(ReplaceMarks, AReplaceWhoseRightLapsesStopsWhereItStandsForTheNextHolder) {
  TempDir dir;
  const std::string path = dir.file("T.dbf");
  ASSERT_NO_FATAL_FAILURE(makeTable(path));
  ASSERT_NO_FATAL_FAILURE(makeTable(dir.file("N.dbf")));
  {
    DBSERVER other(dir.file("N.dbf"));
    ASSERT_TRUE(other.GOTO(1) && other.FIELDPUT("NAME", Value(std::string("Anders"))) &&
                other.FIELDPUT("TEXT", Value(std::string("Ein anderer, l\u00E4ngerer Memotext"))) && other.CLOSE());
  }
  const std::map<std::string, std::string> old = {
      {"T.dbf", readFile(path)}, {"T.fpt", readFile(dir.file("T.fpt"))}, {"T.cdx", readFile(dir.file("T.cdx"))}};
  GatedFolder folder(dir.path());
  {
    // Paused past its lease between the memo file's rename and the index's.
    win::FailPointScope lapse([&](std::string_view step) {
      if (step == failpoint::kReplaceCdx) folder.fence = false;
      return false;
    });
    EXPECT_EQ(replaceTableFiles(path, dir.file("N.dbf"), kAllFiles).code(), Code::Fenced);
  }
  EXPECT_TRUE(readFile(path) == old.at("T.dbf"));  // the table itself moves last
  EXPECT_TRUE(readFile(dir.file("T.fpt")) != old.at("T.fpt"));
  std::size_t journals = 0;
  for (const std::string& name : listDir(dir.path())) journals += name.size() > 4 && name.substr(name.size() - 4) == ".jnl";
  EXPECT_EQ(journals, 1u);
  // Another workstation holds the folder: its journal is not settled here, nor is the table opened half replaced.
  folder.open = false;
  Table t;
  EXPECT_EQ(t.open(path).code(), Code::SharingViolation);
  // The next holder of the lease.
  folder.open = folder.fence = true;
  bumpWriteGateEpoch();
  ASSERT_TRUE(t.open(path).ok());
  EXPECT_TRUE(t.close().ok());
  for (const auto& [name, bytes] : old) EXPECT_TRUE(readFile(dir.file(name)) == bytes) << name;
  for (const std::string& name : listDir(dir.path())) EXPECT_NE(name.rfind("~qx", 0), 0u) << name;
}

}  // namespace
}  // namespace qx::xbase::test
