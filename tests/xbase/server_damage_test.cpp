// Damaged index files give errors, never a crash or a hang.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>

#include "platform/xbase/cdx_index.h"
#include "platform/xbase/cdx_page.h"
#include "tests/xbase/server_fixture_test.h"

namespace qx::xbase {
namespace {

using namespace testing;

// Reads the whole file as binary; a file that cannot be opened yields an empty string, because the
// failed stream gives the end iterator at once.
std::string readBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Truncates before writing, so a shorter spoiled image such as a cut file fully replaces the
// longer good one.
void writeBytes(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Offsets are into the whole-file image and are not checked, so a caller must keep at plus the
// field width inside the string.
std::uint32_t get32(const std::string& b, std::size_t at) {
  return cdxGet32(reinterpret_cast<const std::uint8_t*>(b.data() + at));
}
void put32(std::string& b, std::size_t at, std::uint32_t v) {
  cdxPut32(reinterpret_cast<std::uint8_t*>(b.data() + at), v);
}
void put32be(std::string& b, std::size_t at, std::uint32_t v) {
  cdxPut32be(reinterpret_cast<std::uint8_t*>(b.data() + at), v);
}
void put16(std::string& b, std::size_t at, std::uint16_t v) {
  cdxPut16(reinterpret_cast<std::uint8_t*>(b.data() + at), v);
}

// Uses every read path of the server on the table; returns the number of
// errors raised or returned by the view access. Walks are bounded so a loop would show as a failure.
std::size_t exercise(const std::string& dbf, bool* indexRefused) {
  // The trap counts every error the server raises while db is open, including those from the
  // refused writes at the end.
  ErrorTrap trap;
  std::size_t viewErrors = 0;
  DBSERVER db(dbf);
  EXPECT_TRUE(db.USED());
  *indexRefused = !db.indexStatus().ok();
  // An order that cannot be set is skipped, so a refused index still reaches the writes below.
  for (const auto& o : pupilOrders()) {
    if (!db.SETORDER(o.name)) continue;
    std::size_t n = 0;
    // The table has 60 rows, so reaching 1000 steps can only mean the walk cycles.
    for (db.GOTOP(); !db.EOF_() && n < 1000; db.SKIP(1)) ++n;
    EXPECT_LT(n, 1000u) << o.name;
    db.GOBOTTOM();
    for (n = 0; !db.BOF() && !db.EOF_() && n < 1000; db.SKIP(-1)) ++n;
    EXPECT_LT(n, 1000u) << o.name;
    // Orders starting with W or P are the numeric WUNSCH and PROJEKT keys and seek 3.0; the text
    // orders seek "M".
    db.SEEK(o.name[0] == 'W' || o.name[0] == 'P' ? Value(3.0) : Value(std::string("M")), true);
    std::vector<std::uint32_t> list;
    // visibleRecords returns a status instead of raising, so its failures are counted here rather
    // than by the trap.
    if (!db.visibleRecords(&list).ok()) ++viewErrors;
    EXPECT_LE(list.size(), 1000u);
  }
  db.GOTOP();
  // A refused write is counted through the trap.
  (void)db.FIELDPUT("ZUNAME_S", Value(std::string("Neu")));
  (void)db.APPEND();
  return trap.errors.size() + viewErrors;
}

// Keeps the good bytes of both files so each case restores them, and the tag header offsets, which
// follow the order of pupilOrders().
class DamagedIndex : public ::testing::Test {
 protected:
  void SetUp() override {
    makePupils(dir.path(), samplePupils(), true);
    cdx = dir.file("Schueler.cdx");
    good = readBytes(cdx);
    goodDbf = readBytes(dir.file("Schueler.dbf"));
    CdxIndex idx;
    ASSERT_EQ(idx.open(cdx, true), CdxStatus::Ok);
    for (const auto& t : idx.tags()) headers.push_back(t.header);
    ASSERT_EQ(headers.size(), 8u);
  }
  // The root page offset is the first 32-bit word of the tag header, read from the good image.
  std::uint32_t root(int tag) const { return get32(good, headers[tag]); }
  TempFolder dir;
  std::string cdx, good, goodDbf;
  std::vector<std::uint32_t> headers;
};

TEST_F(DamagedIndex, EachDamageIsAnErrorNotACrashOrHang) {
  struct Case {
    const char* what;
    std::function<void(std::string&)> spoil;
  };
  const std::uint32_t size = static_cast<std::uint32_t>(good.size());
  const std::vector<Case> cases = {
      {"directory root beyond the end", [&](std::string& b) { put32(b, 0, 0x7FFFFE00); }},
      {"directory root not aligned", [&](std::string& b) { put32(b, 0, 1030); }},
      {"directory root on the header", [&](std::string& b) { put32(b, 0, 0); }},
      {"directory key length", [&](std::string& b) { put16(b, 12, 11); }},
      {"directory options", [&](std::string& b) { b[14] = 0x10; }},
      {"tag root beyond the end", [&](std::string& b) { put32(b, headers[0], size + 512); }},
      {"tag root on its own header", [&](std::string& b) { put32(b, headers[3], headers[3]); }},
      {"tag key length 0", [&](std::string& b) { put16(b, headers[0] + 12, 0); }},
      {"tag key length 241", [&](std::string& b) { put16(b, headers[0] + 12, 241); }},
      {"tag key length one short", [&](std::string& b) { put16(b, headers[2] + 12, 39); }},
      {"unknown tag option", [&](std::string& b) { b[headers[1] + 14] |= 0x04; }},
      {"not compact", [&](std::string& b) { b[headers[1] + 14] &= ~0x20; }},
      {"unknown sort order", [&](std::string& b) { put16(b, headers[1] + 502, 7); }},
      {"expression past the pool", [&](std::string& b) { put16(b, headers[0] + 510, 600); }},
      {"interior child cycles to itself",
       [&](std::string& b) {
         // Tag 0 is SCHUELER; a page whose first byte has bit 2 set is a leaf, and a leaf root
         // leaves the image untouched.
         const std::uint32_t r = root(0);
         if (get32(b, r) & 2) return;  // a leaf root: make its right link a cycle instead
         // SCHUELER keys are 14 + 1 + 20 + 20 = 55 bytes.
         const int keyLength = 55;
         // Past the 12-byte page head, the first key and its 4-byte field, the first child pointer
         // is set to the page itself.
         put32be(b, r + 12 + keyLength + 4, r);
       }},
      {"leaf right link to itself",
       [&](std::string& b) {
         // Tag 3 is ZUNAME with 40-byte keys; following first-child pointers reaches its leftmost
         // leaf.
         std::uint32_t p = root(3);
         while (!(b[p] & 2)) p = cdxGet32be(reinterpret_cast<const std::uint8_t*>(b.data() + p + 12 + 40 + 4));
         put32(b, p + 8, p);
       }},
      {"leaf right link back to the first leaf",
       [&](std::string& b) {
         std::uint32_t first = root(0);
         while (!(b[first] & 2))
           first = cdxGet32be(reinterpret_cast<const std::uint8_t*>(b.data() + first + 12 + 55 + 4));
         std::uint32_t p = first;
         // Follows right links for at most 100 steps until kCdxNone to find the last leaf, then
         // links it back to the first.
         for (int i = 0; i < 100 && get32(b, p + 8) != kCdxNone; ++i) p = get32(b, p + 8);
         put32(b, p + 8, first);
       }},
      {"leaf entry count huge", [&](std::string& b) {
         // Tag 4 is WUNSCH1, whose numeric keys take 8 bytes.
         std::uint32_t p = root(4);
         while (!(b[p] & 2)) p = cdxGet32be(reinterpret_cast<const std::uint8_t*>(b.data() + p + 12 + 8 + 4));
         put16(b, p + 2, 0xFFFF);
       }},
      {"interior count zero", [&](std::string& b) {
         // The entry count sits at page offset 2; a leaf root gets 0x4000 instead of zero.
         const std::uint32_t r = root(0);
         if (!(b[r] & 2)) put16(b, r + 2, 0);
         else put16(b, r + 2, 0x4000);
       }},
      {"file cut short", [&](std::string& b) { b.resize(1000); }},
      {"file cut inside a tag", [&](std::string& b) { b.resize(headers[5] + 700); }},
      {"free list garbage", [&](std::string& b) { put32(b, 4, 0x123457); }},
  };
  for (const auto& c : cases) {
    std::string bytes = good;
    c.spoil(bytes);
    // Guards against a spoil that changed nothing, which would test the good file.
    ASSERT_NE(bytes, good) << c.what;
    writeBytes(cdx, bytes);
    // The table is restored too, since exercise may have appended or changed a record.
    writeBytes(dir.file("Schueler.dbf"), goodDbf);
    bool refused = false;
    const std::size_t errors = exercise(dir.file("Schueler.dbf"), &refused);
    // Garbage in the free-list word at offset 4 must not make the index refused.
    if (std::string(c.what) != "free list garbage")
      EXPECT_TRUE(refused || errors > 0) << c.what;
    else
      EXPECT_FALSE(refused) << c.what;
  }
}

TEST_F(DamagedIndex, RandomByteDamageNeverCrashes) {
  // A fixed seed makes all 40 rounds repeat the same damage.
  std::mt19937 rng(99);
  for (int round = 0; round < 40; ++round) {
    std::string bytes = good;
    const int flips = 1 + static_cast<int>(rng() % 8);
    for (int i = 0; i < flips; ++i) bytes[rng() % bytes.size()] = static_cast<char>(rng());
    writeBytes(cdx, bytes);
    writeBytes(dir.file("Schueler.dbf"), goodDbf);
    bool refused = false;
    exercise(dir.file("Schueler.dbf"), &refused);
    // Stops at the first failing round and names it, so one damage does not flood the output.
    if (HasFailure()) {
      ADD_FAILURE() << "round " << round;
      return;
    }
  }
}

// Key fields changed behind the index's back (another program): walks
// still end, in both directions.
TEST_F(DamagedIndex, StaleIndexWalksStillEnd) {
  {
    Table t;
    ASSERT_TRUE(t.open(dir.file("Schueler.dbf")).ok());
    // Field 1 is ZUNAME_S; rows 1, 4, 7 and so on get "Neu" when odd and "Aaa" when even, so keys
    // move both up and down.
    for (std::uint32_t r = 1; r <= t.recCount(); r += 3)
      ASSERT_TRUE(t.putField(r, 1, Value(std::string(r % 2 ? "Neu" : "Aaa"))).ok());
  }
  DBSERVER db(dir.file("Schueler.dbf"));
  // The three orders whose keys use ZUNAME_S.
  for (const char* order : {"ZUNAME", "ZUFALL", "SCHUELER"}) {
    ASSERT_TRUE(db.SETORDER(order));
    std::size_t n = 0;
    for (db.GOTOP(); !db.EOF_() && n < 1000; db.SKIP(1)) ++n;
    EXPECT_LT(n, 1000u) << order;
    db.GOBOTTOM();
    for (n = 0; !db.BOF() && !db.EOF_() && n < 1000; db.SKIP(-1)) ++n;
    EXPECT_LT(n, 1000u) << order;
  }
}

}  // namespace
}  // namespace qx::xbase
