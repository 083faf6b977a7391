// Test knobs of app/splashscreen.h.
#pragma once

namespace qx::app {

// The splash screen's pause after painting, 2000 ms.
void setSplashPause(int milliseconds);
// Its timer, SPLASHSCREEN::kTimerMilliseconds.
void setSplashTimer(int milliseconds);

}  // namespace qx::app
