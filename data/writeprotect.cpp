/*
 * Finds what blocks writing in a data folder and words it for the user in German.
 * writeProtectedTables gathers each table's .dbf with its .fpt and .cdx companions.
 * writeProtectedOf reports the folder alone when it is read-only, else the protected files.
 * writeProtectedHead turns that list into one sentence, and writeProtectedRefusal adds that
 * nothing changed and what the user can do.
 */
#include "data/writeprotect.h"

#include "data/tools.h"
#include "platform/win/files.h"
#include "platform/xbase/files.h"

namespace qx::data {

std::vector<std::string> writeProtectedOf(const std::string& folder, const std::vector<std::string>& files) {
  const std::string f = win::withSlash(folder);
  // A protected folder is returned alone; its files are not checked.
  if (win::isReadOnly(f)) return {f};
  std::vector<std::string> out;
  for (const std::string& file : files)
    if (!file.empty() && win::isRegularFile(file) && win::isReadOnly(file)) out.push_back(file);
  return out;
}

std::vector<std::string> writeProtectedTables(const std::string& dataFolder) {
  const std::string data = win::withSlash(dataFolder);
  std::vector<std::string> files;
  // Companion names go in unfiltered; writeProtectedOf drops empty or missing ones.
  for (const auto& [file, cls] : tableList(1, data)) {
    const std::string dbf = win::resolveCase(file);
    for (const std::string& f : {dbf, xbase::findCompanion(dbf, ".fpt"), xbase::findCompanion(dbf, ".cdx")})
      files.push_back(f);
  }
  return writeProtectedOf(data, files);
}

std::string writeProtectedHead(const std::vector<std::string>& what, const std::string& folder,
                               const std::string& folderWord) {
  const std::string f = win::withSlash(folder);
  const std::string readable = " Die Daten können gelesen, aber nicht geändert werden.";
  // Only the exact folder path, slash included, gets the folder sentence.
  if (what.size() == 1 && what[0] == f) return "Der " + folderWord + " \u201E" + f + "\u201C ist schreibgeschützt." + readable;
  std::string names;
  // Bare names are joined with ", " and a final " und ": a, b, c gives „a“, „b“ und „c“. A path
  // without '/' gives npos + 1 = 0, so the whole path.
  for (std::size_t i = 0; i < what.size(); ++i)
    names += (i == 0 ? "" : i + 1 == what.size() ? " und " : ", ") + std::string("\u201E") +
             what[i].substr(what[i].find_last_of('/') + 1) + "\u201C";
  // A single file takes "Die Datei … ist", several take "Die Dateien … sind".
  const bool one = what.size() == 1;
  return std::string(one ? "Die Datei " : "Die Dateien ") + names + " im " + folderWord + " \u201E" + f + "\u201C " +
         (one ? "ist" : "sind") + " schreibgeschützt." + readable;
}

std::string writeProtectedRefusal(const std::vector<std::string>& what, const std::string& folder,
                                  const std::string& folderWord) {
  return writeProtectedHead(what, folder, folderWord) +
         "\r\n\r\nEs wurde nichts verändert.\r\n\r\nBitte lassen Sie den Schreibschutz aufheben (zum Beispiel vom "
         "Betreuer des Netzwerks) und versuchen Sie es dann erneut.";
}

}  // namespace qx::data
