#include "app/core/startsequence.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <QtGlobal>

#include "app/core/diskspace.h"
#include "app/core/files.h"
#include "app/core/folders.h"
#include "app/core/instance.h"
#include "app/core/schooldata.h"
#include "app/core/schoolparam.h"
#include "app/core/tableerrors.h"
#include "app/core/text.h"
#include "app/core/updatecheck.h"
#include "app/core/version.h"
#include "data/userregister.h"
#include "datasafety/core/backup.h"
#include "datasafety/core/safecommit.h"
#include "datasafety/network/netzwerk.h"
#include "foundation/error.h"
#include "foundation/globals.h"
#include "foundation/inifile.h"
#include "foundation/sysinfo.h"
#include "platform/win/files.h"
#include "platform/win/profile.h"

namespace fs = std::filesystem;

namespace qx::app {

std::string SYSINFO_GETCOMPUTERNAME() {
  char buf[256] = {};
  if (::gethostname(buf, sizeof buf - 1) != 0) return {};
  std::string n = buf;
  auto dot = n.find('.');
  return dot == std::string::npos ? n : n.substr(0, dot);
}

std::string SYSINFO_GETUSERNAME() {
  if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_name && *pw->pw_name) return pw->pw_name;
  if (const char* u = std::getenv("USER"); u && *u) return u;
  // Never empty: an empty user name would lock the login.
  return std::to_string(::geteuid());
}

