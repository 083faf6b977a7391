// A failure the system gave a reason for (a full disk, a write-protected
// folder, a failing device), in plain words for the boxes that tell it.
//
// A failure of another workstation (a sharing violation, a refused lock),
// a missing file, or one the system named no reason for has none here:
// the boxes keep their own words for those.
#pragma once

#include <string>

#include "platform/xbase/status.h"

namespace qx::data {

struct SystemCause {
  std::string cause;  // what the system said, one sentence
  std::string todo;   // what the user can do, one sentence
  explicit operator bool() const { return !cause.empty(); }
};

// By the system's error code as the engine carries it (OSCODE: 112 full, 5 refused, ...).
SystemCause systemCauseOfOsCode(unsigned osCode);
// Of a failed engine Status; none for the failures named above.
SystemCause systemCause(const xbase::Status& status);
// Of an errno value.
SystemCause systemCauseOfErrno(int err);

}  // namespace qx::data
