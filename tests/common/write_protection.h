// The ways a data folder is write-protected (a table, a memo file, the
// folder itself), each with the opening of the box that names it.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace qx::test {

struct WriteProtection {
  const char* name;
  std::string protect;  // the file or folder whose write bits are taken
  std::filesystem::perms mode;
  std::string says;
};

// `data` ends with "/".
inline std::vector<WriteProtection> writeProtections(const std::string& data) {
  using std::filesystem::perms;
  return {
      {"pupils table", data + "Schueler.dbf", perms(0444),
       "Die Datei \u201ESchueler.dbf\u201C im Datenordner \u201E" + data + "\u201C ist schreibgeschützt."},
      {"projects memo", data + "Projekte.fpt", perms(0444),
       "Die Datei \u201EProjekte.fpt\u201C im Datenordner \u201E" + data + "\u201C ist schreibgeschützt."},
      {"data folder", data, perms(0555), "Der Datenordner \u201E" + data + "\u201C ist schreibgeschützt."},
  };
}

}  // namespace qx::test
