// Run-time errors: the error record, the process-wide handler MYDEFERROR,
// the handler stack, recover points, the network-error flag, the error
// log "VOERROR.LOG" and the orderly end.
//
// How a layer raises an error:
//
//   auto e = std::make_shared<qx::ERROR>();
//   e->GENCODE = qx::gencode::OPEN; e->OSCODE = 32; e->CANDEFAULT = true; ...
//   for (;;) {
//     qx::ErrorOutcome r = qx::raiseError(e);
//     if (r.action == qx::ErrorAction::Retry) { ...try again...; continue; }
//     if (r.action == qx::ErrorAction::Substitute) { ...use r.value...; }
//     break;  // Default: give up with the operation's default outcome
//   }
//
// When the user aborts, raiseError does not return: it throws BreakToRecover
// to the innermost recover point, or ends the process with a non-zero code.
//
// A sharing conflict (GENCODE 21 with OSCODE 32, or GENCODE 40, while
// CANDEFAULT) only sets the network-error flag and gives up quietly.
// Layers that open or append shared files reset the flag at the start of
// each such operation (resetNetworkError()).
//
// Only the GUI thread raises errors.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/value.h"

namespace qx {

// General error codes of the run time's catalogue.
namespace gencode {
constexpr unsigned ARG = 1, BOUND = 2, STROVERFLOW = 3, NUMOVERFLOW = 4, ZERODIV = 5,
                   NUMERR = 6, MEM = 11, NOFUNC = 12, NOMETHOD = 13, NOVAR = 14, NOALIAS = 15,
                   CREATE = 20, OPEN = 21, CLOSE = 22, READ = 23, WRITE = 24, PRINT = 25,
                   WRONGCLASS = 28, UNSUPPORTED = 30, LIMIT = 31, CORRUPTION = 32, DATATYPE = 33,
                   DATAWIDTH = 34, NOTABLE = 35, NOORDER = 36, SHARED = 37, UNLOCKED = 38,
                   READONLY = 39, APPENDLOCK = 40, LOCK = 41;
}
// Windows error code of a sharing violation.
constexpr unsigned OS_SHARING_VIOLATION = 32;

// The catalogue text of a general code ("" for 0; a generic text for
// codes not in the catalogue).
std::string genCodeText(unsigned gencode);

// The error record.
class ERROR : public Object {
 public:
  unsigned GENCODE = 0;
  unsigned OSCODE = 0;
  std::string SUBSYSTEM;
  unsigned SUBCODE = 0;
  std::string SUBCODETEXT;
  unsigned SEVERITY = 2;  // 1 warning, 2 error, 3 catastrophic
  bool CANDEFAULT = false;
  bool CANRETRY = false;
  bool CANSUBSTITUTE = false;
  unsigned SUBSTITUTETYPE = 0;
  std::string OPERATION;
  std::string DESCRIPTION;
  std::string FILENAME;
  std::string FUNCSYM;  // routine in which the error was raised; "" = none
  std::string ARG;
  unsigned ARGTYPE = 0;
  unsigned ARGNUM = 0;
  unsigned ARGTYPEREQ = 0;
  // Further fields, written by the dump of LOGFILE only.
  unsigned TRIES = 0;
  std::intptr_t FILEHANDLE = 0;
  std::string STACK;  // lines separated by CR LF
  unsigned MAXSIZE = 0;
  std::uintptr_t FUNCPTR = 0;
  std::string CALLFUNCSYM;
  // A sentence for the user (what happened, what was not changed, what to
  // do); when set, the dialog shows it and the technical lines go to the log.
  std::string USERTEXT;

  std::string className() const override { return "ERROR"; }
  std::string asText() const override;
};
using ErrorRef = std::shared_ptr<ERROR>;

namespace severity {
constexpr unsigned WARNING = 1, ERROR = 2, CATASTROPHIC = 3;
}

// --- handler -------------------------------------------------------------

// The current error handler: called with the error record (or any other
// value) for every raised error. Its result goes back to the failing
// operation: true = retry, false = give up, another value = substitute.
using ErrorHandler = std::function<Value(const Value&)>;

// Makes MYDEFERROR the current handler. It is also the handler in force
// before this is called.
void INSTALLERRORHANDLER();
ErrorHandler currentErrorHandler();
// Puts a handler in place and returns the one it replaces.
ErrorHandler setErrorHandler(ErrorHandler h);

// Puts a handler in place for the life of the guard, then restores the
// previous one (also when an exception leaves the scope).
class ErrorHandlerGuard {
 public:
  explicit ErrorHandlerGuard(ErrorHandler h);
  ~ErrorHandlerGuard();
  ErrorHandlerGuard(const ErrorHandlerGuard&) = delete;
  ErrorHandlerGuard& operator=(const ErrorHandlerGuard&) = delete;

