// Test knobs of platform/report/pdfahead.h.
#pragma once

namespace qx::report::ahead {

// How many PDFs take() has handed out since the process started.
int takenSoFar();
// Waits until every document held is drawn.
void waitUntilDrawn();

}  // namespace qx::report::ahead
