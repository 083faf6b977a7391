// The table engine's errors go to the program's error handler.
#pragma once

#include <string>

#include "platform/xbase/status.h"

namespace qx::app {

// Installs the handler of the table engine that raises every table error
// through the program's error handler (a retry asked there is passed back).
// A full disk, a write-protected folder, a file that is no table, a damaged
// table or a failing disk is said in plain words; the engine's own account
// goes to the error log and the printed protocol.
void installTableErrorHandler();

// Those plain words for an error record; empty when there are none.
std::string plainTableErrorText(const xbase::ErrorRecord& record);

}  // namespace qx::app
