// Test knobs of data/worklock.h.
#pragma once

#include "data/worklock.h"

namespace qx::data {

// How long a work lock of the kind is waited for, in milliseconds; returns
// the old value.
int setWorkLockWait(LockKind kind, int ms);

}  // namespace qx::data
