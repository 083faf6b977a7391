// A folder whose writes pass a gate: while the gate refuses, every kind of
// write is refused as a lock held elsewhere and no byte of the files
// changes; reads go on.
#include <gtest/gtest.h>

#include <functional>

#include "platform/xbase/server.h"
#include "platform/xbase/writegate.h"
#include "xbase_fixture.h"

namespace qx::xbase::test {
namespace {

void makeTable(const std::string& path) {
  ASSERT_TRUE(Table::create(path, {{"NAME", 'C', 10, 0}, {"TEXT", 'M', 10, 0}}).ok());
  DBSERVER db(path, false);
  ASSERT_TRUE(db.USED());
  for (int i = 1; i <= 6; ++i) {
    ASSERT_TRUE(db.APPEND());
    ASSERT_TRUE(db.FIELDPUT("NAME", Value("N" + std::to_string(i))));
    ASSERT_TRUE(db.FIELDPUT("TEXT", Value("Memo " + std::to_string(i))));
  }
  ASSERT_TRUE(db.CREATEORDER("NAME", "", "NAME", false));
}

TEST(WriteGate, AClosedGateRefusesEveryWriteAndNothingReachesTheFiles) {
  TempDir dir, other;
  const std::string path = dir.file("T.dbf");
  makeTable(path);
  const std::vector<std::string> files = {path, dir.file("T.fpt"), dir.file("T.cdx")};
  std::vector<std::string> before;
  for (const std::string& f : files) before.push_back(readFile(f));

  bool open = false;
  int asked = 0;
  setWriteGate(dir.path() + "/", [&] {
    ++asked;
    return open;
  });
  setWriteGate(other.path(), [] { return false; });  // another folder's gate is not this one's

  struct Write {
    const char* what;
    std::function<bool(DBSERVER&)> run;
    Code refusal = Code::LockRefused;
  };
  const std::vector<Write> writes = {
      {"field", [](DBSERVER& db) { return db.FIELDPUT("NAME", Value(std::string("Neu"))); }},
      {"memo", [](DBSERVER& db) { return db.FIELDPUT("TEXT", Value(std::string("Neuer Text"))); }},
      {"compare and write",
       [](DBSERVER& db) { return db.FIELDPUTIF(1, "N1        ", Value(std::string("Neu"))) == DBSERVER::PutIf::Written; }},
      {"append", [](DBSERVER& db) { return db.APPEND(); }, Code::AppendLockRefused},
      {"delete", [](DBSERVER& db) { return db.DELETE(); }},
      {"file lock", [](DBSERVER& db) { return db.FLOCK(); }},
      {"batch", [](DBSERVER& db) { return db.beginBatch(); }},
  };
  {
    DBSERVER db(path);
    ASSERT_TRUE(db.USED());  // a shared open writes nothing
    ASSERT_TRUE(db.SETORDER(std::string("NAME")));
    ASSERT_TRUE(db.GOTOP());
    EXPECT_EQ(std::get<std::string>(db.FIELDGET("NAME")), "N1        ");
    for (const Write& w : writes) {
      SCOPED_TRACE(w.what);
      ASSERT_TRUE(db.GOTO(1));
      EXPECT_FALSE(w.run(db));
      EXPECT_EQ(db.status().code(), w.refusal);
    }
    DBSERVER exclusive(path, false);
    EXPECT_FALSE(exclusive.USED());
    EXPECT_EQ(exclusive.status().code(), Code::SharingViolation);
    Table table;
    EXPECT_EQ(table.open(path, {.exclusive = true}).code(), Code::SharingViolation);
  }
  for (std::size_t i = 0; i < files.size(); ++i) EXPECT_EQ(readFile(files[i]), before[i]) << files[i];
  EXPECT_GE(asked, static_cast<int>(writes.size()));

  // The gate open: the same handle kind writes again.
  open = true;
  {
    DBSERVER db(path);
    ASSERT_TRUE(db.GOTO(1));
    EXPECT_TRUE(db.FIELDPUT("NAME", Value(std::string("Neu"))));
    EXPECT_TRUE(db.APPEND());
  }
  EXPECT_NE(readFile(path), before[0]);
  setWriteGate(dir.path(), {});
  setWriteGate(other.path(), {});
  open = false;
  DBSERVER db(path, false);
  EXPECT_TRUE(db.USED());  // no gate left
}

}  // namespace
}  // namespace qx::xbase::test
