#include "app/core/startsequence.h"

#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

#include <QtGlobal>

#include "app/core/diskspace.h"
#include "app/core/folders.h"
#include "app/core/schooldata.h"
#include "app/core/schoolparam.h"
#include "app/core/tableerrors.h"
#include "data/safecommit.h"
#include "data/userregister.h"
#include "data/writerlease.h"
#include "datasafety/core/backup.h"
#include "datasafety/datafolder/netzwerk.h"
#include "foundation/error.h"
#include "foundation/folderroutines.h"
#include "foundation/globals.h"
#include "foundation/inifile.h"
#include "foundation/paths.h"
#include "foundation/strings.h"
#include "foundation/sysinfo.h"
#include "foundation/text.h"
#include "platform/win/files.h"
#include "platform/win/process.h"
#include "platform/win/profile.h"
#include "projectdays/core/assignment.h"
#include "foundation/trace.h"

namespace fs = std::filesystem;

namespace qx::app {

std::string SYSINFO_GETCOMPUTERNAME() {
  QX_TRACE("SYSINFO_GETCOMPUTERNAME");
  return win::computerName();
}

std::string SYSINFO_GETUSERNAME() {
  QX_TRACE("SYSINFO_GETUSERNAME");
  if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_name && *pw->pw_name) return pw->pw_name;
  if (const char* u = std::getenv("USER"); u && *u) return u;
  // Never empty: an empty user name would lock the login.
  return std::to_string(::geteuid());
}

