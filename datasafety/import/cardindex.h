// The card-index program Merovial as this program finds it: its settings
// below a configurable root, its data folder, the school's address lines.
//
// Merovial is a Windows program; its settings root (Windows' shared
// application-data folder) exists here only under Wine or on a share, so it
// is a setting: [Merovial] "Einstellungspfad" of "QXProjekt.ini" in the
// settings folder (blank: none, the user is asked for the folder). Folders
// read from Merovial's settings files are Windows paths ("D:\MEROVIAL\DATEN\")
// and reach the disk only through the drive table; a path that cannot be
// translated counts as not found.
#pragma once

#include <string>

namespace qx::datasafety {

inline constexpr const char* kCardIndexSection = "Merovial";
inline constexpr const char* kCardIndexRootKey = "Einstellungspfad";
inline constexpr const char* kCardIndexGlobalIni = "QXGlobal.INI";
inline constexpr const char* kCardIndexSetupIni = "Merovix.ini";
inline constexpr const char* kCardIndexUserFile = "Benutzer.dbf";
inline constexpr const char* kCardIndexTable = "Bestand.Dbf";

// The configured settings root ending with "/", or "" when none is set.
std::string cardIndexRoot();

// A folder text from Merovial's settings as a folder on this machine,
// ending with "/" and matched without regard to case; "" when it is
// blank, a lone separator, or names a drive the table does not know.
std::string cardIndexFolder(const std::string& text);

// `HOLEQXDATENPFAD`: Merovial's data folder ending with "/" when it holds
// "Bestand.Dbf", else "".
std::string HOLEQXDATENPFAD();

// `GETSCHULNAME`: when [Schuladresse] "Schulname1" and "Schulname2" of
// `settingsFile` are both blank, follows its [Setup] "QXDatenVerzeichnis"
// to Merovial's data folder; when Merovial's user file lies there, reads
// [Schuladresse] "Zeile1" ... "Zeile5" of Merovial's settings file in the
// parent folder and writes them under the same keys into `settingsFile`.
// Merovial's files are only read.
void GETSCHULNAME(const std::string& settingsFile);

}  // namespace qx::datasafety
