// Sorting the keys of one order for a build: keys side by side in one
// buffer, only entry numbers move, nothing allocated per key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qx::xbase {

struct CdxSortItem {
  std::uint64_t prefix;
  std::uint32_t entry;
};

// Working memory of sorts, kept by a caller that sorts several times so
// that it is not taken and given back each time.
struct CdxSortScratch {
  std::vector<CdxSortItem> items, spare;
  std::vector<std::uint32_t> order;
};

// Entry numbers 0..n-1 of `keys` (n keys of `len` bytes each, compared as
// unsigned bytes) in the order (key bytes, recnos[entry]).
void cdxSortEntries(const char* keys, std::size_t len, const std::uint32_t* recnos, std::size_t n,
                    std::vector<std::uint32_t>& order, CdxSortScratch* scratch = nullptr);

}  // namespace qx::xbase
