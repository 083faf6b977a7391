/*
 * Keeps one process-wide State, reached through st(), holding the handler, error count, network
 * flag, log and bell switches, dialog, beep, recover depth and end steps. raiseError counts an
 * error, fills FUNCSYM and passes it to the current handler, which is MYDEFERROR unless replaced,
 * then maps the returned Value to an ErrorOutcome. MYDEFERROR builds the text with ERRORMESSAGE,
 * appends a report to VOERROR.LOG and asks the dialog or headlessDialog. It then returns a value,
 * throws BreakToRecover to an open recover point, or calls orderlyEnd. orderlyEnd runs the
 * registered steps last-first and exits.
 */
#include "foundation/error.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cfenv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>

#include "foundation/error_testing.h"
#include "foundation/globals.h"
#include "foundation/strings.h"
#include "foundation/sysinfo.h"
#include "foundation/trace.h"
#include "platform/win/cp1252.h"
#include "platform/win/files.h"

namespace qx {

namespace fs = std::filesystem;

// --- catalogue -----------------------------------------------------------

std::string genCodeText(unsigned code) {
  // Codes outside the catalogue get a generic text; for example 7 gives "Fehler 7".
  switch (code) {
    case 0: return {};
    case gencode::ARG: return "Argumentfehler";
    case gencode::BOUND: return "Bereichsüberschreitung";
    case gencode::STROVERFLOW: return "Zeichenkette zu lang";
    case gencode::NUMOVERFLOW: return "Numerischer Überlauf";
    case gencode::ZERODIV: return "Division durch Null";
    case gencode::NUMERR: return "Numerischer Fehler";
    case gencode::MEM: return "Nicht genügend Speicher";
    case gencode::NOFUNC: return "Funktion nicht vorhanden";
    case gencode::NOMETHOD: return "Methode nicht vorhanden";
    case gencode::NOVAR: return "Variable nicht vorhanden";
    case gencode::NOALIAS: return "Alias nicht vorhanden";
    case gencode::CREATE: return "Fehler beim Anlegen";
    case gencode::OPEN: return "Fehler beim Öffnen";
    case gencode::CLOSE: return "Fehler beim Schließen";
    case gencode::READ: return "Lesefehler";
    case gencode::WRITE: return "Schreibfehler";
    case gencode::PRINT: return "Druckfehler";
    case gencode::WRONGCLASS: return "Falsche Klasse";
    case gencode::UNSUPPORTED: return "Nicht unterstützte Operation";
    case gencode::LIMIT: return "Grenze überschritten";
    case gencode::CORRUPTION: return "Datei beschädigt";
    case gencode::DATATYPE: return "Falscher Datentyp";
    case gencode::DATAWIDTH: return "Falsche Feldbreite";
    case gencode::NOTABLE: return "Keine Tabelle geöffnet";
    case gencode::NOORDER: return "Keine Sortierfolge";
    case gencode::SHARED: return "Gemeinsamer Zugriff verweigert";
    case gencode::UNLOCKED: return "Satz nicht gesperrt";
    case gencode::READONLY: return "Nur Lesezugriff";
    case gencode::APPENDLOCK: return "Anhängesperre verweigert";
    case gencode::LOCK: return "Sperre verweigert";
    default: return "Fehler " + std::to_string(code);
  }
}

std::string ERROR::asText() const {
  // Only the code is shown; GENCODE 21 gives "{ERROR 21}".
  return "{ERROR " + std::to_string(GENCODE) + "}";
}

// --- state ---------------------------------------------------------------

namespace {

// recoverDepth counts live RecoverScopes; active guards MYDEFERROR against re-entry; nextEndId
// starts at 1, so end-step ids are positive.
struct State {
  ErrorHandler handler;
  bool netErr = false;
  unsigned count = 0;
  bool logOn = true;
  bool bellOn = true;
  ErrorDialog dialog;
  std::function<void()> beep;
  int recoverDepth = 0;
  bool active = false;
  int nextEndId = 1;
  std::vector<std::pair<int, std::function<void()>>> endSteps;
};

State& st() {
  static State s;
  return s;
}

// Wraps MYDEFERROR as a plain function so it converts to ErrorHandler.
Value callMyDefError(const Value& v) { return MYDEFERROR(v); }

// Clears the flag in its destructor, so the flag also drops when MYDEFERROR leaves by throwing
// BreakToRecover.
struct ActiveFlag {
  ActiveFlag() { st().active = true; }
  ~ActiveFlag() { st().active = false; }
};

std::string globalAsText(std::string_view name) {
  Value v = GETGLOBAL(name);
  // A nil global gives "" rather than the text of nil.
  return v.isNil() ? std::string() : v.asText();
}

// Every line break of a field becomes CR LF.
std::string crlfLines(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '\r') {
      // A CR LF pair is taken as one break, so "a\rb\n" becomes "a\r\nb\r\n" and "a\r\nb" stays
      // unchanged.
      if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
      out += "\r\n";
    } else if (c == '\n') {
      out += "\r\n";
    } else {
      out += c;
    }
  }
  return out;
}

