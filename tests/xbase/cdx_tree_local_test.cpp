// Tree upkeep stays local: drained leaves leave the tree without a rebuild
// of the whole order, their pages go back to the free list, and the work of
// a run of writes does not depend on the order the records are written in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <numeric>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/xbase/cdx_index.h"

namespace qx::xbase {
namespace {

namespace fs = std::filesystem;

class TreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qx_tree_XXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string file(const std::string& name) const { return dir_ + "/" + name; }

 private:
  std::string dir_;
};

std::string key(std::uint32_t n) {
  char b[16];
  std::snprintf(b, sizeof b, "%08u", n);
  return b;
}

// A key as long as a pupil's name key, little of it shared with its
// neighbours, so a leaf holds only a few.
std::string wideKey(std::uint32_t n) {
  std::string k = key(n);
  std::uint32_t x = n * 2654435761u;
  while (k.size() < 48) {
    x = x * 1103515245u + 12345u;
    k += static_cast<char>('a' + (x >> 16) % 26);
  }
  return k;
}

// Walks the tag backwards by single steps (the left links).
std::vector<CdxEntry> walkBack(CdxIndex& idx) {
  std::vector<CdxEntry> out;
  std::optional<CdxEntry> e;
  EXPECT_EQ(idx.last(0, e), CdxStatus::Ok);
  while (e) {
    out.push_back(*e);
    EXPECT_EQ(idx.step(0, *e, false, e), CdxStatus::Ok);
  }
  std::reverse(out.begin(), out.end());
  return out;
}

// Pages written by `n` writes that move each record's key from n0+r to
// n1+r, the records taken in `order`.
std::uint64_t pagesForMoves(const std::string& path, const std::vector<std::uint32_t>& order) {
  const std::uint32_t n = static_cast<std::uint32_t>(order.size());
  CdxIndex idx;
  EXPECT_EQ(idx.create(path), CdxStatus::Ok);
  std::vector<CdxEntry> entries;
  for (std::uint32_t r = 1; r <= n; ++r) entries.push_back({wideKey(r), r});
  EXPECT_EQ(idx.addTag({"V", "v", "", 48, false, false, CdxKeyKind::Character}, entries), CdxStatus::Ok);
  const std::uint64_t before = idx.file().pagesWritten();
  for (std::uint32_t r : order)
    EXPECT_EQ(idx.apply({{0, false, {wideKey(r), r}}, {0, true, {wideKey(100000 + r), r}}}), CdxStatus::Ok);
  const std::uint64_t written = idx.file().pagesWritten() - before;
  std::vector<CdxEntry> all, want;
  EXPECT_EQ(idx.readAll(0, all), CdxStatus::Ok);
  for (std::uint32_t r = 1; r <= n; ++r) want.push_back({wideKey(100000 + r), r});
  EXPECT_EQ(all, want);
  EXPECT_EQ(walkBack(idx), want);
  return written;
}

TEST_F(TreeTest, WritesInRecordOrderCostAboutAsManyPagesAsInRandomOrder) {
  constexpr std::uint32_t kWrites = 10000;
  std::vector<std::uint32_t> inOrder(kWrites);
  std::iota(inOrder.begin(), inOrder.end(), 1u);
  std::vector<std::uint32_t> shuffled = inOrder;
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(99));
  const std::uint64_t ordered = pagesForMoves(file("a.cdx"), inOrder);
  const std::uint64_t random = pagesForMoves(file("b.cdx"), shuffled);
  RecordProperty("pages_record_order", std::to_string(ordered));
  RecordProperty("pages_random_order", std::to_string(random));
  // Each write touches a few pages on its path; a rebuild of the whole
  // order whenever a leaf drains would cost hundreds of pages a time.
  EXPECT_LE(ordered, 3 * random) << "record order " << ordered << ", random order " << random;
  EXPECT_LE(ordered, 12u * kWrites);
}

