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
  EXPECT_EQ(shell.pupils.seen[0], "ZUORDNEN (Zeile: 3)");  // the line after QX_LINE
  EXPECT_EQ(shell.pupils.seen[1], "PUPILS:PSHZUORDNEN (Zeile: 1)");
  EXPECT_EQ(shell.pupils.seen[2], "SHELL:SCHUELER (Zeile: 1)");
  // Afterwards nothing is left in the trace.
  EXPECT_TRUE(qx::callStackLines().empty());
  qx::gui::setCommandObserver(nullptr);
}

// A method that a command runs and that registers itself under the same
// method name is one frame, also when it belongs to a base class; a routine
// split into a window method and its worker is one frame with the worker's line.
class Window : public qx::gui::CommandTarget {
 public:
  Window() {
    addCommand("PSHZUORDNEN", [this] { PSHZUORDNEN(); });
    addCommand("PSHDRUCKEN", [this] { PSHDRUCKEN(); });
  }
  void PSHZUORDNEN() {
    QX_TRACE("WINDOW:PSHZUORDNEN");
    QX_LINE();
    worker();
  }
  void worker() {
    QX_TRACE("WINDOW:PSHZUORDNEN");
    QX_LINE();
    QX_LINE();
    seen = qx::callStackLines();
  }
  void PSHDRUCKEN() {
    QX_TRACE("DTWSTANDARD:PSHDRUCKEN");
    QX_LINE();
    seen = qx::callStackLines();
    QX_LINE();
    print();
  }
  void print() {
    QX_TRACE("RPTCLASS:INIT");
    inner = qx::callStackLines();
  }
  std::vector<std::string> seen, inner;
};

TEST(CommandTrace, ARoutineIsListedOnce) {
  qx::ui::traceCommands();
  Window w;
  qx::gui::routeCommand(w, "PshZuordnen");
  EXPECT_EQ(w.seen, (std::vector<std::string>{"WINDOW:PSHZUORDNEN (Zeile: 4)"}));
  qx::gui::routeCommand(w, "PSHDRUCKEN");
  EXPECT_EQ(w.seen, (std::vector<std::string>{"DTWSTANDARD:PSHDRUCKEN (Zeile: 3)"}));
  EXPECT_EQ(w.inner, (std::vector<std::string>{"RPTCLASS:INIT (Zeile: 1)", "DTWSTANDARD:PSHDRUCKEN (Zeile: 5)"}));
  EXPECT_EQ(qx::innermostRoutine(), "");
  qx::gui::setCommandObserver(nullptr);
}

}  // namespace