std::string stateFolder() {
  const std::string base = win::xdgFolder("XDG_STATE_HOME", ".local/state");
  if (base.empty()) return {};
  std::string folder = win::withSlash(base) + "qxprojekt/";
  std::error_code ec;
  // Failure is ignored here; the isFolder check below decides whether the folder can be used.
  fs::create_directories(folder, ec);
  return win::isFolder(folder) ? folder : std::string();
}

// An existing file of that name in any case, else the canonical name.
std::string logPathIn(const std::string& folder) { return win::resolveIn(folder, "VOERROR.LOG"); }

}  // namespace

// --- handler stack -------------------------------------------------------

void INSTALLERRORHANDLER() { QX_TRACE("INSTALLERRORHANDLER"); st().handler = callMyDefError; }

// An empty handler falls back to MYDEFERROR, which is why MYDEFERROR is in force before
// INSTALLERRORHANDLER is called.
ErrorHandler currentErrorHandler() { return st().handler ? st().handler : callMyDefError; }

ErrorHandler setErrorHandler(ErrorHandler h) {
  // prev is the effective handler and is never empty, so restoring it later does not leave an
  // empty handler in place.
  ErrorHandler prev = currentErrorHandler();
  st().handler = std::move(h);
  return prev;
}

ErrorHandlerGuard::ErrorHandlerGuard(ErrorHandler h) : previous_(setErrorHandler(std::move(h))) {}
// Runs during unwinding as well, so a BreakToRecover leaving the scope still restores the previous
// handler.
ErrorHandlerGuard::~ErrorHandlerGuard() { st().handler = std::move(previous_); }

unsigned errorCount() { return st().count; }

bool networkError() { return st().netErr; }
void setNetworkError(bool on) { st().netErr = on; }
void resetNetworkError() { st().netErr = false; }

// --- recover points ------------------------------------------------------

RecoverScope::RecoverScope() { ++st().recoverDepth; }
// Scopes may nest; recoverPointActive is true while at least one is open.
RecoverScope::~RecoverScope() { --st().recoverDepth; }
bool recoverPointActive() { return st().recoverDepth > 0; }

bool withRecoverPoint(const std::function<void()>& body,
                      const std::function<void(const ErrorRef&)>& recovery) {
  ErrorRef caught;
  try {
    // The scope lives inside the try, so its depth is already dropped when recovery runs, and an
    // abort inside recovery goes to an outer point.
    RecoverScope scope;
    body();
    return true;
  } catch (const BreakToRecover& b) {
    caught = b.error();
  }
  // recovery may be empty; false is returned either way.
  if (recovery) recovery(caught);
  return false;
}

// --- dialog --------------------------------------------------------------

