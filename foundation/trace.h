// Active-routine trace: every running routine registers its name in
// capitals ("CLASS:METHOD", "CLASS:PROPERTY:ACCESS", "FUNCTION") and keeps
// its current line number (1 = its first line). The error handler lists
// the trace as the call stack, innermost first.
//
//   void DBSCHUELER::OPEN() {
//     QX_TRACE("DBSCHUELER:OPEN");
//     ...
//     QX_LINE();   // the trace now shows this line
//   }
//
// Only the GUI thread keeps the trace.
#pragma once

#include <string>
#include <vector>

namespace qx {

class TraceScope {
 public:
  // `baseLine` is the source line of the registration; it counts as line 1.
  explicit TraceScope(std::string name, int baseLine = 0);
  ~TraceScope();
  TraceScope(const TraceScope&) = delete;
  TraceScope& operator=(const TraceScope&) = delete;

  // Sets the line from a source line (relative to the registration).
  void atSourceLine(int sourceLine);
  // Sets the line number within the routine directly.
  void setLine(int line) { line_ = line; }
  int line() const { return line_; }
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  int base_;
  int line_ = 1;
};

struct TraceFrame {
  std::string name;
  int line = 0;
};
// The active routines, innermost first.
std::vector<TraceFrame> activeRoutines();
// The call stack as the error handler lists it: "NAME (Zeile: n)" per
// routine from the innermost outward, up to the first without a line.
std::vector<std::string> callStackLines();

}  // namespace qx

#define QX_TRACE(name) ::qx::TraceScope qxTraceScope_((name), __LINE__)
#define QX_LINE() qxTraceScope_.atSourceLine(__LINE__)
