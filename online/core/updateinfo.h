// The update information files of the server: "version.inf" (the update's
// version, the version it requires, release notes) and "filelist.inf"
// ("name;size" entries plus "SHA256 (name) = hex" lines).
//
// Both are read as Windows-1252 text with CR LF or LF line ends; texts
// come out as UTF-8. Progress and failure texts go to the owner's
// protocol function (ADDPROTOKOLL of the wizard).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qx::online {

struct UpdateFile {
  std::string name;
  std::string size;  // the size text, trimmed
};

class UPDATEINFO {
 public:
  using Protocol = std::function<void(const std::string&)>;
  explicit UPDATEINFO(Protocol owner = {});

  const std::vector<UpdateFile>& FILES() const { return files_; }
  std::string AKTVERSION;
  std::string NEEDVERSION;
  std::string VERSIONREADME;  // each line followed by CR LF
  std::uint32_t FILECOUNT = 0;
  std::uint64_t TOTALFILESIZE = 0;

  // "version.inf": the first line must read "[VersionInfo]" (blanks and
  // case aside); "ThisVersion"/"MinRequired" lines (first 11 characters)
  // give the versions, the text after the first "=" untrimmed; every other
  // line goes to the release notes.
  bool READUPDATEINFO(const std::string& path);
  // "filelist.inf": lines with exactly one ";" are entries. A name that is
  // no plain file name of the update folder, or one of the information
  // files, refuses the whole list.
  bool READFILELIST(const std::string& path);
  // Every entry present in the folder with exactly its listed size.
  bool CHECKFILES(const std::string& folder);
  // True when the update may be installed over the running version: the
  // same major version and a higher minor or patch number.
  bool CHECKVERSION(std::string_view current) const;

  // The SHA-256 (lower-case hex) the list gives for a name; empty if none.
  std::string hashOf(std::string_view name) const;
  // The names of the list without a hash line (version.inf included).
  std::vector<std::string> unhashedNames() const;
  // The name that made READFILELIST refuse the list, if one did.
  const std::optional<std::string>& refusedName() const { return refused_; }

 private:
  void protocol(const std::string& text) const {
    if (owner_) owner_(text);
  }
  Protocol owner_;
  std::vector<UpdateFile> files_;
  std::vector<std::pair<std::string, std::string>> hashes_;
  std::optional<std::string> refused_;
};

// The number of the leading digits of a size text (0 when there are none).
std::uint64_t sizeValue(std::string_view text);
// A name that may be fetched into the update folder: a plain file name
// (no folder parts, no control characters, not "." or "..", at most 255
// bytes) and none of the information files of the update.
bool isUpdateFileName(std::string_view name);

}  // namespace qx::online
