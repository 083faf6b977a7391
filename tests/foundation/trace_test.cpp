/*
 * Checks the per-thread routine trace. QX_TRACE and TraceScope push a named frame for the
 * enclosing scope, QX_LINE and setLine record the current line, and callStackLines and
 * activeRoutines read the frames innermost first. The tests show that frames leave with their
 * scope, also on an exception or when scopes end out of order, and that each thread keeps its own
 * trace.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "foundation/trace.h"

namespace {

void inner(std::vector<std::string>& seen) {
  QX_TRACE("DBSCHUELER:INIT");
  QX_LINE();
  seen = qx::callStackLines();
}

TEST(Trace, NestedRoutinesListInnermostFirstWithTheirLines) {
  std::vector<std::string> seen;
  {
    QX_TRACE("WINSHELL:SCHUELER");
    // QX_TRACE declares a scope object named qxTraceScope_, so its line can be set directly to 7.
    qxTraceScope_.setLine(7);
    inner(seen);
  }
  ASSERT_EQ(seen.size(), 2u);
  // QX_LINE() marks the statement below it: the registration is line 1,
  // the call of callStackLines line 3.
  EXPECT_EQ(seen[0], "DBSCHUELER:INIT (Zeile: 3)");
  EXPECT_EQ(seen[1], "WINSHELL:SCHUELER (Zeile: 7)");
  // Both scopes have ended, so the trace is empty again.
  EXPECT_TRUE(qx::callStackLines().empty());
}

TEST(Trace, ARegisteredRoutineStartsOnLineOne) {
  QX_TRACE("START");
  auto frames = qx::activeRoutines();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].name, "START");
  EXPECT_EQ(frames[0].line, 1);
}

TEST(Trace, TheListStopsAtTheFirstRoutineWithoutALine) {
  qx::TraceScope outer("AUSSEN");
  qx::TraceScope middle("MITTE");
  qx::TraceScope innermost("INNEN");
  outer.setLine(4);
  // A line of 0 cuts callStackLines off after the innermost frame, yet activeRoutines still
  // reports all three frames.
  middle.setLine(0);
  innermost.setLine(9);
  EXPECT_EQ(qx::callStackLines(), std::vector<std::string>{"INNEN (Zeile: 9)"});
  EXPECT_EQ(qx::activeRoutines().size(), 3u);
}

TEST(Trace, AnExceptionUnwindsTheTrace) {
  try {
    QX_TRACE("A");
    {
      QX_TRACE("B");
      throw std::runtime_error("weg");
    }
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(qx::activeRoutines().empty());
}

// A helper thread's routines stay out of the GUI thread's call stack.
TEST(Trace, AnotherThreadKeepsItsOwnTrace) {
  QX_TRACE("WINSHELL:SCHUELER");
  std::vector<qx::TraceFrame> seen;
  std::thread worker([&seen] {
    QX_TRACE("WRITEENTRY");
    seen = qx::activeRoutines();
  });
  worker.join();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].name, "WRITEENTRY");
  ASSERT_EQ(qx::activeRoutines().size(), 1u);
  EXPECT_EQ(qx::innermostRoutine(), "WINSHELL:SCHUELER");
}

TEST(Trace, AScopeEndingOutOfOrderLeavesNoStaleFrame) {
  auto first = std::make_unique<qx::TraceScope>("ERSTE");
  auto second = std::make_unique<qx::TraceScope>("ZWEITE");
  // Ending the outer scope first removes its own frame rather than the top one, so only ZWEITE
  // remains.
  first.reset();
  auto frames = qx::activeRoutines();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].name, "ZWEITE");
  second.reset();
  EXPECT_TRUE(qx::activeRoutines().empty());
}

}  // namespace
