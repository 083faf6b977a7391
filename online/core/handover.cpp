#include "online/core/handover.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <utility>
#include <vector>

#include "foundation/folderroutines.h"
#include "foundation/globals.h"
#include "foundation/inifile.h"
#include "foundation/startini.h"
#include "foundation/strings.h"
#include "foundation/text.h"
#include "foundation/trace.h"
#include "online/core/heldstart.h"
#include "online/core/privatecopy.h"
#include "online/core/updatecheck.h"
#include "online/core/updatelist.h"
#include "online/core/updaterprocess.h"
#include "online/core/version.h"
#include "platform/win/failpoint.h"
#include "platform/win/process.h"
#include "platform/win/files.h"

namespace qx::online {

bool CHECKEXE() {
  QX_TRACE("CHECKEXE");
  return win::isRegularFile(win::resolveCase(globalText("CUPDATEPFAD") + update::kUpdater));
}

namespace {

// Which file this is: device, inode and time of its last change.
std::string fileIdentity(const std::string& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return {};
  return std::to_string(st.st_dev) + "-" + std::to_string(st.st_ino) + "-" + std::to_string(st.st_mtim.tv_sec) + "." +
         std::to_string(st.st_mtim.tv_nsec);
}

// The hand-over lock of a user folder, held while the object lives. A file
// in its place that is no regular file, or one that cannot be locked, is
// logged and the hand-over goes on without the lock.
class HandOverLock {
 public:
  explicit HandOverLock(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    struct stat st{};
    if (fd_ >= 0 && (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode))) {
      ::close(fd_);
      fd_ = -1;
    }
    int rc = -1;
    while (fd_ >= 0 && (rc = ::flock(fd_, LOCK_EX)) != 0 && errno == EINTR) {
    }
    if (rc != 0) std::fprintf(stderr, "update hand-over not locked: %s\n", path.c_str());
  }
  // Unlocked explicitly: a process started meanwhile may share the open file until it runs its program.
  ~HandOverLock() {
    if (fd_ < 0) return;
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
  }
  HandOverLock(const HandOverLock&) = delete;
  HandOverLock& operator=(const HandOverLock&) = delete;

 private:
  int fd_ = -1;
};

// After a hand-over of this version that did not lead to it: whether to
// try once more (asked after the first, refused after the second).
bool tryAgain(const HandOverUi& ui, const std::string& newVersion, int attempts, bool& told) {
  const std::string prg = globalText("QXPRGNAME");
  const std::string current = globalText("QXVERSION");
  if (attempts == 1)
    return ui.yesNo("Update",
                     joinLines({"Das Update auf die Version " + shownVersion(newVersion) +
                                    " wurde schon einmal gestartet, ist aber nicht abgeschlossen worden:",
                                prg + " hat noch die Version " + current + ".", "",
                                "Soll das Update jetzt noch einmal gestartet werden?", "",
                                "Mit \"Nein\" wird " + prg + " ohne das Update geöffnet; es wird nichts verändert."}));
  // The second attempt failed as well: no more tries of this download.
  if (!told)
    ui.info("Hinweis",
             joinLines({"Das Update auf die Version " + shownVersion(newVersion) +
                            " konnte auch beim zweiten Versuch nicht abgeschlossen werden.",
                        "", prg + " wird jetzt ohne das Update geöffnet; es wurde nichts verändert.", "",
                        "Bitte lassen Sie das Update von der Systembetreuung prüfen oder laden Sie es",
                        "über \"Hilfe\" > \"Updates über Internet\" neu."}));
  told = true;
  return false;
}

// The record of one hand-over, as written before its updater runs.
struct Record {
  std::string version, identity, copyFolder;
  int attempts = 0;
  update::UpdaterProcess process;
};

// Writes the record and reads it back; false when any of it did not reach
// the file as written.
bool writeRecord(INIFILE& file, const Record& r) {
  const std::vector<std::pair<const char*, std::string>> entries = {
      {"Version", r.version},      {"Datei", r.identity},         {"Versuche", std::to_string(r.attempts)},
      {"Kopie", r.copyFolder},     {"Prozess", std::to_string(r.process.pid)},
      {"Start", r.process.start},  {"Boot", r.process.boot},      {"Rechner", r.process.host},
  };
  file.DELETESECTION("Update");
  bool ok = file.LASTWRITEOK();
  for (const auto& [key, value] : entries) {
    if (!ok) break;
    file.WRITESTRING("Update", key, value);
    ok = file.LASTWRITEOK();
  }
  for (const auto& [key, value] : entries) ok = ok && ALLTRIM(file.GETSTRING("Update", key)) == ALLTRIM(value);
  return ok;
}

update::UpdaterProcess recordedProcess(const INIFILE& record) {
  return {record.GETINT("Update", "Prozess"), ALLTRIM(record.GETSTRING("Update", "Start")),
          ALLTRIM(record.GETSTRING("Update", "Boot")), ALLTRIM(record.GETSTRING("Update", "Rechner"))};
}

std::string stillRunningText(const std::string& version) {
  const std::string prg = globalText("QXPRGNAME");
  return joinLines({"Das Update auf die Version " + shownVersion(version) + " läuft noch.", "",
                    prg + " kann erst wieder geöffnet werden, wenn das Update beendet ist;",
                    "es wurde nichts gestartet.", "",
                    "Bitte warten Sie, bis das Update fertig ist, und starten Sie " + prg + " dann neu.",
                    "Reagiert das Update nicht mehr, beenden Sie es oder starten Sie den Computer neu."});
}

std::string recordRefusedText(const std::string& version, const std::string& path) {
  const std::string prg = globalText("QXPRGNAME");
  return joinLines({"Das Update auf die Version " + shownVersion(version) + " kann nicht gestartet werden:",
                    "Die Datei", path,
                    "kann nicht geschrieben werden (die Festplatte ist voll, oder an ihrer Stelle steht",
                    "etwas anderes als diese Datei). Ohne sie ließe sich beim nächsten Start nicht",
                    "erkennen, ob das Update abgeschlossen wurde.", "", "Es wurde nichts installiert.", "",
                    "Soll das Update trotzdem jetzt gestartet werden?", "",
                    "Mit \"Nein\" wird " + prg + " ohne das Update geöffnet. Bitte sorgen Sie für freien Platz",
                    "oder lassen Sie die Datei von der Systembetreuung prüfen."});
}

}  // namespace

