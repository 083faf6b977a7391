// Write protection of the data folder and its files, told the same way by
// every operation that would change them (the start's check, restore,
// takeover, import).
//
// One rule, win::isReadOnly: the read-only attribute (no write permission
// bit at all) binds every user, the super-user too, as it does on Windows;
// without it a file this process may not write is protected all the same.
// The table engine opens no such file for writing.
#pragma once

#include <string>
#include <vector>

namespace qx::data {

// `folder` alone when it is write-protected; otherwise those of `files`
// (full paths, missing ones skipped) that are.
std::vector<std::string> writeProtectedOf(const std::string& folder, const std::vector<std::string>& files);

// The same for the program's tables in `dataFolder` (.dbf, .fpt, .cdx).
std::vector<std::string> writeProtectedTables(const std::string& dataFolder);

// "Die Datei „Schueler.dbf“ im Datenordner „…“ ist schreibgeschützt. Die
// Daten können gelesen, aber nicht geändert werden." for what
// writeProtectedOf found; `folderWord` names the folder ("Datenordner").
std::string writeProtectedHead(const std::vector<std::string>& what, const std::string& folder,
                               const std::string& folderWord = "Datenordner");

// The box of an operation refused for it: the head, that nothing was
// changed, and what the user can do.
std::string writeProtectedRefusal(const std::vector<std::string>& what, const std::string& folder,
                                  const std::string& folderWord = "Datenordner");

}  // namespace qx::data