TEST_F(TreeTest, DrainedLeavesLeaveTheTreeAndTheirPagesAreReused) {
  // Long keys: few entries per leaf and interior node, so erasing drains
  // leaves and whole branches up to the root.
  const int len = 100;
  auto longKey = [&](std::uint32_t n) {
    std::string k = key(n);
    k.resize(len, ' ');
    return k;
  };
  struct Pattern {
    const char* what;
    std::vector<std::uint32_t> erase;
  };
  const std::uint32_t n = 400;
  std::vector<std::uint32_t> up(n), down(n), middleOut, random(n);
  std::iota(up.begin(), up.end(), 1u);
  std::reverse_copy(up.begin(), up.end(), down.begin());
  for (std::uint32_t i = 0; i < n / 2; ++i) {
    middleOut.push_back(n / 2 - i);
    middleOut.push_back(n / 2 + 1 + i);
  }
  std::iota(random.begin(), random.end(), 1u);
  std::shuffle(random.begin(), random.end(), std::mt19937(5));
  for (const Pattern& p : {Pattern{"first to last", up}, Pattern{"last to first", down},
                           Pattern{"from the middle", middleOut}, Pattern{"random", random}}) {
    CdxIndex idx;
    ASSERT_EQ(idx.create(file("t.cdx")), CdxStatus::Ok);
    std::vector<CdxEntry> model;
    for (std::uint32_t r = 1; r <= n; ++r) model.push_back({longKey(r), r});
    ASSERT_EQ(idx.addTag({"T", "t", "", len, false, false, CdxKeyKind::Character}, model), CdxStatus::Ok);
    const auto fullSize = fs::file_size(file("t.cdx"));
    std::size_t step = 0;
    for (std::uint32_t r : p.erase) {
      ASSERT_EQ(idx.apply({{0, false, {longKey(r), r}}}), CdxStatus::Ok) << p.what;
      model.erase(std::find(model.begin(), model.end(), CdxEntry{longKey(r), r}));
      if (++step % 37 == 0 || model.size() < 3) {
        std::vector<CdxEntry> all;
        ASSERT_EQ(idx.readAll(0, all), CdxStatus::Ok) << p.what;
        ASSERT_EQ(all, model) << p.what << " after " << step;
        ASSERT_EQ(walkBack(idx), model) << p.what << " after " << step;
      }
    }
    // Empty now; filling it again takes the freed pages, the file stays put.
    for (std::uint32_t r = 1; r <= n; ++r) ASSERT_EQ(idx.apply({{0, true, {longKey(r), r}}}), CdxStatus::Ok);
    std::vector<CdxEntry> all;
    ASSERT_EQ(idx.readAll(0, all), CdxStatus::Ok);
    ASSERT_EQ(all.size(), n) << p.what;
    EXPECT_LE(fs::file_size(file("t.cdx")), fullSize * 3) << p.what;
    idx.close();
    CdxIndex again;
    ASSERT_EQ(again.open(file("t.cdx"), true), CdxStatus::Ok) << p.what;
    ASSERT_EQ(again.readAll(0, all), CdxStatus::Ok);
    EXPECT_EQ(all.size(), n) << p.what;
    fs::remove(file("t.cdx"));
  }
}

TEST_F(TreeTest, ReplacedTagIsWrittenBeforeTheOldPagesAreFreed) {
  CdxIndex idx;
  ASSERT_EQ(idx.create(file("r.cdx")), CdxStatus::Ok);
  std::vector<CdxEntry> a, b;
  for (std::uint32_t r = 1; r <= 2000; ++r) {
    a.push_back({key(r), r});
    b.push_back({key(5000 - r), r});
  }
  ASSERT_EQ(idx.addTag({"T", "t", "", 8}, a), CdxStatus::Ok);
  const auto size1 = fs::file_size(file("r.cdx"));
  // The new tree takes fresh pages (the file grows by about one tree), the
  // old ones then go to the free list and serve the next replace.
  ASSERT_EQ(idx.addTag({"T", "t", "", 8}, b), CdxStatus::Ok);
  const auto size2 = fs::file_size(file("r.cdx"));
  EXPECT_GT(size2, size1 + (size1 - 3 * 512) / 2);
  ASSERT_EQ(idx.addTag({"T", "t", "", 8}, a), CdxStatus::Ok);
  EXPECT_EQ(fs::file_size(file("r.cdx")), size2);
  std::vector<CdxEntry> all;
  ASSERT_EQ(idx.readAll(0, all), CdxStatus::Ok);
  EXPECT_EQ(all, a);
}

}  // namespace
}  // namespace qx::xbase
