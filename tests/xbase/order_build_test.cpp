// Orders built over a table large enough for several tree levels: page
// reuse across rebuilds, and a write failing at any point of a rebuild.
#include <filesystem>
#include <random>

#include "platform/xbase/fileio.h"
#include "platform/xbase/server_bag.h"
#include "tests/xbase/xbase_fixture.h"
#include "tests/common/fail_from.h"

namespace qx::xbase::test {
namespace {

namespace fs = std::filesystem;

// Built once and returned by reference, so check() can compare the bag's tag count with it.
const std::vector<OrderSpec>& orders() {
  static const std::vector<OrderSpec> specs = {
      {"SCHUELER", "Klasse+str(sex,1,0)+zuname_s+vorname_s", "", false, false},
      {"ZUFALL", "substr(zuname_s,2,4)", "", false, true},
      {"ZUNAME", "zuname_s+vorname_s", "", false, false},
      {"WUNSCH1", "WUNSCH1", "", false, false},
      {"GROSS", "upper(vorname_s)", "sex=1", false, false},
      {"EINMAL", "zuname_s", "", true, false}};
  return specs;
}

// Records are built as raw bytes: a leading '*' on every ninth record (i = 0, 9, 18 and so on),
// then space-padded fields of 14, 20, 20 and 1 bytes and four 2-byte numbers. The fixed seed makes
// every run build the same table, and so the same index sizes.
void makeTable(const std::string& path, int count) {
  ASSERT_OK(Table::create(path, pupilFields()));
  Table t;
  ASSERT_OK(t.open(path, {true, false}));
  static const char* const names[] = {"M\xFCller", "Schmidt", "\xD6zt\xFCrk", "Wei\xDF", "Bauer", "Groß"};
  std::mt19937 rng(21);
  for (int i = 0; i < count; ++i) {
    std::string r = i % 9 == 0 ? "*" : " ";
    auto put = [&](std::string v, std::size_t n) {
      v.resize(n, ' ');
      r += v;
    };
    put(std::to_string(5 + rng() % 6) + static_cast<char>('a' + rng() % 4), 14);
    put(std::string(names[rng() % 6]) + " " + std::to_string(rng() % 700), 20);
    // Every 17th record gets an all-blank first-name field.
    put(i % 17 == 0 ? "" : std::string("Vorname") + std::to_string(rng() % 50), 20);
    put(std::to_string(rng() % 2), 1);
    for (int w = 0; w < 4; ++w) {
      std::string n = std::to_string(rng() % 41);
      // Right-aligned in two bytes: 7 becomes " 7". Values never exceed 40, so they never need
      // more than two.
      put(std::string(2 - n.size(), ' ') + n, 2);
    }
    std::uint32_t recno = 0;
    ASSERT_OK(t.append(r, &recno));
  }
}

// inStep and detail come from verify. When an open or verify fails, inStep is false and detail
// holds that failure's text.
struct Check {
  bool inStep = false;
  std::string detail;
};

// Opened afresh, every order against the table.
Check check(const std::string& dir) {
  Check c;
  Table t;
  if (Status s = t.open(dir + "/p.dbf", {false, true}); !s) return {false, s.toString()};
  IndexBag bag(t);
  if (Status s = bag.open(dir + "/p.cdx", true); !s) return {false, s.toString()};
  // An order lost by a rebuild shows up here as a count mismatch.
  if (bag.tags().size() != orders().size()) return {false, "orders missing"};
  if (Status s = bag.verify(&c.inStep, &c.detail); !s) return {false, s.toString()};
  return c;
}

// Returns the first failing open, or else the status of rebuildAll.
Status rebuild(const std::string& dir) {
  Table t;
  if (Status s = t.open(dir + "/p.dbf", {true, false}); !s) return s;
  IndexBag bag(t);
  if (Status s = bag.open(dir + "/p.cdx", false); !s) return s;
  return bag.rebuildAll();
}

class OrderBuild : public ::testing::Test {
 protected:
  // The 1500-record table and its six orders are built once per test. Tests copy them before
  // changing anything.
  void SetUp() override {
    makeTable(base_.file("p.dbf"), 1500);
    Table t;
    ASSERT_OK(t.open(base_.file("p.dbf"), {true, false}));
    IndexBag bag(t);
    ASSERT_OK(bag.create(base_.file("p.cdx")));
    ASSERT_OK(bag.createOrders(orders()));
  }
  TempDir base_;
};

TEST_F(OrderBuild, RebuildsReuseThePagesTheyFree) {
  ASSERT_OK(rebuild(base_.path()));
  // This size serves as the baseline. Later rebuilds free and reuse the same number of pages, so
  // the file must not grow.
  const auto size = fs::file_size(base_.file("p.cdx"));
  // The trees have several levels, so the free list and the end of the
  // file both serve pages.
  EXPECT_GT(size, 100u * 512u);
  for (int i = 0; i < 2; ++i) {
    ASSERT_OK(rebuild(base_.path()));
    EXPECT_EQ(fs::file_size(base_.file("p.cdx")), size) << "rebuild " << i + 2;
    const Check c = check(base_.path());
    EXPECT_TRUE(c.inStep) << c.detail;
  }
}

// First counts the writes of a whole rebuild, then fails one chosen write at a time on fresh
// copies. With total = 200 the points are 1–12, then 13, 21, … 189, then 197–200.
TEST_F(OrderBuild, WriteFailingAtAnyPointOfARebuildLeavesOrdersInStep) {
  // Once with free pages from the first rebuild, once without any.
  for (const bool freePages : {true, false}) {
    SCOPED_TRACE(freePages ? "with free pages" : "file without free pages");
    TempDir start;
    fs::copy_file(base_.file("p.dbf"), start.file("p.dbf"));
    fs::copy_file(base_.file("p.cdx"), start.file("p.cdx"));
    // This prior rebuild leaves freed pages, so the failing rebuild draws on the free list.
    if (freePages) ASSERT_OK(rebuild(start.path()));
    // The write calls of a whole rebuild.
    std::uint64_t total = 0;
    {
      TempDir dir;
      fs::copy_file(start.file("p.dbf"), dir.file("p.dbf"));
      fs::copy_file(start.file("p.cdx"), dir.file("p.cdx"));
      // A fail point of 0 only counts the writes and never fails one.
      const qx::test::FailFrom counter(failpoint::kWrite, 0);
      ASSERT_OK(rebuild(dir.path()));
      total = counter.calls();
    }
    // More than 20 writes keeps total − 3 above 12 and gives the middle range room.
    ASSERT_GT(total, 20u);
    std::vector<std::uint64_t> points;
    for (std::uint64_t k = 1; k <= 12; ++k) points.push_back(k);
    for (std::uint64_t k = 13; k + 3 < total; k += std::max<std::uint64_t>(1, total / 25)) points.push_back(k);
    for (std::uint64_t k = total - 3; k <= total; ++k) points.push_back(k);
    for (const std::uint64_t k : points) {
      TempDir dir;
      fs::copy_file(start.file("p.dbf"), dir.file("p.dbf"));
      fs::copy_file(start.file("p.cdx"), dir.file("p.cdx"));
      Status s;
      int failed = 0;
      {
        const qx::test::FailFrom fault(failpoint::kWrite, static_cast<int>(k), false);
        s = rebuild(dir.path());
        failed = fault.failed();
      }
      // Exactly one failure shows that write k was reached.
      ASSERT_EQ(failed, 1) << "point " << k;
      EXPECT_FALSE(s.ok()) << "point " << k;
      const Check c = check(dir.path());
      EXPECT_TRUE(c.inStep) << "point " << k << ": " << c.detail;
      // And the next rebuild goes through.
      ASSERT_OK(rebuild(dir.path()));
      const Check again = check(dir.path());
      EXPECT_TRUE(again.inStep) << "retry after point " << k << ": " << again.detail;
    }
  }
}

}  // namespace
}  // namespace qx::xbase::test
