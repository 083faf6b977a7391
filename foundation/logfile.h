// A plain-text log beside the program: debug messages one per line and
// dumps of error records, Windows-1252 with CR LF. When the log cannot be
// created, messages go to stderr instead.
//
// Every message is written with one append, so several processes can
// write to the same log.
#pragma once

#include <string>
#include <string_view>

#include "foundation/error.h"
#include "foundation/value.h"

namespace qx {

class LOGFILE {
 public:
  // name: a plain name is taken in the program's folder, a name with a
  // folder as it is; no name (or not a text) means the program's own path.
  // The extension becomes "log". append (default true; anything but a
  // logical counts as true): continue an existing log; otherwise the old
  // log is copied to the same name with "bak" and a new one is started.
  // serverLog: there is no web server's log folder here; the log stays
  // where it would be without it.
  explicit LOGFILE(const Value& name = Value(), bool serverLog = false,
                   const Value& append = Value(true));

  // Appends the text and CR LF; without a log file the text goes to
  // stderr. True when a line was written to the log (or a non-empty text
  // to stderr).
  bool DEBUGMSG(std::string_view text);
  // Appends the dump of an error record.
  LOGFILE& DUMPERROR(const ERROR& e);

  const std::string& SERVERPATH() const { return serverPath_; }
  // The log's folder without the trailing "/" (the whole name when it has none).
  std::string LOGPATH() const;
  // Read, or set from a text (anything else is ignored); each returns the current value.
  const std::string& FNAME() const { return fileName_; }
  const std::string& FNAME(const Value& v);
  const std::string& BACKUPNAME() const { return backupName_; }
  const std::string& BACKUPNAME(const Value& v);
  bool APPEND() const { return append_; }
  bool APPEND(const Value& v);
  bool LOG2FILE() const { return log2File_; }
  bool LOG2FILE(const Value& v);

  // The dump of an error record, as DUMPERROR appends it (UTF-8, CR LF).
  static std::string dumpText(const ERROR& e);

 private:
  std::string fileName_;
  std::string backupName_;
  std::string serverPath_;
  bool log2File_ = false;
  bool append_ = true;
};

// The name with everything after its last "." replaced by `ext`, or with
// "." + ext added when its last component has no ".".
std::string replaceExtension(std::string_view name, std::string_view ext);

}  // namespace qx
