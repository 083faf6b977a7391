/*
 * Finds the card-index program's settings root, its data folder and the school's address lines,
 * turning Windows-style folder texts from its INI files into folders on this machine.
 * cardIndexRoot reads the root from "QXProjekt.ini" in the settings folder. HOLEQXDATENPFAD builds
 * on that root: it tries the global INI's last path first, then the setup INI's data folder, and
 * takes a folder only when the main table lies in it. cardIndexFolder is the one translation step
 * that every folder text passes through. GETSCHULNAME uses it to reach the data folder before it
 * copies the address lines.
 */
#include "datasafety/import/cardindex.h"

#include <cctype>

#include "foundation/drives.h"
#include "foundation/globals.h"
#include "foundation/inifile.h"
#include "foundation/paths.h"
#include "foundation/strings.h"
#include "foundation/trace.h"
#include "platform/win/files.h"
#include "platform/win/text.h"

namespace qx::datasafety {

namespace {

// The folder a drive letter stands for (the school's [Laufwerke] included),
// ending with "/"; "" when none.
std::string driveRoot(char letter) { return DRIVEFOLDER(std::string(1, letter)).value_or(std::string()); }

// [section] key of the INI file as a folder on this machine.
std::string folderFromIni(const std::string& ini, const char* section, const char* key) {
  // A missing INI means no folder; names are matched without regard to case because they come from
  // Windows.
  if (!win::existsNoCase(ini)) return {};
  INIFILE f(win::resolveCase(ini));
  std::string folder = cardIndexFolder(f.GETSTRING(section, key));
  // A folder without the main table is refused, so HOLEQXDATENPFAD falls back to its next source.
  if (folder.empty() || !win::existsNoCase(folder + kCardIndexTable)) return {};
  return folder;
}

}  // namespace

std::string cardIndexRoot() {
  const std::string settings = CHECKPATH(globalSettingsFolder());
  if (settings.size() < 2) return {};
  INIFILE ini(settings + "QXProjekt.ini");
  const std::string root = ALLTRIM(ini.GETSTRING(kCardIndexSection, kCardIndexRootKey));
  // Only an absolute root is taken; a relative one is treated as not set.
  if (root.empty() || root[0] != '/') return {};
  return CHECKPATH(root);
}

std::string cardIndexFolder(const std::string& text) {
  std::string t = ALLTRIM(text);
  if (t.empty() || t == "\\" || t == "/") return {};
  std::string path;
  // Drive form, e.g. "D:\MEROVIAL\DATEN": the drive table's folder for D plus "MEROVIAL\DATEN",
  // with leading separators dropped so that "D:\X" and "D:X" both give root + "X".
  if (t.size() >= 2 && win::isAsciiLetter(t[0]) && t[1] == ':') {
    const std::string root = driveRoot(win::asciiUpper(t[0]));
    if (root.empty()) return {};
    std::string rest = t.substr(2);
    while (!rest.empty() && (rest[0] == '\\' || rest[0] == '/')) rest.erase(0, 1);
    path = root + rest;
  } else if (t[0] == '/') {
    path = t;
  } else {
    return {};  // relative, UNC ("\\server\share") or anything else
  }
  for (char& c : path)
    if (c == '\\') c = '/';
  // No way out of the named folder through "..".
  if (path.find("/../") != std::string::npos || path.ends_with("/..")) return {};
  path = CHECKPATH(path);
  return win::resolveCase(path);
}

std::string HOLEQXDATENPFAD() {
  QX_TRACE("HOLEQXDATENPFAD");
  const std::string root = cardIndexRoot();
  if (root.empty()) return {};
  const std::string base = win::resolveCase(root + "WOX-Soft/QX/001/");
  std::string folder = folderFromIni(base + kCardIndexGlobalIni, "Pfad", "LetzterPfad");
  if (folder.empty()) folder = folderFromIni(base + "01/" + kCardIndexSetupIni, "Setup", "Datenverzeichnis");
  return folder;
}

void GETSCHULNAME(const std::string& settingsFile) {
  QX_TRACE("GETSCHULNAME");
  INIFILE own(settingsFile);
  // If either name is filled in, nothing in the settings file is overwritten.
  if (!ALLTRIM(own.GETSTRING("Schuladresse", "Schulname1")).empty() ||
      !ALLTRIM(own.GETSTRING("Schuladresse", "Schulname2")).empty())
    return;
  const std::string data = cardIndexFolder(own.GETSTRING("Setup", "QXDatenVerzeichnis"));
  if (data.empty() || !win::existsNoCase(data + kCardIndexUserFile)) return;
  const std::string parent = GETROOT(data);
  if (parent.empty() || !win::existsNoCase(parent + kCardIndexSetupIni)) return;
  INIFILE merovial(win::resolveCase(parent + kCardIndexSetupIni));
  // All five keys are written, each with the trimmed value Merovial's file gives for it.
  for (int i = 1; i <= 5; ++i) {
    const std::string key = "Zeile" + std::to_string(i);
    QX_LINE();
    own.WRITESTRING("Schuladresse", key, ALLTRIM(merovial.GETSTRING("Schuladresse", key)));
  }
}

}  // namespace qx::datasafety
