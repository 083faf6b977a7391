// Commands register in the routine trace, so the error log's call stack
// shows the path from the window's command inward.
#include <gtest/gtest.h>

#include "foundation/trace.h"
#include "foundation/ui/commandtrace.h"
#include "platform/gui/command.h"

namespace {

class Pupils : public qx::gui::CommandTarget {
 public:
  Pupils() {
    addCommand("PshZuordnen", [this] {
      QX_TRACE("ZUORDNEN");
      QX_LINE();
      seen = qx::callStackLines();
    });
  }
  std::vector<std::string> seen;
};

class Shell : public qx::gui::CommandTarget {
 public:
  Shell() {
    addCommand("SCHUELER", [this] { qx::gui::routeCommand(pupils, "PSHZUORDNEN"); });
  }
  Pupils pupils;
};

TEST(CommandTrace, TheCallStackShowsTheCommandsOnTheWay) {
  qx::ui::traceCommands();
  Shell shell;
  qx::gui::routeCommand(shell, "schueler");
  ASSERT_EQ(shell.pupils.seen.size(), 3u);
  EXPECT_EQ(shell.pupils.seen[0], "ZUORDNEN (Zeile: 2)");
  EXPECT_EQ(shell.pupils.seen[1], "PUPILS:PSHZUORDNEN (Zeile: 1)");
  EXPECT_EQ(shell.pupils.seen[2], "SHELL:SCHUELER (Zeile: 1)");
  // Afterwards nothing is left in the trace.
  EXPECT_TRUE(qx::callStackLines().empty());
  qx::gui::setCommandObserver(nullptr);
}

}  // namespace