ErrorDialog setErrorDialog(ErrorDialog d) {
  // An empty d makes MYDEFERROR use headlessDialog.
  ErrorDialog prev = std::move(st().dialog);
  st().dialog = std::move(d);
  return prev;
}
void setErrorBeep(std::function<void()> beep) { st().beep = std::move(beep); }
void setErrorBell(bool on) { st().bellOn = on; }
void setErrorLog(bool on) { st().logOn = on; }
bool errorHandlerActive() { return st().active; }

namespace {

unsigned headlessDialog(const ErrorDialogRequest& r) {
  // Only the first line is printed: the text up to the first CR, or the whole message when there
  // is none.
  std::string first = r.message.substr(0, r.message.find('\r'));
  std::fprintf(stderr, "%s: %s (Abbruch)\n", r.caption.c_str(), first.c_str());
  return choice::ABORT;
}

}  // namespace

// --- message -------------------------------------------------------------

std::string ERRORMESSAGE(const ERROR& e) {
  QX_TRACE("ERRORMESSAGE");
  const std::string nl = "\r\n";
  std::string m = e.SEVERITY == severity::WARNING ? "Warnung : " : "Fehlermeldung:";
  m += ' ';
  // With GENCODE 0 the description is the headline; otherwise the catalogue text in upper case
  // comes first and the description follows on its own line.
  if (e.GENCODE == 0) {
    m += crlfLines(e.DESCRIPTION);
  } else {
    m += cp1252::upperUtf8(genCodeText(e.GENCODE));
    if (!e.DESCRIPTION.empty()) m += nl + crlfLines(e.DESCRIPTION);
  }
  m += nl;
  if (!e.SUBSYSTEM.empty()) m += "Subsystem: " + crlfLines(e.SUBSYSTEM) + nl;
  if (e.SUBCODE != 0) {
    m += "Error Subcode: " + std::to_string(e.SUBCODE);
    if (!e.SUBCODETEXT.empty()) m += " (" + crlfLines(e.SUBCODETEXT) + ")";
    m += nl;
  }
  if (!e.OPERATION.empty()) m += "Operation: " + crlfLines(e.OPERATION) + nl;
  if (!e.FUNCSYM.empty()) m += "Funktion: " + e.FUNCSYM + nl;
  if (!e.FILENAME.empty()) {
    // Splits at the last backslash, slash or colon: " C:\Daten\A.DBF " gives name "A.DBF" and path
    // "C:\Daten\"; with no separator the path line is empty.
    std::string f = ALLTRIM(e.FILENAME);
    size_t cut = f.find_last_of("\\/:");
    std::string folder = cut == std::string::npos ? std::string() : f.substr(0, cut + 1);
    std::string name = cut == std::string::npos ? f : f.substr(cut + 1);
    m += "Datei: " + crlfLines(name) + nl;
    m += "Pfad: " + crlfLines(folder) + nl;
  }
  if (!e.ARG.empty()) {
    m += "Argument: " + crlfLines(e.ARG) + nl;
    if (e.ARGTYPE != 0) m += "Typ: " + typeName(e.ARGTYPE) + nl;
  }
  if (e.ARGNUM != 0) m += std::to_string(e.ARGNUM) + ". Argument " + nl;
  // The expected type is listed only when it differs from the actual type.
  if (e.ARGTYPEREQ != 0 && e.ARGTYPEREQ != e.ARGTYPE)
    m += "Erwarteter Typ: " + typeName(e.ARGTYPEREQ) + nl;
  if (!e.DESCRIPTION.empty()) m += "Erläuterung: " + crlfLines(e.DESCRIPTION) + nl;
  return m;
}

// --- log -----------------------------------------------------------------

