// Test knobs of platform/report/pdfahead.h.
#pragma once

namespace qx::report::ahead {

// Waits until nothing is queued and no worker draws.
void waitUntilIdle();
// How many PDFs the workers draw at once.
int drawingSideBySide();

}  // namespace qx::report::ahead
