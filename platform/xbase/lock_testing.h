// Test knobs of platform/xbase/lock.h.
#pragma once

namespace qx::xbase::lockbytes {

// Bound for lockWithRetry, milliseconds (default 2000). Returns the old value.
int setLockTimeout(int ms);

}  // namespace qx::xbase::lockbytes