std::string errorLogFolder() {
  // The default folder for bare names, which the start makes the data folder.
  if (std::string folder = win::defaultFolder(); win::isFolder(folder)) return folder;
  // Fallback order: the data folder CDATPFAD, then the settings folder CINIPFAD, then the state
  // folder; each is used only if it exists.
  std::string data = globalAsText("CDATPFAD");
  if (win::isFolder(data)) return win::withSlash(data);
  std::string ini = globalAsText("CINIPFAD");
  if (win::isFolder(ini)) return win::withSlash(ini);
  return stateFolder();
}

int OPENERRORLOG() {
  QX_TRACE("OPENERRORLOG");
  std::string folder = errorLogFolder();
  if (folder.empty()) return -1;
  std::string path = logPathIn(folder);
  // O_APPEND places every write at the end of the file; 0660 is the mode used if the file is
  // created.
  return win::openShared(path, O_WRONLY | O_APPEND | O_CLOEXEC, 0660);
}

bool WRITEERRORLOG(int fd, std::string_view utf8) {
  QX_TRACE("WRITEERRORLOG");
  if (fd < 0) return false;
  // The text is converted to Windows-1252 before it is written.
  std::string bytes = cp1252::fromUtf8(utf8);
  return win::writeAll(fd, bytes);
}

ErrorReportFacts currentReportFacts() {
  ErrorReportFacts f;
  f.count = errorCount();
  f.date = Date::today();
  f.time = timeText();
  f.programName = globalAsText("QXPRGNAME");
  f.version = globalAsText("QXVERSION");
  f.buildDate = globalAsText("ERSTELLUNGSDATUM");
  f.exeName = globalAsText("QXEXE");
  f.programFolder = globalAsText("CPRGPFAD");
  f.dataFolder = globalAsText("CDATPFAD");
  f.osText = osText();
  f.processorType = processorType();
  f.memoryA = totalMemory();
  f.memoryB = availableMemory();
  return f;
}

std::string composeErrorReport(const ErrorReportFacts& f, std::string_view message,
                               const std::vector<std::string>& stack) {
  const std::string nl = "\r\n";
  // The data folder, blank-filled to 160 characters of the code page,
  // in two halves of 80.
  std::string folder = cp1252::fromUtf8(f.dataFolder);
  // Pads with blanks or cuts to exactly 160 bytes; a 30-byte folder gives a first half of 30 bytes
  // plus 50 blanks and a second half that is all blanks.
  folder.resize(160, ' ');
  std::string part1 = cp1252::toUtf8(std::string_view(folder).substr(0, 80));
  std::string part2 = cp1252::toUtf8(std::string_view(folder).substr(80, 80));
  // Whole MiB plus one: 3,000,000 bytes gives 2 + 1 = "3", and 0 bytes gives "1".
  auto mb = [](unsigned long long bytes) { return std::to_string(bytes / 1048576ULL + 1); };

  std::string r;
  r += std::string(60, '*') + "Fehler :" + std::to_string(f.count) + nl;
  r += "Datum: " + f.date.toText() + "  Uhrzeit: " + f.time + nl;
  r += nl;
  r += "Programmname: " + f.programName + " " + f.version + nl;
  r += "Erstellungsdatum: " + f.buildDate + nl;
  r += "Programmdatei: " + f.exeName + nl;
  r += "Programmpfad: " + f.programFolder + nl;
  r += "Datenpfad: " + part1 + nl;
  // 11 blanks line the second half up under the first, after "Datenpfad: ".
  r += std::string(11, ' ') + part2 + nl;
  r += "Betriebssystem: " + f.osText + nl;
  r += "Prozessortyp: " + std::to_string(f.processorType) + nl;
  r += "Arbeitsspeicher: " + mb(f.memoryA) + " MB / " + mb(f.memoryB) + " MB" + nl;
  r += nl;
  std::string msg = crlfLines(message);
  r += msg;
  if (!msg.empty() && msg.compare(msg.size() - 2, 2, nl) != 0) r += nl;
  r += nl;
  r += "Callstack: " + nl;
  for (const std::string& line : stack) r += crlfLines(line) + nl;
  return r;
}