std::string SYSINFO_GETEXEPATH() {
  QX_TRACE("SYSINFO_GETEXEPATH");
  std::string path = programPath();
  auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

StartSequence::StartSequence(StartUi& ui, StartOptions options) : ui_(ui), o_(std::move(options)) {
  if (!o_.freeMegabytes) o_.freeMegabytes = freeMegabytes;
  if (o_.computerName.empty()) o_.computerName = SYSINFO_GETCOMPUTERNAME();
  if (o_.userName.empty()) o_.userName = SYSINFO_GETUSERNAME();
}

StartSequence::~StartSequence() {
  data::leaveRegister();
  win::setDefaultFolder("");
}

StartEnd StartSequence::run() {
  ui_.initialize();
  ui_.runtimeSettings();
  INSTALLERRORHANDLER();
  installTableErrorHandler();

  // School number and text.
  SchoolParameter p = parseSchoolParameter(o_.args);
  if (p.refused) ui_.alert("Hinweis", refusedParameterText(p.parameterText));
  school_ = p.school;

  std::string user = ALLTRIM(o_.userName);
  std::string computer = ALLTRIM(o_.computerName);

  if (auto end = enterSettingsFolder(computer, user)) return *end;
  if (auto end = openDataFolder()) return *end;
  loadSettings();
  if (auto end = claimStart()) return *end;

  if (ui_.officeIndexerRuns()) ui_.showIndexerNotice();

  if (diskSpaceEnds()) return StartEnd::DiskFull;

  LOADSCHULDATEN();
  recordCardIndexFolder();

  if (!loggedIn(user)) return StartEnd::LoginRefused;

  enterRegister();
  ui_.showMainWindow();
  recountCutAssignment();
  offerUpdateAndFeed();

  ui_.exec();
  data::leaveRegister();
  AXITGLOBAL();
  return StartEnd::Normal;
}

std::optional<StartEnd> StartSequence::enterSettingsFolder(const std::string& computer, const std::string& user) {
  SETGLOBAL("CPRGPFAD", CHECKPATH(o_.programFolder));
  // A settings folder the system cannot hold: told, nothing is created.
  if (std::string problem = settingsRootProblem(o_.programFolder); !problem.empty()) {
    ui_.alert("Hinweis", problem);
    AXITGLOBAL();
    return StartEnd::SettingsDamaged;
  }
  settings_ = settingsRootFor(o_.programFolder) + school_ + "/";
  SETGLOBAL(kSettingsFolderGlobal, settings_);

  // User folder: the current folder once it exists.
  std::error_code ec;
  currentFolder_ = win::withSlash(fs::current_path(ec).string());
  userFolder_ = settings_ + userFolderName(computer, user) + "/";
  if (ISFOLDER(userFolder_)) {
    if (!o_.changeFolder || ::chdir(userFolder_.c_str()) == 0) currentFolder_ = userFolder_;
  } else {
    MAKEFOLDERPATH(userFolder_);
  }
  return std::nullopt;
}

std::optional<StartEnd> StartSequence::openDataFolder() {
  SETGLOBAL("ISBACKUP", false);
  // A settings file that lost its data folder is damaged: no switch to an empty default folder.
  if (std::string problem = dataFolderProblem(); !problem.empty()) {
    ui_.alert("Hinweis", problem);
    return StartEnd::SettingsDamaged;
  }
  PFADE(school_);
  VERZEICHNIS(school_);
  // A data folder that is not there is told in plain words; nothing is created in its place.
  if (!ISFOLDER(win::resolveCase(globalDataFolder()))) {
    ui_.alert("Datenordner nicht gefunden",
              missingDataFolderText(globalDataFolder(), settings_ + kSettingsFileName));
    AXITGLOBAL();
    return StartEnd::NoDataFolder;
  }
  return std::nullopt;
}

void StartSequence::loadSettings() {
  if (school_ == "001" &&
      CHECKWS_UPDATE(settings_, [this](const std::string& c, const std::string& t) { ui_.info(c, t); }))
    ui_.info("Update-Info", "Es wurden Daten aus der Vorgängerversion eingelesen.");
  GENERATEGLOBALS(o_.exeName, o_.programFolder);
  ui_.makeDrawingObjects();
  // Files named without a folder (tables, the error log) are the data folder's.
  win::setDefaultFolder(win::resolveCase(globalDataFolder()));
  INIDATEI();
  CHECKIE();
  SETGLOBAL("CUPDATEPFAD", win::withSlash(win::resolveCase(globalDataFolder() + "UPDATE")));
}

std::optional<StartEnd> StartSequence::claimStart() {
  // While the program runs, another start only brings it to the front: an
  // update waits for the next start after it is closed.
  if (o_.holdInstance) {
    instance_ = o_.holdInstance(o_.instanceFolder, [this] { ui_.raiseRunningWindow(); });
    if (!instance_) return StartEnd::OtherInstance;
  }
  if (o_.handOverUpdate && o_.handOverUpdate(ui_, o_, userFolder_, updaterPid_)) return StartEnd::HandOver;
  // A backup cut short on the drive of the last backup leaves its slot whole.
  datasafety::settleRegisteredBackupDrive();
  return std::nullopt;
}

void StartSequence::recordCardIndexFolder() {
  // The card-index program's data folder, kept for the record in the
  // user's own settings file.
  if (ISFOLDER(userFolder_)) {
    INIFILE own(userFolder_ + globalText("QXINIDATEI"));
    own.WRITESTRING("Setup", "QXDatenVerzeichnis", WININIFILE().GETSTRING("MEROVIAL", "Datenpfad"));
  }
}

bool StartSequence::loggedIn(const std::string& user) {
  std::string prg = globalText("QXPRGNAME");
  int result = ui_.login(prg + " starten", globalText("CNS"), user,
                         [](const std::string& u, const std::string& pw) { return CHECKPASSWORT(u, pw); });
  if (result != 1) {
    ui_.infoBox("Passwort-Eingabe",
                joinLines({"Abbruch durch Anwender,", "oder falsches Passwort!", "", prg + " wird beendet!"}));
    AXITGLOBAL();
    return false;
  }
  return true;
}

void StartSequence::enterRegister() {
  // This workstation stands in the data folder's register until its clean end.
  const std::string dataFolder = globalDataFolder();
  // A data folder without locks between workstations is named at every start, as long as it stays there;
  // one workstation at a time writes there.
  const datasafety::EnteredFolder entered = datasafety::enterDataFolder(dataFolder);
  if (!entered.locks.ok)
    ui_.alert("Hinweis", datasafety::noLocksText(dataFolder, entered.locks.fsType) +
                             "\r\n\r\nDieser Hinweis erscheint bei jedem Start, solange das Datenverzeichnis dort liegt.");
  // A register folder that is no folder (or not ours to write in) is named as such.
  if (!entered.registerProblem.empty()) ui_.alert("Hinweis", entered.registerProblem);
  // A restore or import cut short by a crash is rolled back before any
  // table is opened; a journal that may not be carried out is told and
  // kept. Under the data folder's gate: where another workstation holds
  // it, what it left is left to that one.
  if (const data::CommitRecovery rec = data::recoverCommit(dataFolder); !rec.clean) {
    qWarning("commit recovery: %s", rec.detail.c_str());
    if (!rec.message.empty()) ui_.alert("Hinweis", rec.message);
  }
}

void StartSequence::recountCutAssignment() {
  // The tables checked and reorganised, the register entered: counters that
  // an assignment cut between its writes left behind are counted again.
  const projectdays::CutRecount r = projectdays::recountAfterCut(globalDataFolder());
  if (!r.marked) return;
  // Like the check before it, the recount does not keep the data folder for this workstation.
  if (!data::releaseWriterLease()) qWarning("start: the writer lease is given back once idle");
  if (r.text.empty()) return;
  if (r.recounted)
    ui_.info("Hinweis", r.text);
  else
    ui_.alert("Hinweis", r.text);
}

void StartSequence::offerUpdateAndFeed() {
  std::string ini = globalSettingsFolder() + globalText("QXINIDATEI");
  INIFILE settingsFile(ini);
  if (settingsFile.GETINT("Setup", "CheckUpdate") == 1) ui_.checkUpdateStart();
  if (settingsFile.GETINT("Setup", "CheckRSS") == 1) {
    if (GETGLOBAL("IEVERSION").number() > 6)
      ui_.getFeed();
    else
      ui_.info("Info", joinLines({"Das Abrufen der QX-Nachrichten kann nur mit",
                                  "installiertem Internet Explorer ab Version 7 erfolgen."}));
  }
}

std::string missingDataFolderText(const std::string& folder, const std::string& settingsFile) {
  return joinLines({"Der Datenordner", folder, "ist nicht vorhanden.", "",
                    "Er ist in der Datei", settingsFile, "beim Eintrag \"Datenverzeichnis\" angegeben.",
                    "Bitte prüfen Sie dort die Schreibweise und starten Sie das Programm dann neu.", "",
                    "Es wurde nichts verändert; das Programm wird beendet."});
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
