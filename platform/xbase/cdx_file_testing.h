// Test knobs of platform/xbase/cdx_file.h.
#pragma once

#include <functional>
#include <string>

namespace qx::xbase {

// Called on the waiting thread when a wait for an index lock begins (the
// lock was held elsewhere at the first try and the wait limit is not
// zero), with the index file's path. Returns the hook before.
using LockWaitHook = std::function<void(const std::string& path)>;
LockWaitHook setLockWaitHook(LockWaitHook hook);

}  // namespace qx::xbase