namespace {

// False when the log is switched on but cannot be written.
[[nodiscard]] bool appendReport(std::string_view message, const std::vector<std::string>& stack) {
  // A log that is switched off counts as success, so callers do not fall back to stderr.
  if (!st().logOn) return true;
  int fd = OPENERRORLOG();
  if (fd < 0) return false;
  const bool written = WRITEERRORLOG(fd, composeErrorReport(currentReportFacts(), message, stack));
  ::close(fd);
  return written;
}

}  // namespace

void logFailure(std::string_view message) {
  // Level 1 skips logFailure itself; stderr gets the message only when the report could not be
  // appended.
  if (!appendReport(message, callStackLines(1))) std::fprintf(stderr, "%.*s\n", int(message.size()), message.data());
}

// --- the handler ---------------------------------------------------------

Value MYDEFERROR(const Value& errorOrObject) {
  QX_TRACE("MYDEFERROR");
  // A value that is not an ERROR gives a null reference, and a new record for the wrong class is
  // built from it.
  ErrorRef e = errorOrObject.objectAs<ERROR>();
  if (!e) {
    e = std::make_shared<ERROR>();
    e->GENCODE = gencode::WRONGCLASS;
    e->SEVERITY = severity::ERROR;
    e->CANDEFAULT = true;
    e->FUNCSYM = "DEFERROR";
    e->ARGNUM = 1;
    e->ARG = errorOrObject.asText();
  }

  // Sharing conflicts go back quietly.
  if (e->CANDEFAULT && ((e->GENCODE == gencode::OPEN && e->OSCODE == OS_SHARING_VIOLATION) ||
                        e->GENCODE == gencode::APPENDLOCK)) {
    // The flag is set, and false tells the operation to give up; no log entry, beep or dialog
    // follows.
    st().netErr = true;
    return Value(false);
  }

  const std::string caption = e->SEVERITY == severity::WARNING ? "Warnung" : "Fehler";
  // The caption was taken before this line, so it reflects the severity the record arrived with.
  if (e->SUBSTITUTETYPE == vt::PTR) e->SEVERITY = severity::CATASTROPHIC;
  const std::string message = ERRORMESSAGE(*e);
  // Level 0 is the handler itself; the stack starts where the error arose.
  const std::vector<std::string> stack = callStackLines(1);
  // With a sentence for the user the log keeps it ahead of the technical lines.
  const std::string logged =
      e->USERTEXT.empty() ? message : "Meldung: " + crlfLines(e->USERTEXT) + "\r\n" + message;

  // An error raised while the handler runs (its log, its dialog, or
  // anything the dialog's event loop dispatches) is logged and given up.
  if (st().active) {
    // On re-entry there is no beep and no dialog; stderr gets the text only when the log append
    // fails.
    if (!appendReport(logged, stack)) std::fprintf(stderr, "%s\n", logged.c_str());
    return Value(false);
  }
  // Set only after the re-entry check, so a nested error takes the path above.
  ActiveFlag active;

  if (st().bellOn && st().beep) st().beep();

  // The dialog names the log only when the report is in it.
  const bool inLog = appendReport(logged, stack);
  ErrorDialogRequest req;
  req.message = message;
  if (!e->USERTEXT.empty()) {
    req.detail = logged;
    // With a user sentence the dialog shows that sentence, and detail carries the full logged
    // text.
    req.message = (e->SEVERITY == severity::WARNING ? "Warnung : " : "Fehlermeldung: ") + crlfLines(e->USERTEXT);
    const std::string folder = errorLogFolder();
    // The log is named only when it is switched on, this report went in, and a folder is known.
    if (st().logOn && inLog && !folder.empty())
      req.message += "\r\n\r\nDie technischen Angaben stehen im Fehlerprotokoll \u201E" + logPathIn(folder) + "\u201C.";
  }
  req.stack = stack;
  req.caption = caption;
  req.ignore = e->CANDEFAULT || e->CANSUBSTITUTE;
  // A missing variable is never offered for retry; the record keeps CANRETRY false afterwards.
  if (e->GENCODE == gencode::NOVAR) e->CANRETRY = false;
  req.retry = e->CANRETRY;
  req.abort = true;
  req.recoverActive = recoverPointActive();

  unsigned ch = choice::ABORT;
  try {
    // An exception from the dialog counts as Abbruch.
    ch = st().dialog ? st().dialog(req) : headlessDialog(req);
  } catch (...) {
    ch = choice::ABORT;
  }

  // A choice counts only when that button was offered; Ignorieren without req.ignore, or CLOSED
  // (0), falls through to the abort path.
  if (ch == choice::IGNORE && req.ignore) {
    // A substitutable error gets an empty value of SUBSTITUTETYPE; otherwise false means give up.
    return e->CANSUBSTITUTE ? emptyOfType(e->SUBSTITUTETYPE) : Value(false);
  }
  if (ch == choice::RETRY && req.retry) return Value(true);

  // Pending floating-point exception flags are cleared before control leaves for the recover point
  // or the end.
  std::feclearexcept(FE_ALL_EXCEPT);
  // With an open recover point the record is thrown there; otherwise the process ends with the
  // code from abortExitCode.
  if (recoverPointActive()) throw BreakToRecover(e);
  orderlyEnd(abortExitCode(e->GENCODE));
}

