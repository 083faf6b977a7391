// Status values and the error record of the table engine.
//
// Every engine operation returns a Status. Ok is the default-constructed
// value; a failure carries a Code plus the numbers callers switch on:
// the general code (GENCODE, the xBase run-time catalogue), the Windows
// system code (OSCODE: 2 file not found, 32 sharing violation) and the
// driver sub-code (SUBCODE: 2035 memo file missing).
//
// The engine itself never calls the error handler: the layer that speaks
// for the caller (the table server) turns a failed Status into an
// ErrorRecord with raiseError(), which passes it to the current handler
// and returns its answer. The foundation plugs its process-wide handler in
// with setErrorHandler(); a block can put its own in place for a moment
// with ScopedErrorHandler. A handler may throw to leave the operation.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace qx::xbase {

enum class Code {
  Ok = 0,
  FileNotFound,       // GENCODE 21 (open) or 20 (create), OSCODE 2
  SharingViolation,   // GENCODE 21, OSCODE 32: in use elsewhere / exclusive held
  MemoMissing,        // GENCODE 21, SUBCODE 2035, OSCODE 0 (so callers testing OSCODE 2 first do not take it for a missing table)
  AppendLockRefused,  // GENCODE 40
  LockRefused,        // GENCODE 41: file lock (FLOCK) or memo/header lock
  DataType,           // GENCODE 33: value of the wrong kind for the field
  DataWidth,          // GENCODE 34: value does not fit the field
  Corrupt,            // GENCODE 32: damaged or not a table/memo file
  Unsupported,        // GENCODE 30: field type, version or expression we do not handle
  Syntax,             // GENCODE 7: expression grammar
  NotOpen,            // GENCODE 35: operation on a closed table
  ExclusiveRequired,  // GENCODE 37: pack and similar need an exclusive open
  ReadOnly,           // GENCODE 39: write on a read-only table
  AtEof,              // GENCODE 24: write on the phantom record; nothing written
  Argument,           // GENCODE 1: bad argument (structure row, field number, ...)
  Io,                 // GENCODE 23 read / 24 write / 20 create; OSCODE from errno
  NotAFile,           // GENCODE 21, OSCODE 0: the name holds a FIFO, folder, device or a link
  Replaced,           // GENCODE 24: the open file was replaced or removed under this handle; writes refused
  OutOfStep,          // GENCODE 24: an index file was left half-written by another writer; writes refused
  Fenced,             // GENCODE 24: the right to write in the folder lapsed during a write hold (the folder's
                      // fence, writegate.h); the write not made, writes of the handle refused until reopened
};

// Numbers of the run-time catalogue used above.
namespace gen {
inline constexpr unsigned kArgument = 1;
inline constexpr unsigned kSyntax = 7;
inline constexpr unsigned kNoRetry = 14;
inline constexpr unsigned kCreate = 20;
inline constexpr unsigned kOpen = 21;
inline constexpr unsigned kRead = 23;
inline constexpr unsigned kWrite = 24;
inline constexpr unsigned kUnsupported = 30;
inline constexpr unsigned kCorruption = 32;
inline constexpr unsigned kDataType = 33;
inline constexpr unsigned kDataWidth = 34;
inline constexpr unsigned kNoTable = 35;
inline constexpr unsigned kShared = 37;
inline constexpr unsigned kReadOnly = 39;
inline constexpr unsigned kAppendLock = 40;
inline constexpr unsigned kLock = 41;
}  // namespace gen

inline constexpr unsigned kOsFileNotFound = 2;
inline constexpr unsigned kOsSharingViolation = 32;
inline constexpr unsigned kSubMemoMissing = 2035;
inline constexpr const char* kSubsystem = "DBFCDX";

class [[nodiscard]] Status {
 public:
  Status() = default;
  // Fills GENCODE/OSCODE/SUBCODE with the defaults listed at Code.
  explicit Status(Code code, std::string fileName = {}, std::string description = {});
  // From a failed system call: ENOENT -> FileNotFound, a lock conflict
  // (EAGAIN/EACCES on a lock) is not handled here; other errno values give
  // `fallback` with OSCODE mapped to the nearest Windows code.
  static Status fromErrno(int err, Code fallback, std::string fileName, std::string description);

  bool ok() const { return code_ == Code::Ok; }
  explicit operator bool() const { return ok(); }
  Code code() const { return code_; }
  unsigned genCode() const { return gen_; }
  unsigned osCode() const { return os_; }
  unsigned subCode() const { return sub_; }
  const std::string& fileName() const { return file_; }
  const std::string& description() const { return description_; }

  Status& setGenCode(unsigned g) { gen_ = g; return *this; }
  Status& setOsCode(unsigned o) { os_ = o; return *this; }

  // One line for logs and test messages.
  std::string toString() const;

 private:
  Code code_ = Code::Ok;
  unsigned gen_ = 0;
  unsigned os_ = 0;
  unsigned sub_ = 0;
  std::string file_;
  std::string description_;
};

// Name of a code, e.g. "SharingViolation".
const char* codeName(Code code);

// Windows error code nearest to an errno value (ENOENT 2, EACCES 5, ...).
unsigned windowsCode(int err);

// The record a handler receives; field names as the run time's error class has them.
struct ErrorRecord {
  unsigned GENCODE = 0;
  unsigned OSCODE = 0;
  std::string SUBSYSTEM;
  unsigned SUBCODE = 0;
  std::string SUBCODETEXT;
  unsigned SEVERITY = 2;  // 1 warning, 2 error, 3 catastrophic
  bool CANDEFAULT = true;
  bool CANRETRY = false;
  bool CANSUBSTITUTE = false;
  std::string OPERATION;
  std::string DESCRIPTION;
  std::string FILENAME;
  Code code = Code::Ok;   // the engine's own code
};

ErrorRecord makeErrorRecord(const Status& status, std::string_view operation, bool canRetry);

enum class ErrorAnswer { Default, Retry };
using ErrorHandler = std::function<ErrorAnswer(ErrorRecord&)>;

// Installs `handler` as the current one and returns the previous one.
// An empty handler means: give up (ErrorAnswer::Default).
ErrorHandler setErrorHandler(ErrorHandler handler);
ErrorHandler currentErrorHandler();

// Builds the record for `status` and passes it to the current handler.
// Retry is only answered when `canRetry` is true and the handler asks for it.
ErrorAnswer raiseError(const Status& status, std::string_view operation, bool canRetry = false);

// Puts a handler in place for the life of this object, then restores the previous one.
class ScopedErrorHandler {
 public:
  explicit ScopedErrorHandler(ErrorHandler handler);
  ~ScopedErrorHandler();
  ScopedErrorHandler(const ScopedErrorHandler&) = delete;
  ScopedErrorHandler& operator=(const ScopedErrorHandler&) = delete;

 private:
  ErrorHandler previous_;
};

}  // namespace qx::xbase
