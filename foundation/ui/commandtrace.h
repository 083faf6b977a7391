// Every command a window runs registers itself in the routine trace as
// "CLASS:COMMAND", so the error log's call stack shows the real call path.
#pragma once

namespace qx::ui {

// Installs the observer of the command layer; the program calls it once.
void traceCommands();

}  // namespace qx::ui
