// Settings files: INIFILE, WININIFILE, LANBOXINIFILE.
//
// Every call goes straight to the file through the profile functions
// (platform/win/profile.h); the objects keep nothing but the file's path.
// Sections and entries match without regard to case. Texts are UTF-8 in
// memory and Windows-1252 on disk.
//
// Reads never fail loudly: a missing file, section or entry reads as " "
// (GETSTRING), 0 (GETINT), false (GETLOGIC), " /" (GETPATH) or an empty
// list (GETSECTION). Writes return the object; whether the last write
// reached the file is kept in LASTWRITEOK / LASTWRITESTATUS.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/value.h"
#include "platform/win/profile.h"

namespace qx {

class INIFILE {
 public:
  INIFILE() = default;
  explicit INIFILE(std::string_view fileName) { INIT(fileName); }
  virtual ~INIFILE() = default;

  // A name without any "." gets ".INI"; a bare name (no folder) is bound
  // to the current folder at this moment.
  INIFILE& INIT(std::string_view fileName);

  // The full path of the file (as given or bound; "/" separated).
  const std::string& FullPath() const { return fullPath_; }

  INIFILE& DELETEENTRY(std::string_view section, std::string_view entry);
  INIFILE& DELETESECTION(std::string_view section);
  // Signed 32-bit reading; a missing entry gives 0.
  std::int32_t GETINT(std::string_view section, std::string_view entry) const;
  bool GETLOGIC(std::string_view section, std::string_view entry) const;
  // GETSTRING with "/" appended unless it ends with a separator ("/" or a
  // Windows "\"); the case is kept.
  std::string GETPATH(std::string_view section, std::string_view entry) const;
  // Entry names of the section in file order.
  std::vector<std::string> GETSECTION(std::string_view section) const;
  // The value untrimmed beyond what the file format strips; " " when missing.
  std::string GETSTRING(std::string_view section, std::string_view entry) const;
  std::string GETSTRINGCRYPT(std::string_view section, std::string_view entry) const;
  std::string GETSTRINGOEM(std::string_view section, std::string_view entry) const;
  std::string GETSTRINGPROPER(std::string_view section, std::string_view entry) const;
  std::string GETSTRINGUPPER(std::string_view section, std::string_view entry) const;
  INIFILE& WRITEINT(std::string_view section, std::string_view entry, std::int64_t number);
  INIFILE& WRITELOGIC(std::string_view section, std::string_view entry, bool value);
  INIFILE& WRITESTRING(std::string_view section, std::string_view entry, std::string_view text);
  INIFILE& WRITESTRINGCRYPT(std::string_view section, std::string_view entry,
                            std::string_view text);
  INIFILE& WRITESTRINGOEM(std::string_view section, std::string_view entry, std::string_view text);
  INIFILE& WRITESTRINGPROPER(std::string_view section, std::string_view entry,
                             std::string_view text);
  INIFILE& WRITESTRINGUPPER(std::string_view section, std::string_view entry,
                            std::string_view text);

  // Outcome of the last write or delete through this object.
  bool LASTWRITEOK() const {
    return lastWrite_ == win::ProfileStatus::Ok || lastWrite_ == win::ProfileStatus::Replaced;
  }
  win::ProfileStatus LASTWRITESTATUS() const { return lastWrite_; }

 protected:
  INIFILE& write(std::string_view section, std::optional<std::string_view> entry,
                 std::optional<std::string_view> text);

  std::string fullPath_;
  win::ProfileStatus lastWrite_ = win::ProfileStatus::Ok;
};

// "win.ini" in the Windows folder (platform/win/files.h windowsFolder()).
class WININIFILE : public INIFILE {
 public:
  WININIFILE() { INIT(); }
  WININIFILE& INIT();
};

// The reduced class used for the proxy file: INIT and GETSTRING only.
class LANBOXINIFILE {
 public:
  LANBOXINIFILE() = default;
  explicit LANBOXINIFILE(std::string_view fileName) { INIT(fileName); }
  LANBOXINIFILE& INIT(std::string_view fileName);
  const std::string& FullPath() const { return ini_.FullPath(); }
  std::string GETSTRING(std::string_view section, std::string_view entry) const;

 private:
  INIFILE ini_;
};

// A logical is itself; a number is true only when it equals 1; a text is
// true when it is one of ein on ja yes true j y 1 (any case); else false.
bool USUAL2LOGIC(const Value& value);

// The texts of a list of zero-terminated texts that ends with an empty
// text, in order (the list may also end with the buffer).
std::vector<std::string> PSZ2ARRAY(std::string_view list);

// Position-shift scramble without key (no protection of any kind).
// Works on the Windows-1252 bytes: byte c at position i becomes
// ((c - 1 + i) mod 255) + 1, which equals the classic c + i (minus 255
// above 255) for every text the classic form handles, and stays reversible
// for byte 255 and for texts longer than 255 characters.
std::string IVOCRYPT(std::string_view text);
std::string DECRYPT(std::string_view text);

}  // namespace qx
