// Test knobs of foundation/error.h.
#pragma once

namespace qx {

void setNetworkError(bool on);
// Bell switch (on at start) and error-log switch (on at start).
void setErrorBell(bool on);
void setErrorLog(bool on);

}  // namespace qx
