/*
 * Works out where a school's settings and data live, creates the default folder tree, takes over
 * the older single-school layout, and fills the named values and the default settings file. The
 * start sequence calls settingsRootProblem and settingsRootFor, then dataFolderProblem, PFADE and
 * VERZEICHNIS, then CHECKWS_UPDATE, GENERATEGLOBALS, INIDATEI and CHECKIE. Later routines read
 * globals that earlier ones set, such as the data folder from PFADE and QXINIDATEI from
 * GENERATEGLOBALS, so this order cannot change freely.
 */
#include "app/core/folders.h"

#include <climits>
#include <filesystem>

#include "foundation/folderroutines.h"
#include "foundation/globals.h"
#include "foundation/inifile.h"
#include "foundation/paths.h"
#include "foundation/registry.h"
#include "foundation/strings.h"
#include "foundation/text.h"
#include "platform/win/files.h"
#include "platform/win/profile.h"
#include "foundation/trace.h"

#ifndef QX_EXPORT_PASSWORD
#define QX_EXPORT_PASSWORD ""
#endif

namespace fs = std::filesystem;

namespace qx::app {
namespace {

// Appended to the settings root and to the default data path; the trailing slash lets a school
// number follow directly.
constexpr const char* kSubRoot = "WOX-Soft/QXProjekt/";
constexpr const char* kZipFile = "QXZip.ini";

// Finds an existing folder of another case, else keeps the spelling given.
std::string caseFolder(const std::string& folder) {
  std::string f = folder;
  // The slash is cut so that the last name is resolved like the others; a lone "/" is kept, and
  // withSlash puts the slash back.
  if (f.size() > 1 && f.back() == '/') f.pop_back();
  return win::withSlash(win::resolveCase(f));
}

}  // namespace

bool pathTooLong(std::string_view path) {
  if (path.size() >= PATH_MAX) return true;
  for (std::size_t a = 0; a < path.size();) {
    // A path of PATH_MAX characters or more is too long as a whole. Each pass measures one name
    // from a up to the next separator or the end, then moves a past that separator. For "ab/cde"
    // the names are 2 and 3 long. A trailing separator or an empty path ends the loop with nothing
    // found too long.
    const std::size_t b = std::min(path.find_first_of("/\\", a), path.size());
    if (b - a > NAME_MAX) return true;
    a = b + 1;
  }
  return false;
}

std::string commonAppData() { return CHECKPATH(win::commonAppDataFolder()); }

std::string settingsRootProblem(const std::string& programFolder) {
  const std::string ini = startIniPath(programFolder);
  if (ini.empty()) return {};
  const auto v = win::profileString(ini, "Setup", "IniPfad");
  // The sub-root is appended before measuring, so an entry that fits on its own is still refused
  // when "WOX-Soft/QXProjekt/" pushes it over the limit. A missing entry is no problem here.
  if (!v || !pathTooLong(CHECKPATH(*v) + kSubRoot)) return {};
  return "Der Eintrag \u201EIniPfad\u201C in der Datei \u201E" + ini +
         "\u201C ist länger, als ein Ordnername sein darf. Deshalb ist nicht bekannt, wo Ihre Einstellungen "
         "liegen.\r\n\r\nEs wurde nichts verändert. Bitte kürzen Sie den Eintrag (Abschnitt [Setup], Eintrag "
         "\u201EIniPfad\u201C) oder entfernen Sie ihn; dann gilt wieder der übliche Ordner.\r\n\r\n" +
         std::string(kProgramName) + " wird beendet!";
}

// StartSequence::enterSettingsFolder calls this only after settingsRootProblem found nothing.
std::string settingsRootFor(const std::string& programFolder) {
  std::string ini = startIniPath(programFolder);
  if (!ini.empty()) {
    auto v = win::profileString(ini, "Setup", "IniPfad");
    // A blank entry counts as no entry: the root of the file system is no
    // place for the settings.
    if (v && !ALLTRIM(*v).empty()) return CHECKPATH(*v) + kSubRoot;
  }
  return commonAppData() + kSubRoot;
}

std::string userFolderName(const std::string& computer, const std::string& user) {
  return "User_" + ALLTRIM(computer) + "_" + ALLTRIM(user);
}

// Reads the data folder from the school's settings file. An entry that trims to nothing gives
// "<common app data>WOX-Soft/QXProjekt/<school>/Daten/". The settings folder global must already
// be set, because the settings file is found through it.
void PFADE(const std::string& school) {
  QX_TRACE("PFADE");
  INIFILE ini(globalSettingsFolder() + kSettingsFileName);
  QX_LINE();
  std::string value = ALLTRIM(ini.GETSTRING("Setup", "Datenverzeichnis"));
  std::string data;
  if (!value.empty())
    data = CHECKPATH(value);
  else
    data = commonAppData() + kSubRoot + school + "/Daten/";
  QX_LINE();
  SETGLOBAL(kDataFolderGlobal, data);
  QX_LINE();
  // StartSequence::loadSettings later sets CUPDATEPFAD again from the resolved data folder.
  SETGLOBAL("CREPPFAD", caseFolder(data + "Report/"));
  QX_LINE();
  SETGLOBAL("CUPDATEPFAD", caseFolder(data + "UPDATE/"));
}

std::string dataFolderProblem() {
  const std::string file = win::resolveCase(globalSettingsFolder() + kSettingsFileName);
  // No settings file at all means a fresh installation, not damage; INIDATEI writes one later.
  if (!win::existsNoCase(file)) return {};
  const std::string end = "\r\n\r\nEs wurde nichts verändert. Bitte tragen Sie den Datenordner wieder ein "
                          "(Abschnitt [Setup], Eintrag \u201EDatenverzeichnis\u201C) oder spielen Sie eine "
                          "Sicherheitskopie der Einstellungen zurück.\r\n\r\n" +
                          std::string(kProgramName) + " wird beendet!";
  // The checks run from the coarsest fault down: unreadable, entry missing, entry too long. The
  // first one that holds names the problem.
  if (!win::readFile(file))
    return "Die Einstellungsdatei \u201E" + file + "\u201C kann nicht gelesen werden. Deshalb ist nicht bekannt, "
           "wo Ihre Daten liegen." + end;
  const auto value = win::profileString(file, "Setup", "Datenverzeichnis");
  if (!value)
    return "In der Einstellungsdatei \u201E" + file + "\u201C fehlt der Eintrag \u201EDatenverzeichnis\u201C. "
           "Deshalb ist nicht bekannt, wo Ihre Daten liegen." + end;
  // A path the system cannot hold is refused before anything looks for it.
  if (pathTooLong(CHECKPATH(*value)))
    return "Der Eintrag \u201EDatenverzeichnis\u201C in der Einstellungsdatei \u201E" + file +
           "\u201C ist länger, als ein Ordnername sein darf. Deshalb ist nicht bekannt, wo Ihre Daten liegen." + end;
  return {};
}

bool VERZEICHNIS(const std::string& school) {
  QX_TRACE("VERZEICHNIS");
  std::string base = commonAppData();
  std::string schoolDir = base + kSubRoot + school;
  // Parents are listed before children, so each folder's parent exists by the time it is made. The
  // tree lies under the common application-data folder even when the settings name another data
  // folder.
  for (const std::string& f : {base + "WOX-Soft", base + "WOX-Soft/QXProjekt", schoolDir,
                               schoolDir + "/Daten", schoolDir + "/Daten/UPDATE",
                               schoolDir + "/Daten/Report"}) {
    QX_LINE();
    if (ISFOLDER(win::resolveCase(f))) continue;
    (void)win::makeRealFolder(f, 0777);  // a failure shows up later, when files are opened
  }
  return true;
}

bool CHECKWS_UPDATE(const std::string& settingsFolder,
                    const std::function<void(const std::string&, const std::string&)>& info) {
  QX_TRACE("CHECKWS_UPDATE");
  std::string folder = win::withSlash(settingsFolder);
  // For "/d/WOX-Soft/QXProjekt/001/", parent is ".../001" and root is "/d/WOX-Soft/QXProjekt/",
  // where the older layout kept its settings file.
  std::string parent = folder.size() > 1 ? folder.substr(0, folder.size() - 1) : folder;
  std::string root = win::withSlash(fs::path(parent).parent_path().string());
  std::string oldIni = win::resolveCase(root + kSettingsFileName);
  // Runs once: when the new settings file already exists, or no old one is there, nothing is done
  // and the result is false.
  if (win::existsNoCase(folder + kSettingsFileName) || !win::isRegularFile(oldIni)) return false;

  info("Update-Info",
       joinLines({"QX-Projekt benutzt ab dieser Version eine neue Verzeichnisstruktur, so dass bereits "
                  "vorhandene Daten nicht in den korrekten Verzeichnissen liegen. ",
                  "",
                  "Es wurden Daten einer Vorgängerversion gefunden. Diese werden nun in die neuen "
                  "Verzeichnisse eingelesen."}));

  std::string newIni = folder + kSettingsFileName;
  QX_LINE();
  bool copied = win::copyFileSafely(oldIni, newIni);
  QX_LINE();
  std::string oldData = CHECKPATH(root + "Daten");
  auto oldValue = win::profileString(oldIni, "Setup", "Datenverzeichnis");
  QX_LINE();
  std::string oldFolder = oldValue ? CHECKPATH(*oldValue) : std::string();
  QX_LINE();
  // Only a different, existing folder with a root counts as data kept elsewhere, and only when the
  // settings file came over.
  if (copied && !oldFolder.empty() && oldFolder != oldData && ISFOLDER(oldFolder) &&
      !GETPATHROOT(oldFolder).empty()) {
    // The old installation kept its data elsewhere (a share, another disk):
    // keep that folder rather than start on empty tables.
    std::string school = fs::path(parent).filename().string();
    QX_LINE();
    PFADE(school);
    return copied;
  }
  QX_LINE();
  // Otherwise the copied entry is replaced by the data folder that PFADE set before, and the old
  // tables are copied into it.
  if (copied) INIFILE(newIni).WRITESTRING("Setup", "Datenverzeichnis", globalDataFolder());

  std::string data = globalDataFolder();
  // Files that could not be taken over; the old ones stay where they are.
  std::vector<std::string> missed;
  if (!copied) missed.push_back(oldIni);
  // A table's files go together: when one cannot be copied, those of the
  // table copied before it are taken away again (none was there before).
  auto copyTable = [&](const char* probe, std::initializer_list<const char*> names) {
    // The probe file decides whether the table is taken over at all; each of its other files is
    // optional.
    if (!win::isRegularFile(win::resolveCase(oldData + probe))) return;
    std::vector<std::string> made;
    for (const char* n : names) {
      const std::string from = win::resolveCase(oldData + n);
      if (!win::isRegularFile(from)) continue;
      const std::string to = win::resolveCase(data + n);
      const bool fresh = !win::existsNoCase(to);
      if (!win::copyFileSafely(from, to)) {
        missed.push_back(from);
        std::error_code ec;
        for (const std::string& m : made) fs::remove(m, ec);  // best effort: a stray copy is no loss
        return;
      }
      // Only files that this copy created are recorded, so a later failure never removes a file
      // the target already had.
      if (fresh) made.push_back(to);
    }
  };
  copyTable("Projekte.dbf", {"Projekte.dbf", "Projekte.cdx", "Projekte.fpt"});
  copyTable("Schueler.dbf", {"Schueler.dbf", "Schueler.cdx"});

  std::string oldReports = caseFolder(oldData + "Report/");
  std::string reports = globalText("CREPPFAD");
  std::error_code ec;
  // An error opening or stepping through the old report folder ends the loop quietly. A file whose
  // target childPath refuses is skipped without being listed.
  for (fs::directory_iterator it(oldReports, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    auto target = win::childPath(reports, it->path().filename().string());
    QX_LINE();
    if (target && !win::copyFileSafely(it->path().string(), *target)) missed.push_back(it->path().string());
  }
  // Any missed file makes the result false even when the settings came over; the notice puts each
  // one on its own line.
  if (!missed.empty()) {
    std::string list;
    for (const std::string& m : missed) list += "\r\n" + m;
    info("Update-Info",
         "Einige Dateien der Vorgängerversion konnten nicht übernommen werden:" + list +
             "\r\n\r\nSie liegen unverändert an ihrem alten Ort. Bitte kopieren Sie sie von Hand in den Ordner \u201E" +
             data + "\u201C oder wenden Sie sich an die Hotline.");
    return false;
  }
  return copied;
}

void GENERATEGLOBALS(const std::string& exeName, const std::string& programFolder) {
  QX_TRACE("GENERATEGLOBALS");
  QX_LINE();
  SETGLOBAL("QXEXE", exeName);
  QX_LINE();
  SETGLOBAL("QXPRGNAME", kProgramName);
  QX_LINE();
  SETGLOBAL("ERSTELLUNGSDATUM", kBuildDate);
  QX_LINE();
  SETGLOBAL("QXVERSION", kVersion);
  QX_LINE();
  SETGLOBAL("QXINIDATEI", kSettingsFileName);
  QX_LINE();
  // Built from the two values set just above, so those lines must come first; e.g. "QX-Projekt
  // 4.2.001".
  SETGLOBAL("QXTITEL", globalText("QXPRGNAME") + " " + globalText("QXVERSION"));
  QX_LINE();
  SETGLOBAL("CRSS", rssAddress(programFolder));
  // The export password is a setting of its own (owner-only file in the
  // settings folder); the build supplies its default.
  std::string zip = win::resolveCase(globalSettingsFolder() + kZipFile);
  auto pw = win::isRegularFile(zip) ? win::profileString(zip, "Zip", "ExportPasswort") : std::nullopt;
  QX_LINE();
  // A missing file, a missing entry or an empty entry falls back to the build's default.
  SETGLOBAL("ZIPPWEXPORT", pw && !pw->empty() ? *pw : std::string(QX_EXPORT_PASSWORD));
}

void INIDATEI() {
  QX_TRACE("INIDATEI");
  std::string file = globalSettingsFolder() + globalText("QXINIDATEI");
  // An existing settings file is never touched, so these values are defaults for a fresh
  // installation only. This needs QXINIDATEI from GENERATEGLOBALS and the data folder from PFADE.
  if (win::existsNoCase(file)) return;
  INIFILE ini(file);
  QX_LINE();
  ini.WRITESTRING("Setup", "Datenverzeichnis", globalDataFolder());
  QX_LINE();
  ini.WRITEINT("System", "BrowseGranularity", 64);
  QX_LINE();
  ini.WRITEINT("System", "BrowseMaximum", 32);
  QX_LINE();
  ini.WRITEINT("Setup", "Index", 1);
  QX_LINE();
  ini.WRITEINT("Setup", "Sofortdruck", 0);
  QX_LINE();
  ini.WRITEINT("Setup", "Markierung", 1);
  QX_LINE();
  ini.WRITEINT("Setup", "AnzeigeOrder", 1);
  QX_LINE();
  ini.WRITEINT("Prozente", "ProzentStufe", 20);
  const int years[10] = {100, 100, 75, 50, 25, 0, 0, 0, 0, 0};
  QX_LINE();
  // Writes Jahr1 to Jahr10 in order from the table: Jahr3 gets 75, and Jahr6 to Jahr10 get 0.
  for (int i = 0; i < 10; ++i) ini.WRITEINT("Prozente", "Jahr" + std::to_string(i + 1), years[i]);
}

void CHECKIE() {
  QX_TRACE("CHECKIE");
  CLASS_HKLM reg;
  QX_LINE();
  std::string v = reg.GETSTRING("Software\\Microsoft\\Internet Explorer", "Version");
  // The whole leading number: "10.0" is 10, not 1.
  long n = 0;
  // Reading stops at the first non-digit or once n reaches 100000. For "11.0.9600", n goes to 1,
  // then 11, then stops at the dot. A value with no leading digit gives 0.
  for (std::size_t i = 0; i < v.size() && v[i] >= '0' && v[i] <= '9' && n < 100000; ++i)
    n = n * 10 + (v[i] - '0');
  QX_LINE();
  // StartSequence::offerUpdateAndFeed fetches the feed only when this is above 6.
  SETGLOBAL("IEVERSION", n);
}

}  // namespace qx::app
