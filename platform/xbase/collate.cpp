/*
 * Compares byte strings in the German key order: the first differing byte decides by its weight;
 * otherwise the shorter string sorts first.
 */
#include "platform/xbase/collate.h"

#include <algorithm>

namespace qx::xbase {

int collateCompare(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    if (a[i] == b[i]) continue;
    const int wa = collateWeight(static_cast<unsigned char>(a[i]));
    const int wb = collateWeight(static_cast<unsigned char>(b[i]));
    return wa < wb ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

}  // namespace qx::xbase
