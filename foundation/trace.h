// Active-routine trace: every running routine registers its name in
// capitals ("CLASS:METHOD", "CLASS:PROPERTY:ACCESS", "FUNCTION") and keeps
// its current line number (1 = its first line). The error handler lists
// the trace as the call stack, innermost first, and names the innermost
// routine as the one in which an error arose (FUNCSYM).
//
//   void DBSCHUELER::OPEN() {
//     QX_TRACE("DBSCHUELER:OPEN");   // line 1
//     ...
//     QX_LINE();                     // the trace now shows the next line,
//     server.APPEND();               // a call that can raise an error
//   }
//
// Two neighbouring frames of one name are one routine whose body is split
// (a window method and the worker it hands the work to): the call stack
// shows it once, with the inner line. A command frame (the command layer's
// "CLASS:COMMAND") is left out when the method it runs registered itself
// under the same method name, whatever class that method belongs to.
//
// Every thread keeps its own trace; errors are reported from the GUI
// thread, whose trace the handler lists.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qx {

class TraceScope {
 public:
  // `name` must outlive the scope (a literal); `baseLine` is the source
  // line of the registration, which counts as line 1.
  explicit TraceScope(const char* name, int baseLine = 0);
  // A name made at run time (a method shared by several classes).
  TraceScope(std::string name, int baseLine);
  ~TraceScope();
  TraceScope(const TraceScope&) = delete;
  TraceScope& operator=(const TraceScope&) = delete;

  // A frame for a dispatched command rather than for a routine.
  static TraceScope* command(std::string name);

  // Sets the line from a source line (relative to the registration).
  void atSourceLine(int sourceLine);
  // Sets the line number within the routine directly.
  void setLine(int line) { line_ = line; }
  int line() const { return line_; }
  std::string_view name() const { return name_; }
  bool isCommand() const { return command_; }

 private:
  std::string owned_;  // a name made at run time
  std::string_view name_;
  int base_ = 0;
  int line_ = 1;
  bool command_ = false;
  bool listed_ = false;
};

struct TraceFrame {
  std::string name;
  int line = 0;
};
// The active routines, innermost first (merged as described above).
std::vector<TraceFrame> activeRoutines();
// The name of the innermost active routine; "" when none runs.
std::string innermostRoutine();
// The call stack as the error handler lists it: "NAME (Zeile: n)" per
// routine from level `firstLevel` (0 = innermost) outward, up to the first
// without a line.
std::vector<std::string> callStackLines(std::size_t firstLevel = 0);

}  // namespace qx

#define QX_TRACE(name) ::qx::TraceScope qxTraceScope_((name), __LINE__)
// Marks the statement on the next line as the routine's current line.
#define QX_LINE() qxTraceScope_.atSourceLine(__LINE__ + 1)