bool handOverUpdate(const HandOverFacts& facts, const HandOverUi& ui, pid_t& updaterPid) {
  std::string folder = globalText("CUPDATEPFAD");
  std::string current = globalText("QXVERSION");
  const HandOverLock lock(facts.userFolder + "QXUpdate.lock");
  // The last hand-over of this workstation: its private copy goes once the
  // updater has ended; the record goes once its version is installed.
  INIFILE record(facts.userFolder + kHandOverFile);
  const std::string tried = ALLTRIM(record.GETSTRING("Update", "Version"));
  const std::string oldCopy = ALLTRIM(record.GETSTRING("Update", "Kopie"));
  const update::UpdaterProcess oldProcess = recordedProcess(record);
  const bool oldRuns = !oldCopy.empty() && update::updaterRuns(oldProcess);
  const bool pending = !tried.empty() && CHECKVERSION(tried, current);
  // The updater of an update not yet installed still runs: nothing else starts meanwhile.
  if (oldRuns && pending) {
    ui.info("Hinweis", stillRunningText(tried));
    updaterPid = -1;
    return true;
  }
  if (!oldCopy.empty() && !oldRuns) {
    // A copy recorded on another computer lies in that computer's temporary folder.
    if (oldProcess.host.empty() || oldProcess.host == win::workstationName()) update::removePrivateCopy(oldCopy);
    record.WRITESTRING("Update", "Kopie", "");
  }
  if (!tried.empty() && !pending) {
    if (oldRuns) {
      for (const char* key : {"Version", "Datei", "Versuche", "Gemeldet"}) record.DELETEENTRY("Update", key);
    } else {
      record.DELETESECTION("Update");
    }
  }

  std::string versionInf = win::resolveCase(folder + update::kVersionFile);
  if (!win::isRegularFile(versionInf)) return false;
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
  std::string copy =
      win::failAt(failpoint::kHandOverCopy) ? std::string() : update::makePrivateCopy(v.updater, v.updaterHash);
  if (copy.empty()) {
    ui.alert("Hinweis", kUntrustedUpdate);
    update::removeStagedFiles(folder);
    return false;
  }
  const std::string copyFolder = copy.substr(0, copy.rfind('/'));

  // The record names the updater's process before the updater runs: its
  // process is made held, and runs only once the record reads back right.
  std::optional<update::HeldStart> held;
  if (!facts.startProgram) held.emplace(copy);
  Record rec{ALLTRIM(newVersion), identity, copyFolder, attempts + 1, {}};
  if (held && held->pid() > 0) rec.process = update::describeProcess(held->pid());
  if (win::failAt(failpoint::kHandOverRecord) || !writeRecord(record, rec)) {
    std::fprintf(stderr, "update record not written: %s\n", record.FullPath().c_str());
    if (held) held->cancel();
    if (!ui.noYes("Update", recordRefusedText(ALLTRIM(newVersion), record.FullPath()))) {
      update::removePrivateCopy(copyFolder);
      return false;
    }
    // Asked for all the same: without a record, the copy stays behind.
    held.reset();
    if (!facts.startProgram) held.emplace(copy);
  } else {
    ui.info("Hinweis", joinLines({"Ihr QX-Projekt hat die Version " + current + ".",
                                   "Es wurde die Updateversion " + shownVersion(newVersion) + " gefunden.", "",
                                   "Um diese Aktualisierung zu installieren, muss das",
                                   "Programm jetzt beendet werden.", "",
                                   "Das Update wird dann automatisch gestartet."}));
  }
  if (held) {
    const pid_t pid = held->pid();
    updaterPid = held->release() ? pid : -1;
  } else {
    updaterPid = facts.startProgram(copy);
    if (updaterPid > 0 && ALLTRIM(record.GETSTRING("Update", "Kopie")) == copyFolder) {
      const update::UpdaterProcess p = update::describeProcess(updaterPid);
      record.WRITEINT("Update", "Prozess", updaterPid);
      record.WRITESTRING("Update", "Start", p.start);
    }
  }
  if (updaterPid <= 0) update::removePrivateCopy(copyFolder);
  return true;
}

}  // namespace qx::online