 private:
  ErrorHandler previous_;
};

// The program's handler: network conflicts quietly, everything else into
// the log and the error dialog. A value that is not an ERROR is reported
// as GENCODE 28 with FUNCSYM "DEFERROR". The record is written back
// (SEVERITY, CANRETRY) when one is given.
Value MYDEFERROR(const Value& errorOrObject);

// The multi-line description of an error record; every line ends with CR LF.
std::string ERRORMESSAGE(const ERROR& e);

enum class ErrorAction { Default, Retry, Substitute };
struct ErrorOutcome {
  ErrorAction action = ErrorAction::Default;
  Value value;  // the substitute value
};

// Counts the error and hands it to the current handler. An empty FUNCSYM
// becomes the innermost registered routine (see trace.h).
ErrorOutcome raiseError(const ErrorRef& e);

// Number of errors raised so far in the process.
unsigned errorCount();

// --- network-error flag --------------------------------------------------

bool networkError();
// Called by every layer at the start of each shared open or append.
void resetNetworkError();

// --- recover points ------------------------------------------------------

// What an abort throws to the innermost recover point.
class BreakToRecover : public std::exception {
 public:
  explicit BreakToRecover(ErrorRef e) : error_(std::move(e)) {}
  const ErrorRef& error() const { return error_; }
  const char* what() const noexcept override { return "break to recover point"; }

 private:
  ErrorRef error_;
};

// Marks a recover point as open for its lifetime. The code that creates
// it must catch BreakToRecover around the guarded steps (or use
// withRecoverPoint below). Never let the break cross an event dispatch.
class RecoverScope {
 public:
  RecoverScope();
  ~RecoverScope();
  RecoverScope(const RecoverScope&) = delete;
  RecoverScope& operator=(const RecoverScope&) = delete;
};
bool recoverPointActive();

// Runs body inside a recover point; an abort in it runs recovery with the
// error record. Returns false when recovery ran.
bool withRecoverPoint(const std::function<void()>& body,
                      const std::function<void(const ErrorRef&)>& recovery);

// --- dialog --------------------------------------------------------------

// What the error dialog shows. The GUI plugs in the real dialog; without
// one the handler logs, writes a line to stderr and answers Abbruch.
struct ErrorDialogRequest {
  std::string message;             // ERRORMESSAGE, CR LF line ends; or the user's sentence
  std::string detail;              // ERRORMESSAGE when message is the user's sentence
  std::vector<std::string> stack;  // "NAME (Zeile: n)", innermost first
  std::string caption;             // "Fehler" or "Warnung"
  bool ignore = false;             // Ignorieren offered
  bool retry = false;              // Wiederholen offered
  bool abort = true;               // Abbruch, always offered
  bool recoverActive = false;      // a recover point is open
};
// Choices of the dialog (CHOICE); 0 = closed without a button (= Abbruch).
namespace choice {
constexpr unsigned CLOSED = 0, IGNORE = 1, RETRY = 2, ABORT = 3;
}
using ErrorDialog = std::function<unsigned(const ErrorDialogRequest&)>;
// Returns the previous dialog; an empty function restores the headless default.
ErrorDialog setErrorDialog(ErrorDialog d);
// The warning sound; the GUI plugs in its beep. Default: none.
void setErrorBeep(std::function<void()> beep);
// True while MYDEFERROR is showing or handling an error.
bool errorHandlerActive();

// --- error log -----------------------------------------------------------

// The folder of the log: the default folder for bare names (the start
// makes it the data folder), else the data folder CDATPFAD; when neither
// exists, the settings folder CINIPFAD, else the user's state folder
// (xdgFolder("XDG_STATE_HOME", ".local/state") + "qxprojekt/"), else
// empty. Ends with "/".
std::string errorLogFolder();
// Opens (creates, mode 0660) the log for appending; -1 when impossible.
int OPENERRORLOG();
// Writes the text as Windows-1252 in one write; false on failure.
[[nodiscard]] bool WRITEERRORLOG(int fd, std::string_view utf8);
// A failure nobody can do anything about at the place it happened: a report
// with `message` and the call stack goes into the log (while the log is
// switched on), to stderr when the log cannot be written.
void logFailure(std::string_view message);

// Facts that a report carries besides the message.
struct ErrorReportFacts {
  unsigned count = 0;
  Date date;
  std::string time;  // "HH:MM:SS"
  std::string programName, version, buildDate, exeName, programFolder, dataFolder;
  std::string osText;
  unsigned processorType = 0;
  unsigned long long memoryA = 0, memoryB = 0;  // bytes
};
// Fills the facts from the named values, the clock and the system.
ErrorReportFacts currentReportFacts();
// The whole report as appended to the log (UTF-8, CR LF line ends).
std::string composeErrorReport(const ErrorReportFacts& f, std::string_view message,
                               const std::vector<std::string>& stack);

// --- orderly end ---------------------------------------------------------

// Registers a step of the orderly end (close tables, flush files); steps
// run last-registered first. Returns an id for removeEndStep.
int addEndStep(std::function<void()> step);
void removeEndStep(int id);
// Exit code after an abort: GENCODE when 1..254, else 255 (never 0).
int abortExitCode(unsigned gencode);
// Runs the end steps and ends the process with the code.
[[noreturn]] void orderlyEnd(int exitCode);

}  // namespace qx