ErrorOutcome raiseError(const ErrorRef& e) {
  // Counted before the handler runs, so the report in the log already includes this error in its
  // count.
  ++st().count;
  // The routine in which the error arose: the innermost one registered.
  if (e->FUNCSYM.empty()) e->FUNCSYM = innermostRoutine();
  ErrorHandler h = currentErrorHandler();
  Value r = h(Value(e));
  ErrorOutcome out;
  // true becomes Retry; false becomes Substitute only when a logical substitute is allowed, and
  // otherwise Default.
  if (r.isLogical()) {
    if (r.logical()) {
      out.action = ErrorAction::Retry;
    } else if (e->CANSUBSTITUTE && e->SUBSTITUTETYPE == vt::LOGIC) {
      out.action = ErrorAction::Substitute;
      out.value = r;
    }
    return out;
  }
  // Any other value is used as the substitute when substitution is allowed; otherwise it is
  // ignored and the action stays Default.
  if (e->CANSUBSTITUTE) {
    out.action = ErrorAction::Substitute;
    out.value = r;
  }
  return out;
}

// --- orderly end ---------------------------------------------------------

int addEndStep(std::function<void()> step) {
  // Ids increase with each call and are not reused.
  int id = st().nextEndId++;
  st().endSteps.emplace_back(id, std::move(step));
  return id;
}

void removeEndStep(int id) {
  auto& v = st().endSteps;
  // Removing an id that is not registered changes nothing.
  v.erase(std::remove_if(v.begin(), v.end(), [id](const auto& p) { return p.first == id; }),
          v.end());
}

int abortExitCode(unsigned gencode) {
  // GENCODE 21 gives 21; 0 and 300 give 255.
  return gencode >= 1 && gencode <= 254 ? static_cast<int>(gencode) : 255;
}

void orderlyEnd(int exitCode) {
  // The steps are moved out first, so a step that adds or removes steps does not disturb this
  // loop; clear leaves the moved-from list empty.
  auto steps = std::move(st().endSteps);
  st().endSteps.clear();
  // The last registered step runs first.
  for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
    try {
      if (it->second) it->second();
    } catch (...) {
      // A failing step must not stop the others.
    }
  }
  // All C streams are flushed before exit.
  std::fflush(nullptr);
  std::exit(exitCode);
}

}  // namespace qx
