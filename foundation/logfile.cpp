/*
 * Writes a text log next to the program. The constructor picks the file name, decides whether to
 * continue, back up and empty, or create the file, and records in log2File_ whether it could be
 * opened. DEBUGMSG and DUMPERROR reopen the file for each message through appendBytes, so no
 * descriptor is kept between calls. The accessor pairs read or overwrite the stored names and
 * flags without touching the file, so a changed FNAME only redirects later appends.
 */
#include "foundation/logfile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>
#include <vector>

#include "foundation/sysinfo.h"
#include "platform/win/cp1252.h"
#include "platform/win/files.h"
#include "foundation/trace.h"

namespace qx {


namespace {

const char* const kRuntimeVersion = "QX-Laufzeit 4.0 (Linux)";

// Opens, appends and closes on every call, creating the file with mode 0644 when it is missing.
// The result is false when the open or the write fails. The UTF-8 text is converted to
// Windows-1252 before writing.
bool appendBytes(const std::string& path, std::string_view utf8) {
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  std::string bytes = cp1252::fromUtf8(utf8);
  const bool ok = win::writeAll(fd, bytes);
  ::close(fd);
  return ok;
}

std::string logic(bool b) { return b ? ".T." : ".F."; }

// Uppercase hex without a prefix or padding: 255 gives "FF".
std::string hex(unsigned long long v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%llX", v);
  return buf;
}

}  // namespace

// Only "/" and "\" end a folder, so a dot in a folder name is ignored. For example, "/a.d/log"
// gives "/a.d/log.log", "app.exe" gives "app.log" and "x." gives "x.log".
std::string replaceExtension(std::string_view name, std::string_view ext) {
  size_t slash = name.find_last_of("/\\");
  size_t dot = name.find_last_of('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
    return std::string(name) + "." + std::string(ext);
  return std::string(name.substr(0, dot + 1)) + std::string(ext);
}

// serverLog is accepted and ignored. A name that is not a text, or is empty, falls back to the
// program's own path. A name with any separator is used as given, so a relative folder stays
// relative to the current folder.
LOGFILE::LOGFILE(const Value& name, bool serverLog, const Value& append) {
  QX_TRACE("LOGFILE:INIT");
  (void)serverLog;
  const std::string program = programPath();
  size_t slash = program.find_last_of('/');
  serverPath_ = slash == std::string::npos ? std::string() : program.substr(0, slash + 1);

  std::string source = program;
  if (name.isText() && !name.text().empty()) {
    const std::string& n = name.text();
    source = n.find_first_of("/\\") != std::string::npos ? n : serverPath_ + n;
  }
  fileName_ = replaceExtension(source, "log");
  // Any append value that is not a logical counts as true.
  append_ = append.isLogical() ? append.logical() : true;

  int fd = -1;
  if (win::pathExists(fileName_) && !append_) {
    backupName_ = replaceExtension(fileName_, "bak");
    // The old log is emptied only once its backup is safely in place;
    // otherwise the new lines follow it.
    if (win::copyFileSafely(fileName_, backupName_))
      fd = ::open(fileName_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    else
      fd = ::open(fileName_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  } else {
    // The file is opened without O_TRUNC, so a log being continued keeps its lines and a missing
    // one is created. backupName_ is left as it was in this branch.
    fd = ::open(fileName_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  }
  // The open only tests whether the file can be written: log2File_ turns on when it succeeded, and
  // the descriptor is closed at once.
  if (fd >= 0) {
    log2File_ = true;
    ::close(fd);
  }
}

// If file logging is on and the append succeeds, the result is true. Otherwise a non-empty text
// goes to stderr without CR, and the result is true only when file logging was off; a failed
// append on an active log therefore returns false. An empty text that was not written to the file
// prints nothing and returns false.
bool LOGFILE::DEBUGMSG(std::string_view text) {
  QX_TRACE("LOGFILE:DEBUGMSG");
  if (log2File_) {
    std::string line(text);
    line += "\r\n";
    if (appendBytes(fileName_, line)) return true;
  }
  if (text.empty()) return false;
  std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
  return !log2File_;
}

std::string LOGFILE::dumpText(const ERROR& e) {
  const std::string nl = "\r\n";
  std::string d;
  d += "***********************ERROR********************************" + nl;
  d += std::string(kRuntimeVersion) + nl;
  d += Date::today().toText() + " " + timeText() + nl;
  d += " " + nl;
  d += "Error Object created:" + nl;
  d += "--------------------" + nl;
  d += "SubSystem       :" + e.SUBSYSTEM + nl;
  d += "SubCode         :" + std::to_string(e.SUBCODE) + nl;
  d += "GenCode         :" + genCodeText(e.GENCODE) + nl;
  // The stack is split at each CR LF and every piece is quoted. "a\r\nb" gives 'a' and 'b'. A
  // trailing CR LF adds a final '' line, because start can equal the size once more.
  if (!e.STACK.empty()) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start <= e.STACK.size()) {
      size_t end = e.STACK.find("\r\n", start);
      if (end == std::string::npos) end = e.STACK.size();
      lines.push_back(e.STACK.substr(start, end - start));
      start = end + 2;
    }
    for (size_t i = 0; i < lines.size(); ++i)
      d += (i == 0 ? "Stack           :" : "                :") + std::string("'") + lines[i] +
           "'" + nl;
  }
  // Sub-code 5333 shows the same fields under other labels, with OSCODE and ARGTYPE printed in hex
  // instead of as a decimal number and a type name.
  if (e.SUBCODE == 5333) {
    d += "ExceptionCode   :" + hex(e.OSCODE) + nl;
    d += "ExceptionFlags  :" + hex(e.ARGTYPE) + nl;
    d += "ExceptionAddress:" + hex(e.FUNCPTR) + nl;
    d += "ParamNumber     :" + std::to_string(e.ARGNUM) + nl;
    d += "ExceptionInfo   :" + e.FUNCSYM + nl;
  } else {
    d += "OsCode          :" + std::to_string(e.OSCODE) + nl;
    d += "ArgType         :" + typeName(e.ARGTYPE) + nl;
    d += "FuncPtr         :" + hex(e.FUNCPTR) + nl;
    d += "ArgNum          :" + std::to_string(e.ARGNUM) + nl;
    d += "FuncSym         :" + e.FUNCSYM + nl;
  }
  d += "Severity        :" + std::to_string(e.SEVERITY) + nl;
  d += "CanDefault      :" + logic(e.CANDEFAULT) + nl;
  d += "CanRetry        :" + logic(e.CANRETRY) + nl;
  d += "CanSubstitute   :" + logic(e.CANSUBSTITUTE) + nl;
  d += "Operation       :" + e.OPERATION + nl;
  d += "Description     :" + e.DESCRIPTION + nl;
  d += "FileName        :" + e.FILENAME + nl;
  d += "Tries           :" + std::to_string(e.TRIES) + nl;
  d += "FileHandle      :" + std::to_string(e.FILEHANDLE) + nl;
  d += "SubCodeText     :" + e.SUBCODETEXT + nl;
  d += "Arg             :" + e.ARG + nl;
  d += "ArgTypeReq      :" + typeName(e.ARGTYPEREQ) + nl;
  d += "MaxSize         :" + std::to_string(e.MAXSIZE) + nl;
  d += "SubstituteType  :" + typeName(e.SUBSTITUTETYPE) + nl;
  d += "CallFuncSym     :" + e.CALLFUNCSYM + nl;
  d += "--------------------" + nl;
  return d;
}

// Appends whatever LOG2FILE says, creating the file if needed; the append's outcome is not
// reported.
LOGFILE& LOGFILE::DUMPERROR(const ERROR& e) {
  QX_TRACE("LOGFILE:DUMPERROR");
  appendBytes(fileName_, dumpText(e));
  return *this;
}

// Cuts at the last "/" only: "/opt/qx/app.log" gives "/opt/qx" and "/app.log" gives "".
std::string LOGFILE::LOGPATH() const {
  QX_TRACE("LOGFILE:LOGPATH:ACCESS");
  size_t slash = fileName_.find_last_of('/');
  return slash == std::string::npos ? fileName_ : fileName_.substr(0, slash);
}

const std::string& LOGFILE::FNAME(const Value& v) {
  QX_TRACE("LOGFILE:FNAME");
  if (v.isText()) fileName_ = v.text();
  return fileName_;
}

const std::string& LOGFILE::BACKUPNAME(const Value& v) {
  QX_TRACE("LOGFILE:BACKUPNAME");
  if (v.isText()) backupName_ = v.text();
  return backupName_;
}

bool LOGFILE::APPEND(const Value& v) {
  QX_TRACE("LOGFILE:APPEND");
  if (v.isLogical()) append_ = v.logical();
  return append_;
}

// Only switches DEBUGMSG between the file and stderr; nothing is opened here.
bool LOGFILE::LOG2FILE(const Value& v) {
  QX_TRACE("LOGFILE:LOG2FILE");
  if (v.isLogical()) log2File_ = v.logical();
  return log2File_;
}

}  // namespace qx
