// Drive letters from the test's own settings only: while it lives, the
// drive table reads an empty mount table, so network shares and media
// mounted on this machine get no letters.
#pragma once

#include <string>

#include "platform/win/drivetable.h"
#include "platform/win/drivetable_testing.h"

namespace qx::test {

class WithoutMachineMounts {
 public:
  WithoutMachineMounts() { win::setMountTableSource([] { return std::string(); }); }
  ~WithoutMachineMounts() { win::setMountTableSource({}); }
  WithoutMachineMounts(const WithoutMachineMounts&) = delete;
  WithoutMachineMounts& operator=(const WithoutMachineMounts&) = delete;
};

}  // namespace qx::test
