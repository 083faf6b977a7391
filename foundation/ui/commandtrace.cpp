/*
 * Each dispatched command gets a trace frame "CLASS:COMMAND" that lives as long as the returned
 * shared pointer.
 */
#include "foundation/ui/commandtrace.h"

#include "foundation/trace.h"
#include "platform/gui/command.h"

namespace qx::ui {

void traceCommands() {
  gui::setCommandObserver([](const std::string& cls, const std::string& command) -> std::shared_ptr<void> {
    return std::shared_ptr<TraceScope>(TraceScope::command(gui::upperName(cls) + ":" + command));
  });
}

}  // namespace qx::ui