std::string SYSINFO_GETEXEPATH() {
  std::string path = programPath();
  auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

StartSequence::StartSequence(StartUi& ui, StartOptions options) : ui_(ui), o_(std::move(options)) {
  if (!o_.freeMegabytes) o_.freeMegabytes = freeMegabytes;
  if (!o_.startProgram) o_.startProgram = update::startWithoutShell;
  if (o_.computerName.empty()) o_.computerName = SYSINFO_GETCOMPUTERNAME();
  if (o_.userName.empty()) o_.userName = SYSINFO_GETUSERNAME();
}

StartSequence::~StartSequence() { data::leaveRegister(); }

StartEnd StartSequence::run() {
  ui_.initialize();
  ui_.runtimeSettings();
  INSTALLERRORHANDLER();
  installTableErrorHandler();

  // School number and text.
  SchoolParameter p = parseSchoolParameter(o_.args);
  if (p.refused) ui_.alert("Hinweis", refusedParameterText(p.parameterText));
  school_ = p.school;

  std::string user = trimBlanks(o_.userName);
  std::string computer = trimBlanks(o_.computerName);

  SETGLOBAL("CPRGPFAD", CHECKPATH(o_.programFolder));
  // A settings folder the system cannot hold: told, nothing is created.
  if (std::string problem = settingsRootProblem(o_.programFolder); !problem.empty()) {
    ui_.alert("Hinweis", problem);
    AXITGLOBAL();
    return StartEnd::SettingsDamaged;
  }
  std::string settings = settingsRootFor(o_.programFolder) + school_ + "/";
  SETGLOBAL("CINIPFAD", settings);

  // User folder: the current folder once it exists.
  std::error_code ec;
  currentFolder_ = withSlash(fs::current_path(ec).string());
  userFolder_ = settings + userFolderName(computer, user) + "/";
  if (ISFOLDER(userFolder_)) {
    if (!o_.changeFolder || ::chdir(userFolder_.c_str()) == 0) currentFolder_ = userFolder_;
  } else {
    MAKEFOLDERPATH(userFolder_);
  }

  SETGLOBAL("ISBACKUP", false);
  // A settings file that lost its data folder is damaged: no switch to an empty default folder.
  if (std::string problem = dataFolderProblem(); !problem.empty()) {
    ui_.alert("Hinweis", problem);
    return StartEnd::SettingsDamaged;
  }
  PFADE(school_);
  VERZEICHNIS(school_);
  // A data folder that is not there is told in plain words; nothing is created in its place.
  if (!ISFOLDER(win::resolveCase(globalText("CDATPFAD")))) {
    ui_.alert("Datenordner nicht gefunden",
              missingDataFolderText(globalText("CDATPFAD"), settings + kSettingsFileName));
    AXITGLOBAL();
    return StartEnd::NoDataFolder;
  }
  if (school_ == "001" &&
      CHECKWS_UPDATE(settings, [this](const std::string& c, const std::string& t) { ui_.info(c, t); }))
    ui_.info("Update-Info", "Es wurden Daten aus der Vorgängerversion eingelesen.");
  GENERATEGLOBALS(o_.exeName, o_.programFolder);
  ui_.makeDrawingObjects();
  INIDATEI();
  CHECKIE();
  SETGLOBAL("CUPDATEPFAD", withSlash(win::resolveCase(globalText("CDATPFAD") + "UPDATE")));

  if (handOverUpdate()) return StartEnd::HandOver;

  guard_ = std::make_unique<InstanceGuard>(o_.instanceFolder);
  if (!guard_->acquire()) return StartEnd::OtherInstance;
  guard_->onRaise([this] { ui_.raiseRunningWindow(); });
  // A restore or import cut short by a crash is rolled back; a journal
  // that may not be carried out is told and kept.
  if (const datasafety::CommitRecovery rec = datasafety::recoverCommit(globalText("CDATPFAD")); !rec.message.empty()) {
    qWarning("commit recovery: %s", rec.detail.c_str());
    ui_.alert("Hinweis", rec.message);
  }
  // A backup cut short on the drive of the last backup leaves its slot whole.
  datasafety::settleRegisteredBackupDrive();

  if (ui_.officeIndexerRuns()) ui_.showIndexerNotice();

  if (diskSpaceEnds()) return StartEnd::DiskFull;

  LOADSCHULDATEN();

  // The card-index program's data folder, kept for the record in the
  // user's own settings file.
  if (ISFOLDER(userFolder_)) {
    INIFILE own(userFolder_ + globalText("QXINIDATEI"));
    own.WRITESTRING("Setup", "QXDatenVerzeichnis", WININIFILE().GETSTRING("MEROVIAL", "Datenpfad"));
  }

  std::string prg = globalText("QXPRGNAME");
  int result = ui_.login(prg + " starten", globalText("CNS"), user,
                         [](const std::string& u, const std::string& pw) { return CHECKPASSWORT(u, pw); });
  if (result != 1) {
    ui_.infoBox("Passwort-Eingabe",
                joinLines({"Abbruch durch Anwender,", "oder falsches Passwort!", "", prg + " wird beendet!"}));
    AXITGLOBAL();
    return StartEnd::LoginRefused;
  }

  // This workstation stands in the data folder's register until its clean end.
  const std::string dataFolder = globalText("CDATPFAD");
  data::enterRegister(dataFolder);
  // A data folder without locks between workstations is named at every start, as long as it stays there.
  if (const datasafety::LockSupport locks = datasafety::byteRangeLocks(dataFolder); !locks.ok)
    ui_.alert("Hinweis", datasafety::noLocksText(dataFolder, locks.fsType) +
                             "\r\n\r\nDieser Hinweis erscheint bei jedem Start, solange das Datenverzeichnis dort liegt.");

  ui_.showMainWindow();

  std::string ini = globalText("CINIPFAD") + globalText("QXINIDATEI");
  INIFILE settingsFile(ini);
  if (settingsFile.GETINT("Setup", "CheckUpdate") == 1) ui_.checkUpdateStart();
  if (settingsFile.GETINT("Setup", "CheckRSS") == 1) {
    if (GETGLOBAL("IEVERSION").number() > 6)
      ui_.getFeed();
    else
      ui_.info("Info", joinLines({"Das Abrufen der QX-Nachrichten kann nur mit",
                                  "installiertem Internet Explorer ab Version 7 erfolgen."}));
  }

  ui_.exec();
  data::leaveRegister();
  AXITGLOBAL();
  return StartEnd::Normal;
}

std::string missingDataFolderText(const std::string& folder, const std::string& settingsFile) {
  return joinLines({"Der Datenordner", folder, "ist nicht vorhanden.", "",
                    "Er ist in der Datei", settingsFile, "beim Eintrag \"Datenverzeichnis\" angegeben.",
                    "Bitte prüfen Sie dort die Schreibweise und starten Sie das Programm dann neu.", "",
                    "Es wurde nichts verändert; das Programm wird beendet."});
}

namespace {

// Which file this is: device, inode and time of its last change.
std::string fileIdentity(const std::string& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return {};
  return std::to_string(st.st_dev) + "-" + std::to_string(st.st_ino) + "-" + std::to_string(st.st_mtim.tv_sec) + "." +
         std::to_string(st.st_mtim.tv_nsec);
}

}  // namespace

bool StartSequence::handOverUpdate() {
  std::string folder = globalText("CUPDATEPFAD");
  std::string current = globalText("QXVERSION");
  // The last hand-over of this workstation: its private copy goes once the
  // updater has ended; the record goes once its version is installed.
  INIFILE record(userFolder_ + update::kHandOverFile);
  const std::string tried = trimBlanks(record.GETSTRING("Update", "Version"));
  const std::string oldCopy = trimBlanks(record.GETSTRING("Update", "Kopie"));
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
  update::Verdict v = update::verifyUpdateFolder(folder, updatePublicKey(o_.programFolder));
  if (!v.trusted) {
    ui_.alert("Hinweis", kUntrustedUpdate);
    update::removeStagedFiles(folder);
    return false;
  }
  // The same download as before (a new download is a new file).
  const std::string identity = fileIdentity(versionInf);
  const int attempts = trimBlanks(newVersion) == tried && trimBlanks(record.GETSTRING("Update", "Datei")) == identity
                           ? record.GETINT("Update", "Versuche")
                           : 0;
  bool told = record.GETINT("Update", "Gemeldet") == 1;
  if (attempts > 0 && !tryAgain(newVersion, attempts, told)) {
    if (told) record.WRITEINT("Update", "Gemeldet", 1);
    return false;
  }
  std::string copy = update::makePrivateCopy(v.updater, v.updaterHash);
  if (copy.empty()) {
    ui_.alert("Hinweis", kUntrustedUpdate);
    update::removeStagedFiles(folder);
    return false;
  }
  const std::string copyFolder = copy.substr(0, copy.rfind('/'));
  ui_.info("Hinweis", joinLines({"Ihr QX-Projekt hat die Version " + current + ".",
                                 "Es wurde die Updateversion " + newVersion + " gefunden.", "",
                                 "Um diese Aktualisierung zu installieren, muss das",
                                 "Programm jetzt beendet werden.", "",
                                 "Das Update wird dann automatisch gestartet."}));
  record.DELETESECTION("Update");
  record.WRITESTRING("Update", "Version", trimBlanks(newVersion));
  record.WRITESTRING("Update", "Datei", identity);
  record.WRITEINT("Update", "Versuche", attempts + 1);
  updaterPid_ = o_.startProgram(copy);
  if (updaterPid_ > 0) {
    record.WRITESTRING("Update", "Kopie", copyFolder);
    record.WRITEINT("Update", "Prozess", updaterPid_);
  } else {
    update::removePrivateCopy(copyFolder);
  }
  return true;
}

bool StartSequence::tryAgain(const std::string& newVersion, int attempts, bool& told) {
  const std::string prg = globalText("QXPRGNAME");
  const std::string current = globalText("QXVERSION");
  if (attempts == 1)
    return ui_.yesNo("Update",
                     joinLines({"Das Update auf die Version " + trimBlanks(newVersion) +
                                    " wurde schon einmal gestartet, ist aber nicht abgeschlossen worden:",
                                prg + " hat noch die Version " + current + ".", "",
                                "Soll das Update jetzt noch einmal gestartet werden?", "",
                                "Mit \"Nein\" wird " + prg + " ohne das Update geöffnet; es wird nichts verändert."}));
  // The second attempt failed as well: no more tries of this download.
  if (!told)
    ui_.info("Hinweis",
             joinLines({"Das Update auf die Version " + trimBlanks(newVersion) +
                            " konnte auch beim zweiten Versuch nicht abgeschlossen werden.",
                        "", prg + " wird jetzt ohne das Update geöffnet; es wurde nichts verändert.", "",
                        "Bitte lassen Sie das Update von der Systembetreuung prüfen oder laden Sie es",
                        "über \"Hilfe\" > \"Updates über Internet\" neu."}));
  told = true;
  return false;
}

bool StartSequence::diskSpaceEnds() {
  double mb = o_.freeMegabytes(currentFolder_);
  if (mb < 0) return false;  // not measurable: no rule to apply
  if (mb < kWarnBelowMb) ui_.textBox("WARNUNG", lowDiskText(mb, globalText("QXPRGNAME")), 16);
  mb = o_.freeMegabytes(currentFolder_);
  if (mb >= 0 && mb < kEndBelowMb) {
    ui_.infoBox("Hinweis", "Programm wird beendet!");
    return true;
  }
  return false;
}

}  // namespace qx::app
