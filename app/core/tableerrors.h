// The table engine's errors go to the program's error handler.
#pragma once

namespace qx::app {

// Installs the handler of the table engine that raises every table error
// through the program's error handler (a retry asked there is passed back).
void installTableErrorHandler();

}  // namespace qx::app
