#include "online/core/handover.h"

#include <sys/stat.h>

#include "foundation/folderroutines.h"
#include "foundation/globals.h"
#include "foundation/inifile.h"
#include "foundation/startini.h"
#include "foundation/strings.h"
#include "foundation/text.h"
#include "foundation/trace.h"
#include "online/core/updatecheck.h"
#include "online/core/version.h"
#include "platform/win/files.h"

namespace qx::online {

bool CHECKEXE() {
  QX_TRACE("CHECKEXE");
  return fileExists(win::resolveCase(globalText("CUPDATEPFAD") + update::kUpdater));
}

namespace {

// Which file this is: device, inode and time of its last change.
std::string fileIdentity(const std::string& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return {};
  return std::to_string(st.st_dev) + "-" + std::to_string(st.st_ino) + "-" + std::to_string(st.st_mtim.tv_sec) + "." +
         std::to_string(st.st_mtim.tv_nsec);
}

// After a hand-over of this version that did not lead to it: whether to
// try once more (asked after the first, refused after the second).
bool tryAgain(const HandOverUi& ui, const std::string& newVersion, int attempts, bool& told) {
  const std::string prg = globalText("QXPRGNAME");
  const std::string current = globalText("QXVERSION");
  if (attempts == 1)
    return ui.yesNo("Update",
                     joinLines({"Das Update auf die Version " + ALLTRIM(newVersion) +
                                    " wurde schon einmal gestartet, ist aber nicht abgeschlossen worden:",
                                prg + " hat noch die Version " + current + ".", "",
                                "Soll das Update jetzt noch einmal gestartet werden?", "",
                                "Mit \"Nein\" wird " + prg + " ohne das Update geöffnet; es wird nichts verändert."}));
  // The second attempt failed as well: no more tries of this download.
  if (!told)
    ui.info("Hinweis",
             joinLines({"Das Update auf die Version " + ALLTRIM(newVersion) +
                            " konnte auch beim zweiten Versuch nicht abgeschlossen werden.",
                        "", prg + " wird jetzt ohne das Update geöffnet; es wurde nichts verändert.", "",
                        "Bitte lassen Sie das Update von der Systembetreuung prüfen oder laden Sie es",
                        "über \"Hilfe\" > \"Updates über Internet\" neu."}));
  told = true;
  return false;
}

}  // namespace

bool handOverUpdate(const HandOverFacts& facts, const HandOverUi& ui, pid_t& updaterPid) {
  std::string folder = globalText("CUPDATEPFAD");
  std::string current = globalText("QXVERSION");
  // The last hand-over of this workstation: its private copy goes once the
  // updater has ended; the record goes once its version is installed.
  INIFILE record(facts.userFolder + update::kHandOverFile);
  const std::string tried = ALLTRIM(record.GETSTRING("Update", "Version"));
  const std::string oldCopy = ALLTRIM(record.GETSTRING("Update", "Kopie"));
  if (!oldCopy.empty() && !update::processRuns(record.GETINT("Update", "Prozess"))) {
    update::removePrivateCopy(oldCopy);
    record.WRITESTRING("Update", "Kopie", "");
  }
  if (!tried.empty() && !CHECKVERSION(tried, current)) record.DELETESECTION("Update");

  std::string versionInf = win::resolveCase(folder + update::kVersionFile);
  if (!fileExists(versionInf)) return false;
  std::string newVersion = INIFILE(versionInf).GETSTRING("VersionInfo", "ThisVersion");
  if (!CHECKVERSION(newVersion, current) || !CHECKEXE()) return false;

  // Run only what the maker signed, and only a private copy of it.
  update::Verdict v = update::verifyUpdateFolder(folder, updatePublicKey(facts.programFolder));
  if (!v.trusted) {
    ui.alert("Hinweis", kUntrustedUpdate);
    update::removeStagedFiles(folder);
    return false;
  }
  // The same download as before (a new download is a new file).
  const std::string identity = fileIdentity(versionInf);
  const int attempts = ALLTRIM(newVersion) == tried && ALLTRIM(record.GETSTRING("Update", "Datei")) == identity
                           ? record.GETINT("Update", "Versuche")
                           : 0;
  bool told = record.GETINT("Update", "Gemeldet") == 1;
  if (attempts > 0 && !tryAgain(ui, newVersion, attempts, told)) {
    if (told) record.WRITEINT("Update", "Gemeldet", 1);
    return false;
  }
  std::string copy = update::makePrivateCopy(v.updater, v.updaterHash);
  if (copy.empty()) {
    ui.alert("Hinweis", kUntrustedUpdate);
    update::removeStagedFiles(folder);
    return false;
  }
  const std::string copyFolder = copy.substr(0, copy.rfind('/'));
  ui.info("Hinweis", joinLines({"Ihr QX-Projekt hat die Version " + current + ".",
                                 "Es wurde die Updateversion " + newVersion + " gefunden.", "",
                                 "Um diese Aktualisierung zu installieren, muss das",
                                 "Programm jetzt beendet werden.", "",
                                 "Das Update wird dann automatisch gestartet."}));
  record.DELETESECTION("Update");
  record.WRITESTRING("Update", "Version", ALLTRIM(newVersion));
  record.WRITESTRING("Update", "Datei", identity);
  record.WRITEINT("Update", "Versuche", attempts + 1);
  updaterPid = facts.startProgram ? facts.startProgram(copy) : update::startWithoutShell(copy);
  if (updaterPid > 0) {
    record.WRITESTRING("Update", "Kopie", copyFolder);
    record.WRITEINT("Update", "Prozess", updaterPid);
  } else {
    update::removePrivateCopy(copyFolder);
  }
  return true;
}

}  // namespace qx::online
