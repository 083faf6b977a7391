#include "platform/xbase/cdx_sort.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <numeric>

namespace qx::xbase {

namespace {

// Below this many entries a range is sorted by insertion.
constexpr std::size_t kSmall = 24;

using Item = CdxSortItem;

// Stable sort of order[begin, end) by the key bytes from `offset` on:
// 8 bytes at a time as one number (least significant byte first, passes
// over a byte all entries share skipped), then each run of equal numbers
// by the next 8 bytes. Stable, so entries of equal keys keep the order
// they came in.
class Sorter {
 public:
  Sorter(const char* keys, std::size_t len, std::vector<std::uint32_t>& order, CdxSortScratch& scratch)
      : keys_(reinterpret_cast<const unsigned char*>(keys)), len_(len), order_(order),
        items_(scratch.items), spare_(scratch.spare) {
    if (items_.size() < order.size()) items_.resize(order.size());
    if (spare_.size() < order.size()) spare_.resize(order.size());
  }

  void sort(std::size_t begin, std::size_t end, std::size_t offset) {
    while (end - begin > 1 && offset < len_) {
      if (end - begin <= kSmall) {
        insertion(begin, end, offset);
        return;
      }
      radix(begin, end, offset);
      const std::size_t next = offset + 8;
      if (next >= len_) return;
      // Each run of equal 8 bytes on by the next 8; the last run in this loop.
      std::size_t run = begin;
      for (std::size_t i = begin + 1; i < end; ++i)
        if (items_[i].prefix != items_[run].prefix) {
          sort(run, i, next);
          run = i;
        }
      begin = run;
      offset = next;
    }
  }

 private:
  std::uint64_t chunk(std::uint32_t entry, std::size_t offset) const {
    const unsigned char* k = keys_ + static_cast<std::size_t>(entry) * len_ + offset;
    const std::size_t have = std::min<std::size_t>(8, len_ - offset);
    std::uint64_t p = 0;
    for (std::size_t b = 0; b < 8; ++b) p = (p << 8) | (b < have ? k[b] : 0u);
    return p;
  }

  void radix(std::size_t begin, std::size_t end, std::size_t offset) {
    std::array<std::array<std::uint32_t, 256>, 8> count{};
    for (std::size_t i = begin; i < end; ++i) {
      const std::uint64_t p = chunk(order_[i], offset);
      items_[i] = {p, order_[i]};
      for (int b = 0; b < 8; ++b) ++count[b][(p >> (8 * b)) & 0xFF];
    }
    const std::size_t n = end - begin;
    Item* from = items_.data() + begin;
    Item* to = spare_.data() + begin;
    for (int b = 0; b < 8; ++b) {
      auto& c = count[b];
      if (c[(from[0].prefix >> (8 * b)) & 0xFF] == n) continue;  // one value: nothing moves
      std::uint32_t sum = 0;
      for (auto& x : c) {
        const std::uint32_t v = x;
        x = sum;
        sum += v;
      }
      for (std::size_t i = 0; i < n; ++i) to[c[(from[i].prefix >> (8 * b)) & 0xFF]++] = from[i];
      std::swap(from, to);
    }
    if (from != items_.data() + begin) std::copy(from, from + n, items_.data() + begin);
    for (std::size_t i = begin; i < end; ++i) order_[i] = items_[i].entry;
  }

  void insertion(std::size_t begin, std::size_t end, std::size_t offset) {
    const std::size_t rest = len_ - offset;
    for (std::size_t i = begin + 1; i < end; ++i) {
      const std::uint32_t e = order_[i];
      const unsigned char* k = keys_ + static_cast<std::size_t>(e) * len_ + offset;
      std::size_t j = i;
      while (j > begin && std::memcmp(keys_ + static_cast<std::size_t>(order_[j - 1]) * len_ + offset, k, rest) > 0) {
        order_[j] = order_[j - 1];
        --j;
      }
      order_[j] = e;
    }
  }

  const unsigned char* keys_;
  std::size_t len_;
  std::vector<std::uint32_t>& order_;
  std::vector<Item>& items_;
  std::vector<Item>& spare_;
};

}  // namespace

void cdxSortEntries(const char* keys, std::size_t len, const std::uint32_t* recnos, std::size_t n,
                    std::vector<std::uint32_t>& order, CdxSortScratch* scratch) {
  order.resize(n);
  std::iota(order.begin(), order.end(), 0u);
  // Keys collected in record order need no more than a stable sort by
  // key; otherwise the entries are put in record order first.
  bool inRecordOrder = true;
  for (std::size_t i = 1; i < n && inRecordOrder; ++i) inRecordOrder = recnos[i - 1] <= recnos[i];
  if (!inRecordOrder)
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return recnos[a] < recnos[b]; });
  if (n < 2 || len == 0) return;
  CdxSortScratch own;
  Sorter(keys, len, order, scratch ? *scratch : own).sort(0, n, 0);
}

}  // namespace qx::xbase
