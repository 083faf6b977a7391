// Test knobs of data/worklock.h.
#pragma once

#include "data/worklock.h"

namespace qx::data {

// How long a work lock of the kind is waited for, in milliseconds; returns
// the old value.
int setWorkLockWait(LockKind kind, int ms);

// A field of the current pupil written as the grid writes it.
enum class EditResult { Written, Busy, Refused };
EditResult writePupilField(xbase::DBSERVER& pupils, const std::string& dataFolder, int pos,
                           const xbase::Value& value);

}  // namespace qx::data
