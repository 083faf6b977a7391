// The build sort of an order's flat keys against a plain comparison sort.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "platform/xbase/cdx_sort.h"

namespace qx::xbase {
namespace {

// One generated input. There are n keys of len bytes each, and each non-shared byte is drawn from
// the first alphabet entries of the byte table. The first same bytes are identical in every key,
// so differences only start further into the key.
struct SortCase {
  const char* what;
  std::size_t n;
  std::size_t len;
  int alphabet;      // distinct byte values a key byte is drawn from
  std::size_t same;  // leading bytes every key shares
  // With 2, each seventh record number is also copied onto the next entry. That lets equal keys
  // carry equal record numbers too.
  int recnos;        // 0 increasing, 1 shuffled, 2 shuffled with repeats
};

// This is the reference order. It sorts positions 0..n-1 by a memcmp of the flat key block, where
// bytes compare as unsigned, and then by record number. It returns positions into the block, not
// record numbers.
std::vector<std::uint32_t> model(const std::string& keys, std::size_t len, const std::vector<std::uint32_t>& recnos) {
  std::vector<std::uint32_t> order(recnos.size());
  std::iota(order.begin(), order.end(), 0u);
  std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    const int c = std::memcmp(keys.data() + a * len, keys.data() + b * len, len);
    if (c) return c < 0;
    return recnos[a] < recnos[b];
  });
  return order;
}

TEST(CdxSort, OrderEqualsKeyThenRecordNumber) {
  // Bytes at both ends of the range, so signedness shows.
  const unsigned char bytes[] = {0x00, 0xFF, 0x80, 0x7F, 0x01, ' ', 'a', 0xC4};
  const SortCase cases[] = {
      {"empty", 0, 5, 4, 0, 0},
      {"one", 1, 5, 4, 0, 0},
      {"two equal, recnos reversed", 2, 3, 1, 0, 1},
      {"small range by insertion", 20, 12, 3, 0, 1},
      {"just over the insertion limit", 30, 12, 2, 0, 1},
      {"one-byte keys, many equal", 5000, 1, 3, 0, 0},
      {"8-byte keys (numbers), 40 values", 20000, 8, 2, 3, 0},
      {"9-byte keys: the 9th byte decides", 5000, 9, 2, 8, 1},
      {"16 bytes, first 8 shared", 5000, 16, 3, 8, 0},
      {"17 bytes, first 16 shared", 5000, 17, 3, 16, 1},
      {"long keys, long shared prefix", 3000, 60, 2, 37, 2},
      {"long keys, all bytes from 8 values", 20000, 40, 8, 0, 2},
      {"all keys equal", 3000, 24, 1, 0, 1},
      {"all keys equal, recnos in order", 3000, 24, 1, 0, 0},
  };
  std::mt19937 rng(5);
  for (const SortCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Entry i occupies bytes i*len to i*len+len-1 of one contiguous string, which is the layout
    // cdxSortEntries reads.
    std::string keys(c.n * c.len, '\0');
    const std::string shared = [&] {
      std::string s(c.same, '\0');
      for (auto& b : s) b = static_cast<char>(bytes[rng() % 8]);
      return s;
    }();
    for (std::size_t i = 0; i < c.n; ++i)
      for (std::size_t b = 0; b < c.len; ++b)
        keys[i * c.len + b] = b < c.same ? shared[b] : static_cast<char>(bytes[rng() % c.alphabet]);
    std::vector<std::uint32_t> recnos(c.n);
    std::iota(recnos.begin(), recnos.end(), 1u);
    if (c.recnos >= 1) std::shuffle(recnos.begin(), recnos.end(), rng);
    if (c.recnos == 2)
      for (std::size_t i = 0; i + 1 < c.n; i += 7) recnos[i + 1] = recnos[i];
    std::vector<std::uint32_t> order;
    cdxSortEntries(keys.data(), c.len, recnos.data(), c.n, order);
    const auto want = model(keys, c.len, recnos);
    ASSERT_EQ(order.size(), want.size());
    // Equal (key, recno) pairs may come either way: compare what they hold.
    for (std::size_t i = 0; i < c.n; ++i) {
      // Positions may differ between the two results when key and record number are both equal, so
      // the bytes and the numbers they point at are compared instead.
      ASSERT_EQ(std::memcmp(keys.data() + order[i] * c.len, keys.data() + want[i] * c.len, c.len), 0) << i;
      ASSERT_EQ(recnos[order[i]], recnos[want[i]]) << i;
    }
    std::vector<std::uint32_t> seen(order);
    std::sort(seen.begin(), seen.end());
    // Sorted, the result must be exactly 0..n-1. Each position appears once, with none lost or
    // doubled.
    for (std::size_t i = 0; i < c.n; ++i) ASSERT_EQ(seen[i], i);
  }
}

}  // namespace
}  // namespace qx::xbase
