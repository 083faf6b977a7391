/*
 * Maps the engine's status codes to the run-time catalogue's general, system and sub-codes,
 * renders a Status as one log line, and routes failures to one process-wide error handler. A
 * Status takes its three numbers from defaultsFor() when it is built, and fromErrno() adjusts them
 * for a failed system call. raiseError() turns a failed Status into an ErrorRecord through
 * makeErrorRecord() and asks the current handler. setErrorHandler() and ScopedErrorHandler swap
 * that handler under one mutex.
 */
#include "platform/xbase/status.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>

namespace qx::xbase {

namespace {

// The three numbers a Code starts with; zero means none.
struct Defaults {
  unsigned gen;
  unsigned os;
  unsigned sub;
};

// Each Code gets the triple listed at its enum. The return after the switch only runs for a value
// outside the enum, such as one cast from an integer, and gives zeros like Ok.
Defaults defaultsFor(Code code) {
  switch (code) {
    case Code::Ok: return {0, 0, 0};
    case Code::FileNotFound: return {gen::kOpen, kOsFileNotFound, 0};
    case Code::SharingViolation: return {gen::kOpen, kOsSharingViolation, 0};
    case Code::MemoMissing: return {gen::kOpen, 0, kSubMemoMissing};
    case Code::AppendLockRefused: return {gen::kAppendLock, 0, 0};
    case Code::LockRefused: return {gen::kLock, 0, 0};
    case Code::DataType: return {gen::kDataType, 0, 0};
    case Code::DataWidth: return {gen::kDataWidth, 0, 0};
    case Code::Corrupt: return {gen::kCorruption, 0, 0};
    case Code::Unsupported: return {gen::kUnsupported, 0, 0};
    case Code::Syntax: return {gen::kSyntax, 0, 0};
    case Code::NotOpen: return {gen::kNoTable, 0, 0};
    case Code::ExclusiveRequired: return {gen::kShared, 0, 0};
    case Code::ReadOnly: return {gen::kReadOnly, 0, 0};
    case Code::AtEof: return {gen::kWrite, 0, 0};
    case Code::Argument: return {gen::kArgument, 0, 0};
    case Code::Io: return {gen::kWrite, 0, 0};
    case Code::NotAFile: return {gen::kOpen, 0, 0};
    case Code::Replaced: return {gen::kWrite, 0, 0};
    case Code::OutOfStep: return {gen::kWrite, 0, 0};
    case Code::Fenced: return {gen::kWrite, 0, 0};
  }
  return {0, 0, 0};
}

// Function-local statics are built on first use, and that first use is thread-safe. The slot and
// its mutex therefore exist whenever setErrorHandler() is first called, even from another static
// initializer.
std::mutex& handlerMutex() {
  static std::mutex m;
  return m;
}

ErrorHandler& handlerSlot() {
  static ErrorHandler h;
  return h;
}

}  // namespace

// gen_, os_ and sub_ always start from the Code's defaults. Callers change only the first two
// afterwards, with setGenCode() and setOsCode().
Status::Status(Code code, std::string fileName, std::string description)
    : code_(code), file_(std::move(fileName)), description_(std::move(description)) {
  const Defaults d = defaultsFor(code);
  gen_ = d.gen;
  os_ = d.os;
  sub_ = d.sub;
}

Status Status::fromErrno(int err, Code fallback, std::string fileName, std::string description) {
  // A missing file always becomes FileNotFound, whatever the fallback, so callers testing OSCODE 2
  // find it.
  if (err == ENOENT) {
    Status s(Code::FileNotFound, std::move(fileName), std::move(description));
    if (fallback == Code::Io) s.setGenCode(gen::kOpen);
    return s;
  }
  // Any other errno keeps the fallback's general code and replaces only OSCODE. For example,
  // ENOSPC with fallback Io gives general code 24 and system code 112.
  Status s(fallback, std::move(fileName), std::move(description));
  s.setOsCode(windowsCode(err));
  return s;
}

// Several errno values share one number; any value not listed gets 31.
unsigned windowsCode(int err) {
  switch (err) {
    case 0: return 0;
    case ENOENT: return 2;
    case ENOTDIR: return 3;
    case EMFILE: case ENFILE: return 4;
    case EACCES: case EPERM: case EROFS: return 5;
    case EBADF: return 6;
    case ENOMEM: return 8;
    case EXDEV: return 17;
    case EAGAIN: case EBUSY: case ETXTBSY: return 32;
    case EIO: return 29;
    case EEXIST: return 80;
    case EINVAL: return 87;
    case ENOSPC: case EDQUOT: return 112;
    case ENAMETOOLONG: return 206;
    default: return 31;  // a device attached to the system is not functioning
  }
}

const char* codeName(Code code) {
  switch (code) {
    case Code::Ok: return "Ok";
    case Code::FileNotFound: return "FileNotFound";
    case Code::SharingViolation: return "SharingViolation";
    case Code::MemoMissing: return "MemoMissing";
    case Code::AppendLockRefused: return "AppendLockRefused";
    case Code::LockRefused: return "LockRefused";
    case Code::DataType: return "DataType";
    case Code::DataWidth: return "DataWidth";
    case Code::Corrupt: return "Corrupt";
    case Code::Unsupported: return "Unsupported";
    case Code::Syntax: return "Syntax";
    case Code::NotOpen: return "NotOpen";
    case Code::ExclusiveRequired: return "ExclusiveRequired";
    case Code::ReadOnly: return "ReadOnly";
    case Code::AtEof: return "AtEof";
    case Code::Argument: return "Argument";
    case Code::Io: return "Io";
    case Code::NotAFile: return "NotAFile";
    case Code::Replaced: return "Replaced";
    case Code::OutOfStep: return "OutOfStep";
    case Code::Fenced: return "Fenced";
  }
  return "?";
}

// Code::FileNotFound on "a.dbf" with no description gives "FileNotFound (gen 21, os 2) a.dbf". The
// sub-code part appears only when it is non-zero.
std::string Status::toString() const {
  if (ok()) return "Ok";
  std::string s = codeName(code_);
  s += " (gen " + std::to_string(gen_) + ", os " + std::to_string(os_);
  if (sub_ != 0) s += ", sub " + std::to_string(sub_);
  s += ")";
  if (!file_.empty()) s += " " + file_;
  if (!description_.empty()) s += ": " + description_;
  return s;
}

// SUBCODETEXT is filled only for the memo-missing sub-code; severity is always 2 and CANDEFAULT
// always true.
ErrorRecord makeErrorRecord(const Status& status, std::string_view operation, bool canRetry) {
  ErrorRecord r;
  r.GENCODE = status.genCode();
  r.OSCODE = status.osCode();
  r.SUBSYSTEM = kSubsystem;
  r.SUBCODE = status.subCode();
  if (status.subCode() == kSubMemoMissing) r.SUBCODETEXT = "memo file missing";
  r.SEVERITY = 2;
  r.CANDEFAULT = true;
  r.CANRETRY = canRetry;
  r.OPERATION = std::string(operation);
  r.DESCRIPTION = status.description();
  r.FILENAME = status.fileName();
  r.code = status.code();
  return r;
}

ErrorHandler setErrorHandler(ErrorHandler handler) {
  std::lock_guard<std::mutex> lock(handlerMutex());
  // The previous handler is handed back so the caller can restore it, as ScopedErrorHandler's
  // destructor does.
  ErrorHandler previous = std::move(handlerSlot());
  handlerSlot() = std::move(handler);
  return previous;
}

// A copy is taken under the lock, so raiseError() runs the handler without holding the mutex. A
// handler may therefore install another handler without deadlock.
ErrorHandler currentErrorHandler() {
  std::lock_guard<std::mutex> lock(handlerMutex());
  return handlerSlot();
}

ErrorAnswer raiseError(const Status& status, std::string_view operation, bool canRetry) {
  if (status.ok()) return ErrorAnswer::Default;
  ErrorHandler handler = currentErrorHandler();
  if (!handler) return ErrorAnswer::Default;
  ErrorRecord record = makeErrorRecord(status, operation, canRetry);
  const ErrorAnswer answer = handler(record);
  // Retry needs three agreements: the caller allowed it, the handler left CANRETRY true in the
  // record it received by reference, and the handler answered Retry. Anything else becomes
  // Default.
  if (answer == ErrorAnswer::Retry && canRetry && record.CANRETRY) return ErrorAnswer::Retry;
  return ErrorAnswer::Default;
}

ScopedErrorHandler::ScopedErrorHandler(ErrorHandler handler)
    : previous_(setErrorHandler(std::move(handler))) {}

// Runs on normal scope exit and when a handler throws to leave the operation, so the previous
// handler comes back in both cases.
ScopedErrorHandler::~ScopedErrorHandler() { setErrorHandler(std::move(previous_)); }

}  // namespace qx::xbase
