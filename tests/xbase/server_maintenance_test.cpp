// Index upkeep: a seeded random run of appends, field writes, deletes and
// packs must keep every tag equal to a model after each step.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>

#include "platform/xbase/cdx_index.h"
#include "tests/xbase/server_fixture_test.h"

namespace qx::xbase {
namespace {

using namespace testing;

// Every tag's stored entries (deleted records keep their keys) against the model.
void expectTagsMatch(CdxIndex& idx, const std::vector<Pupil>& rows, const std::string& where) {
  // Reads each tag straight from the index file rather than through the server, so the stored
  // entries are checked, not just what a walk shows.
  for (const auto& o : pupilOrders()) {
    const int t = idx.findTag(o.name);
    ASSERT_GE(t, 0) << o.name;
    std::vector<CdxEntry> entries;
    ASSERT_EQ(idx.readAll(t, entries), CdxStatus::Ok) << o.name << " " << where;
    std::vector<std::uint32_t> got;
    for (const auto& e : entries) got.push_back(e.recno);
    // The model walk is taken with descending false whatever the order's direction, so stored
    // entries are compared in ascending key order.
    ASSERT_EQ(got, modelWalk(rows, o.name, false, true)) << o.name << " " << where;
    // Character keys are the field bytes themselves.
    if (!rows.empty() && !modelKey(o.name, rows[0]).numeric) {
      // Record numbers are 1-based, so rows[e.recno - 1] is that entry's record in the model.
      for (const auto& e : entries) ASSERT_EQ(e.key, modelKey(o.name, rows[e.recno - 1]).text) << where;
    }
  }
}

TEST(ServerMaintenance, RandomRunKeepsEveryTagEqualToModel) {
  TempFolder dir;
  std::vector<Pupil> rows = samplePupils();
  // The run starts from the first 20 sample rows, so after every one of the 400 steps each tag can
  // be compared in full.
  rows.resize(20);
  makePupils(dir.path(), rows, true);
  DBSERVER db(dir.file("Schueler.dbf"), false);
  ASSERT_TRUE(db.USED());
  CdxIndex view;  // a second handle on the index file
  ASSERT_EQ(view.open(dir.file("Schueler.cdx"), true), CdxStatus::Ok);
  // The four number tags are marked binary on this second handle before any entry is read from it.
  for (const char* n : {"WUNSCH1", "WUNSCH2", "WUNSCH3", "PROJEKT"}) view.setKind(n, CdxKeyKind::Binary);

  // A fixed seed makes every run take the same steps, so a failure's step number and operation can
  // be reproduced.
  std::mt19937 rng(20261214);
  const char* names[] = {"Arnold", "Ärger", "Bauer", "Öl", "Müller", "Maß", "X", "", "Übermut", "Zorn"};
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  for (int step = 0; step < 400; ++step) {
    // pick(100) splits the steps 25/50/20/5 into append, field write, delete and pack; an empty
    // table always appends, because the other branches pick a record from rows.
    const int op = pick(100);
    std::string what;
    if (op < 25 || rows.empty()) {
      Pupil p;
      p.zuname = names[pick(10)];
      p.vorname = names[pick(10)];
      p.klasse = pick(2) ? "5a" : "5ä";
      p.sex = pick(2);
      p.w1 = pick(10);
      p.w2 = pick(10);
      p.w3 = pick(10);
      p.projekt = pick(10);
      ASSERT_TRUE(db.APPEND());
      putPupil(db, p);
      rows.push_back(p);
      what = "append";
    } else if (op < 75) {
      // r lies in 1..rows.size(); deleted records stay eligible, so a write or a delete may land
      // on a record already marked.
      const std::uint32_t r = 1 + pick(static_cast<int>(rows.size()));
      ASSERT_TRUE(db.GOTO(r));
      Pupil& p = rows[r - 1];
      // Eight fields, 0 to 7; case 7 falls to default and writes PROJEKT.
      const int field = pick(8);
      const int num = pick(12);
      const std::string text = names[pick(10)];
      switch (field) {
        case 0: p.klasse = text; ASSERT_TRUE(db.FIELDPUT("KLASSE", Value(text))); break;
        case 1: p.zuname = text; ASSERT_TRUE(db.FIELDPUT("ZUNAME_S", Value(text))); break;
        case 2: p.vorname = text; ASSERT_TRUE(db.FIELDPUT("VORNAME_S", Value(text))); break;
        // SEX takes only 0 or 1, so num is reduced modulo 2 before both the model and the table
        // get it.
        case 3: p.sex = num % 2; ASSERT_TRUE(db.FIELDPUT("SEX", Value(double(p.sex)))); break;
        case 4: p.w1 = num; ASSERT_TRUE(db.FIELDPUT("WUNSCH1", Value(double(num)))); break;
        case 5: p.w2 = num; ASSERT_TRUE(db.FIELDPUT("WUNSCH2", Value(double(num)))); break;
        case 6: p.w3 = num; ASSERT_TRUE(db.FIELDPUT("WUNSCH3", Value(double(num)))); break;
        default: p.projekt = num; ASSERT_TRUE(db.FIELDPUT("PROJEKT", Value(double(num)))); break;
      }
      what = "write field " + std::to_string(field) + " of " + std::to_string(r);
    } else if (op < 95) {
      const std::uint32_t r = 1 + pick(static_cast<int>(rows.size()));
      ASSERT_TRUE(db.GOTO(r));
      ASSERT_TRUE(db.DELETE());
      rows[r - 1].deleted = true;
      what = "delete " + std::to_string(r);
    } else {
      ASSERT_TRUE(db.PACK()) << db.status().toString();
      // Pack drops the deleted records and renumbers the rest, so the model erases the same rows
      // in order and its indexes follow the new record numbers.
      rows.erase(std::remove_if(rows.begin(), rows.end(), [](const Pupil& p) { return p.deleted; }),
                 rows.end());
      what = "pack";
    }
    // Until a pack, deleted records still count, just as they stay in the model.
    ASSERT_EQ(db.RECCOUNT(), rows.size());
    const std::string where = "step " + std::to_string(step) + " (" + what + ")";
    expectTagsMatch(view, rows, where);
    // An ASSERT failing inside expectTagsMatch returns only from that helper, so the test has to
    // stop here itself.
    if (::testing::Test::HasFatalFailure()) return;
    // At steps 0, 25, …, 375 every order is also walked through the server with its own direction,
    // and record order is set again before the next step.
    if (step % 25 == 0) {
      for (const auto& o : pupilOrders()) {
        ASSERT_TRUE(db.SETORDER(o.name));
        ASSERT_EQ(walkForward(db), modelWalk(rows, o.name, o.descending)) << o.name << " " << where;
      }
      EXPECT_TRUE(db.SETORDER(0));
    }
  }
}

TEST(ServerMaintenance, PackRebuildsTagsAndRenumbers) {
  TempFolder dir;
  std::vector<Pupil> rows = samplePupils();
  makePupils(dir.path(), rows, true);
  DBSERVER db(dir.file("Schueler.dbf"), false);
  ASSERT_TRUE(db.USED());
  ASSERT_TRUE(db.PACK());
  rows.erase(std::remove_if(rows.begin(), rows.end(), [](const Pupil& p) { return p.deleted; }), rows.end());
  EXPECT_EQ(db.RECCOUNT(), rows.size());
  for (const auto& o : pupilOrders()) {
    ASSERT_TRUE(db.SETORDER(o.name));
    EXPECT_EQ(walkForward(db), modelWalk(rows, o.name, o.descending)) << o.name;
  }
  // Pack wants the table exclusively.
  EXPECT_TRUE(db.CLOSE());
  // Opened with the default arguments, unlike the open above, PACK is refused with exactly one
  // ExclusiveRequired error.
  DBSERVER shared(dir.file("Schueler.dbf"));
  ErrorTrap trap;
  EXPECT_FALSE(shared.PACK());
  ASSERT_EQ(trap.errors.size(), 1u);
  EXPECT_EQ(trap.errors[0].code, Code::ExclusiveRequired);
}

// Writes one tag whose expression is outside the evaluator, or whose stored
// key length disagrees with its expression.
void spoilIndex(const std::string& cdx, const std::string& key, int length) {
  // Opened for writing, so the added tag ODD, with no entries, is stored in the file the server
  // opens next.
  CdxIndex idx;
  ASSERT_EQ(idx.open(cdx, false), CdxStatus::Ok);
  ASSERT_EQ(idx.addTag({"ODD", key, "", length}, {}), CdxStatus::Ok);
}

std::string fileBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

TEST(ServerMaintenance, UnusableIndexIsLeftClosedAndWritesRefusedUntilRebuilt) {
  struct Case {
    const char* what;
    std::string key;
    int length;
    Code code;
  };
  // The first three expressions cannot be evaluated and give Unsupported; the last is a known
  // field whose stored length of 30 disagrees with the field, giving Corrupt.
  const std::vector<Case> cases = {{"unknown function", "MYUDF(zuname_s)", 4, Code::Unsupported},
                                   {"macro", "&zuname_s", 4, Code::Unsupported},
                                   {"unknown field", "nosuch", 4, Code::Unsupported},
                                   {"wrong key length", "zuname_s", 30, Code::Corrupt}};
  for (const auto& c : cases) {
    TempFolder dir;
    const auto rows = samplePupils();
    makePupils(dir.path(), rows, true);
    spoilIndex(dir.file("Schueler.cdx"), c.key, c.length);
    // Both files are kept byte for byte so the test can prove that opening and the refused writes
    // change nothing.
    const std::string dbfBefore = fileBytes(dir.file("Schueler.dbf"));
    const std::string cdxBefore = fileBytes(dir.file("Schueler.cdx"));
    DBSERVER db(dir.file("Schueler.dbf"));
    ASSERT_TRUE(db.USED()) << c.what;
    EXPECT_EQ(db.indexStatus().code(), c.code) << c.what;
    // The index is left closed: no orders can be set, yet the table stays open on a record.
    EXPECT_EQ(db.ORDERCOUNT(), 0) << c.what;
    EXPECT_FALSE(db.SETORDER("ZUNAME")) << c.what;
    EXPECT_FALSE(db.EOF_());
    {
      ErrorTrap trap;
      EXPECT_FALSE(db.FIELDPUT("ZUNAME_S", Value(std::string("Neu"))));
      EXPECT_FALSE(db.APPEND());
      EXPECT_FALSE(db.DELETE());
      // Each of the three refused writes raises one error.
      ASSERT_EQ(trap.errors.size(), 3u);
      EXPECT_EQ(trap.errors[0].code, Code::ReadOnly);
    }
    EXPECT_EQ(fileBytes(dir.file("Schueler.dbf")), dbfBefore) << c.what;
    EXPECT_EQ(fileBytes(dir.file("Schueler.cdx")), cdxBefore) << c.what;
    // Building an order makes the index file anew; writes work again.
    ASSERT_TRUE(db.CREATEORDER("ZUNAME", "", "zuname_s+vorname_s")) << c.what;
    EXPECT_TRUE(db.indexStatus().ok());
    EXPECT_EQ(db.ORDERCOUNT(), 1);
    EXPECT_TRUE(db.FIELDPUT("ZUNAME_S", Value(std::string("Neu"))));
    // SEEK finds the key just written, so the new order is kept up by the write.
    EXPECT_TRUE(db.SEEK(Value(std::string("Neu"))));
  }
}

TEST(ServerMaintenance, ExplicitIndexFileIsMaintainedToo) {
  TempFolder dir;
  auto rows = samplePupils();
  // With false here the sample table is made without its orders.
  makePupils(dir.path(), rows, false);
  DBSERVER db(dir.file("Schueler.dbf"));
  ASSERT_TRUE(db.CREATEORDER("NAMEN", dir.file("extra.cdx"), "zuname_s+vorname_s"));
  EXPECT_TRUE(db.CLOSE());
  // After the reopen the explicit file is not opened with the table, so no order is known until
  // ORDLISTADD names it.
  ASSERT_TRUE(db.open(dir.file("Schueler.dbf")));
  EXPECT_EQ(db.ORDERCOUNT(), 0);
  EXPECT_FALSE(db.SETORDER("NAMEN"));
  ASSERT_TRUE(db.ORDLISTADD("EXTRA", "namen"));
  db.GOTO(3);
  ASSERT_TRUE(db.FIELDPUT("ZUNAME_S", Value(std::string("Aaron"))));
  rows[2].zuname = "Aaron";
  ASSERT_TRUE(db.APPEND());
  Pupil p;
  p.zuname = "Zeta";
  putPupil(db, p);
  rows.push_back(p);
  // The model's ZUNAME order uses the same expression as NAMEN, so this walk shows the explicit
  // file got both the field write and the append.
  EXPECT_EQ(walkForward(db), modelWalk(rows, "ZUNAME", false));
  ErrorTrap trap;
  // Naming a file that does not exist fails and raises exactly one error.
  EXPECT_FALSE(db.SETINDEX("missing.cdx"));
  EXPECT_EQ(trap.errors.size(), 1u);
}

}  // namespace
}  // namespace qx::xbase
