// Test knobs of app/core/schooldata.h.
#pragma once

namespace qx::app {

// The iteration count of new password records (lower than the program's).
void setPasswordIterations(int iterations);

}  // namespace qx::app
