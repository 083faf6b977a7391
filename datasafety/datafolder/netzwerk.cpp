/*
 * Checks and applies a new data folder. netzOk picks the server branch when page 2 names a folder.
 * That branch creates a fresh folder and copies the data, UPDATE and report files into it with
 * read-back checks, while every table is held exclusively. Otherwise, when page 1 has changed, the
 * peer branch accepts an existing folder holding PROJEKTE.DBF. Both branches check lock support,
 * refuse while other workstations are active, close the program's own data windows and store the
 * folder in the settings file. After storing, the globals, default folder and register entry move
 * to the new folder. byteRangeLocks judges lock support from the mount or by a two-handle probe,
 * and tests may replace it via setLockSupportProbe.
 */
#include "datasafety/datafolder/netzwerk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <vector>

#include "data/userregister.h"
#include "data/writerlease.h"
#include "datasafety/datafolder/netzwerk_testing.h"
#include "foundation/globals.h"
#include "foundation/inifile.h"
#include "foundation/paths.h"
#include "foundation/strings.h"
#include "foundation/trace.h"
#include "platform/win/files.h"
#include "platform/win/text.h"
#include "platform/win/volumes.h"
#include "platform/xbase/lock.h"

namespace qx::datasafety {

namespace lb = qx::xbase::lockbytes;

const char* const kAccessFailedHead = "QX-Projekt kann auf den gewünschten Datenpfad\r\n\r\n";
const char* const kNoFolderText =
    "Es ist kein Datenverzeichnis angegeben.\r\n\r\nEs wurde nichts geändert. Bitte geben Sie das Verzeichnis "
    "an, in dem die Daten liegen sollen.";

namespace {

const char* const kSettingsSection = "Setup";
const char* const kSettingsKey = "Datenverzeichnis";

// A folder text as a folder: trimmed, one "/" at the end.
std::string folderOf(const std::string& text) { return CHECKPATH(ALLTRIM(text)); }

std::string settingsFile() { return globalSettingsFolder() + globalText("QXINIDATEI"); }

// Copies one file and reads both back: true only when the copy holds the same bytes.
bool copyChecked(const std::string& from, const std::string& to) {
  // Both files are read whole into memory; if either cannot be read, the copy counts as failed.
  if (!win::copyFileSafely(from, to)) return false;
  const auto a = win::readFile(from);
  const auto b = win::readFile(to);
  return a && b && *a == *b;
}

// Every plain file of `from` into `to`; the first that fails is named.
bool copyFolder(const std::string& from, const std::string& to, std::string* failed) {
  // Only plain files are copied, with no subfolders. It stops at the first failure, and files
  // already copied stay.
  for (const std::string& name : win::plainFiles(from))
    if (!copyChecked(from + name, to + name)) {
      *failed = from + name;
      return false;
    }
  return true;
}

// The tables of the data folder held exclusively while they are copied:
// nobody (another workstation, a window of this program) has them open.
class TableHold {
 public:
  // False when a table is in use elsewhere.
  bool take(const std::string& folder) {
    // A table that cannot be opened read-write is skipped.
    for (const std::string& name : win::plainFiles(folder)) {
      if (!win::hasExtension(name, ".dbf")) continue;
      const int fd = ::open((folder + name).c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
      if (fd < 0) continue;  // not ours to write: copied as it is
      // The handle is kept even when its lock fails, so the destructor closes it. The holds last
      // until the TableHold goes, which in serverBranch covers the whole copy.
      fds_.push_back(fd);
      if (!lb::tryLock(fd, lb::kOpenByte, lb::Mode::Write)) return false;
    }
    return true;
  }
  ~TableHold() {
    for (int fd : fds_) {
      lb::unlock(fd, lb::kOpenByte);
      ::close(fd);
    }
  }

 private:
  std::vector<int> fds_;
};

bool hasOption(const std::string& options, const std::string& name) {
  // The mount options are split at commas and must match exactly: "rw,nobrl,vers=3.0" has "nobrl",
  // but "nobrl=1" would not.
  std::istringstream in(options);
  std::string o;
  while (std::getline(in, o, ','))
    if (o == name) return true;
  return false;
}

std::string lockWarning(const std::string& folder, const std::string& fsType) {
  return noLocksText(folder, fsType) + "\r\n\r\nTrotzdem dieses Verzeichnis verwenden?";
}

std::function<LockSupport(const std::string&)>& lockProbe() {
  static std::function<LockSupport(const std::string&)> probe;
  return probe;
}

LockSupport lockSupport(const std::string& folder) { return byteRangeLocks(folder); }

// Nobody else may work in the current data folder while it is left: its windows would go on in the old one.
bool othersRefuse(NetzUi& ui) {
  const std::string busy =
      data::othersActiveRefusal(globalDataFolder(), "Der Wechsel des Datenverzeichnisses ist");
  // A non-empty text is the refusal and is shown to the user.
  if (busy.empty()) return false;
  ui.info(busy, "Hinweis");
  return true;
}

// The user's choice on a folder without locks; true: go on.
bool acceptLocks(const std::string& folder, NetzUi& ui) {
  const LockSupport s = lockSupport(folder);
  // The question is asked only when locks are missing.
  return s.ok || ui.question(lockWarning(folder, s.fsType), "WARNUNG!");
}

// Own data windows are closed before the tables are copied or the folder
// switched; false when the user would rather keep them.
bool closeOwnWindows(const NetzHost& host, NetzUi& ui) {
  // Without a hasDataWindows callback, no windows are assumed. After closing, it asks again, so a
  // window that stays open still refuses.
  if (!host.hasDataWindows || !host.hasDataWindows()) return true;
  if (!ui.question("Dafür werden die geöffneten Fenster mit Schüler- und Projektdaten geschlossen.\r\n\r\n"
                   "Fortfahren?",
                   "Abfrage"))
    return false;
  if (host.closeDataWindows) host.closeDataWindows();
  return !host.hasDataWindows();
}

bool storeFolder(const std::string& folder, NetzUi& ui) {
  INIFILE ini(settingsFile());
  ini.WRITESTRING(kSettingsSection, kSettingsKey, folder);
  // LASTWRITEOK reports whether that write reached the file.
  if (ini.LASTWRITEOK()) return true;
  ui.info("Die Einstellungen konnten nicht gespeichert werden:\r\n" + ini.FullPath() +
              "\r\n\r\nDas Programm arbeitet weiter mit dem bisherigen Datenverzeichnis.",
          "Hinweis");
  return false;
}

const char* const kNothingChanged =
    "\r\n\r\nEs wurden keine Einstellungen geändert; das Programm arbeitet weiter mit dem bisherigen "
    "Datenverzeichnis.";

// Server branch; true when the data are in the new folder and stored.
bool serverBranch(const std::string& v, NetzUi& ui, const NetzHost& host, std::string* newFolder) {
  std::string target = ALLTRIM(v);
  const PathForm form = pathForm(target);
  // URL and UNC forms get the mount hint. Any other non-absolute form names its first two
  // characters as the drive: "D:\daten" gives "Laufwerk D: nicht vorhanden!".
  if (form == PathForm::Url || form == PathForm::Unc) {
    ui.info(mountHint(target), "Hinweis");
    return false;
  }
  if (form != PathForm::Absolute) {
    ui.info("Laufwerk " + target.substr(0, 2) + " nicht vorhanden!", "Hinweis");
    return false;
  }
  while (target.size() > 1 && target.back() == '/') target.pop_back();
  const std::string parent = GETROOT(target);
  if (!win::isFolder(parent)) {
    ui.info("Laufwerk " + parent + " nicht vorhanden!", "Hinweis");
    return false;
  }
  // The data are never copied into a folder that already exists.
  if (win::entryExists(target)) {
    ui.info("Verzeichnis kann nicht angelegt werden,\r\nda es bereits existiert!\r\nDeshalb wurden auch keine Daten "
            "kopiert!",
            "Hinweis");
    return false;
  }
  // Lock support is checked on the parent, since the target does not exist yet. The user is asked
  // before the other refusals and before the tables are held.
  if (!acceptLocks(parent, ui)) return false;
  if (othersRefuse(ui)) return false;
  if (!closeOwnWindows(host, ui)) return false;

  const std::string data = globalDataFolder();
  TableHold hold;
  if (!hold.take(data)) {
    ui.info("Die Daten werden gerade an einem anderen Arbeitsplatz benutzt.\r\n"
            "Sie werden nur kopiert, wenn kein anderer Arbeitsplatz sie geöffnet hat, damit keine Eingabe verloren "
            "geht.\r\n\r\n"
            "Es wurde nichts geändert. Bitte beenden Sie QX-Projekt an den anderen Arbeitsplätzen und versuchen Sie "
            "es noch einmal.",
            "Hinweis");
    return false;
  }
  // New folders only, shared as the folder they are made in (several logins on a server).
  const auto makeNew = [](const std::string& f) { return !win::entryExists(f) && win::makeRealFolder(f, 0777); };
  if (!makeNew(target)) {
    ui.info("Verzeichnis konnte nicht angelegt werden!", "Hinweis");
    return false;
  }
  const std::string dest = target + "/";
  std::string failed;
  bool ok = copyFolder(data, dest, &failed);
  if (ok) {
    // A failed UPDATE folder is only reported; ok stays true and the copy goes on. Its contents
    // are copied only when the data folder has an UPDATE folder in any case.
    if (!makeNew(dest + "UPDATE")) {
      ui.info("Verzeichnis \\DATEN\\UPDATE konnte nicht angelegt werden!", "Hinweis");
    } else {
      const std::string from = win::resolveCase(data + "UPDATE");
      if (win::isFolder(from)) ok = copyFolder(from + "/", dest + "UPDATE/", &failed);
    }
  }
  if (ok) {
    if (!makeNew(dest + "Report")) {
      ui.info("Verzeichnis \\DATEN\\REPORT konnte nicht angelegt werden!", "Hinweis");
    } else {
      // The report files come from the CREPPFAD global, not from the data folder.
      const std::string from = win::resolveCase(globalText("CREPPFAD"));
      if (win::isFolder(from)) ok = copyFolder(CHECKPATH(from), dest + "Report/", &failed);
    }
  }
  if (!ok) {
    ui.info("Die Datei\r\n" + failed + "\r\nkonnte nicht in das neue Verzeichnis kopiert werden." + kNothingChanged +
                "\r\n\r\nDas neu angelegte Verzeichnis\r\n" + dest + "\r\nbleibt zur Prüfung erhalten.",
            "Hinweis");
    return false;
  }
  ui.info("Die Daten wurden in das neue Verzeichnis kopiert!", "Hinweis");
  // The data are already copied when storing fails; the message says the old folder stays in use.
  if (!storeFolder(dest, ui)) return false;
  *newFolder = dest;
  return true;
}

// StayOpen makes netzOk return without closing the dialog, so the user can correct the entry.
enum class Peer { Done, Failed, StayOpen };

Peer peerBranch(const std::string& p, NetzUi& ui, const NetzHost& host, std::string* newFolder) {
  const std::string typed = ALLTRIM(p);
  if (typed.find(' ') != std::string::npos) {
    ui.info("Bitte keine Leerstellen in der Pfadangabe benutzen!", "Hinweis");
    return Peer::StayOpen;
  }
  const std::string folder = folderOf(typed);
  if (!win::isFolder(folder)) {
    ui.info("Das angegebene DATEN-Verzeichnis existiert nicht!", "Warnung");
    return Peer::Failed;
  }
  // PROJEKTE.DBF may be in any case.
  if (!win::existsNoCase(folder + "PROJEKTE.DBF")) {
    ui.info("Damit die Eingabe für das Datenverzeichnis übernommen\r\nwerden kann, MUSS das Programm auf dem "
            "Computer, auf welchem\r\nsich dieses Datenverzeichnis befindet, jetzt AKTIV sein. \r\nDies ist jedoch "
            "nicht der Fall!",
            "Warnung");
    return Peer::Failed;
  }
  if (!acceptLocks(folder, ui)) return Peer::Failed;
  if (othersRefuse(ui)) return Peer::Failed;
  if (!closeOwnWindows(host, ui)) return Peer::Failed;
  // Unlike the server branch, nothing is copied: the folder is taken as it is.
  if (!storeFolder(folder, ui)) return Peer::Failed;
  *newFolder = folder;
  return Peer::Done;
}

}  // namespace

bool CHECKQXPFAD(const std::string& path) {
  QX_TRACE("CHECKQXPFAD");
  // The path must be absolute after CHECKPATH, and mkstemp must create a unique file in it. That
  // file is removed at once. An empty or relative path gives false.
  const std::string folder = CHECKPATH(path);
  if (folder.empty() || folder[0] != '/') return false;
  std::string name = folder + "1112XXXXXX";
  const int fd = ::mkstemp(name.data());
  if (fd < 0) return false;
  ::close(fd);
  ::unlink(name.c_str());
  return true;
}

PathForm pathForm(const std::string& text) {
  const std::string t = ALLTRIM(text);
  if (t.find("://") != std::string::npos) return PathForm::Url;
  if (t.rfind("\\\\", 0) == 0 || t.rfind("//", 0) == 0) return PathForm::Unc;
  if (!t.empty() && t[0] == '/') return PathForm::Absolute;
  return PathForm::Other;
}

std::string mountHint(const std::string& text) {
  return "Die Pfadangabe\r\n" + ALLTRIM(text) +
         "\r\nist eine Netzwerkadresse. QX-Projekt liest Daten nur aus einem eingebundenen Verzeichnis.\r\n\r\n"
         "Bitte binden Sie die Freigabe zuerst ein (zum Beispiel unter /mnt/server)\r\n"
         "und geben Sie dann dieses Verzeichnis an.";
}

LockDecision lockDecision(const std::string& fsType, const std::string& options) {
  // A FUSE file system on a local block device (ntfs-3g) is one computer's disk.
  if (fsType.rfind("fuse", 0) == 0 && fsType != "fuseblk") return LockDecision::Without;
  if ((fsType == "cifs" || fsType == "smb3") && hasOption(options, "nobrl")) return LockDecision::Without;
  if (fsType.rfind("nfs", 0) == 0 && (hasOption(options, "nolock") || hasOption(options, "local_lock=all") ||
                                      hasOption(options, "local_lock=posix")))
    return LockDecision::Without;
  return LockDecision::Probe;
}

void setLockSupportProbe(std::function<LockSupport(const std::string& folder)> probe) {
  lockProbe() = std::move(probe);
}

std::string noLocksText(const std::string& folder, const std::string& fsType) {
  // An empty file system type is shown as "unbekannt".
  return "Das Datenverzeichnis\r\n" + folder + "\r\nliegt auf einem Dateisystem (" +
         (fsType.empty() ? std::string("unbekannt") : fsType) +
         "), das keine Dateisperren zwischen Arbeitsplätzen kennt.\r\n\r\n"
         "Das bedeutet: Es kann immer nur ein Arbeitsplatz zur Zeit Daten ändern. Ein Arbeitsplatz, der Daten "
         "ändert, behält das Recht dazu, bis er etwa eine halbe Minute lang nichts mehr geändert hat und keine Eingabe "
         "mehr offen ist; solange werden Eingaben an den anderen Arbeitsplätzen abgewiesen und können dann "
         "wiederholt werden. Das gilt auch für Arbeitsplätze, die das Verzeichnis auf anderem Weg erreichen.\r\n\r\n"
         "Binden Sie die Freigabe besser mit dem CIFS- oder NFS-Client des Systems ein (mit Dateisperren) "
         "und stellen Sie das Verzeichnis dann unter \u201EWeiteres\u201C > \u201EExtras\u201C > "
         "\u201ENetzwerk\u201C ein.";
}

LockSupport byteRangeLocks(const std::string& folder) {
  // A test probe, when set, decides alone.
  if (lockProbe()) return lockProbe()(folder);
  LockSupport s;
  const std::string dir = CHECKPATH(folder);
  const auto mount = win::mountHolding(dir);
  const std::string options = mount ? mount->options : std::string();
  s.fsType = mount ? mount->fsType : std::string();
  if (lockDecision(s.fsType, options) == LockDecision::Without) {
    s.ok = false;
    return s;
  }
  // The locks themselves: one open holds a byte, a second must be refused.
  std::string name = dir + "1112XXXXXX";
  const int first = ::mkstemp(name.data());
  // When no file can be created, s is returned unchanged and the write test gives the verdict.
  if (first < 0) return s;  // not writable: the write test says so
  const int second = ::open(name.c_str(), O_RDWR | O_CLOEXEC);
  // s.ok turns false when a second handle cannot open the file, the first cannot take the byte, or
  // the second also gets it, which means locks do not exclude each other.
  if (second < 0 || !lb::tryLock(first, lb::kRunByte, lb::Mode::Write) ||
      lb::tryLock(second, lb::kRunByte, lb::Mode::Write))
    s.ok = false;
  if (second >= 0) ::close(second);
  ::close(first);
  ::unlink(name.c_str());
  return s;
}

EnteredFolder enterDataFolder(const std::string& folder, std::chrono::seconds heartbeat) {
  EnteredFolder e;
  e.registered = data::enterRegister(folder, heartbeat);
  e.locks = byteRangeLocks(folder);
  // Without locks, writing needs the lease; with locks, the lease is only watched.
  if (!e.locks.ok)
    data::requireWriterLease(folder);
  else
    data::watchWriterLease(folder);  // another workstation may find the folder without locks
  if (!e.registered) {
    std::string problem = data::registerFolderProblem(folder);
    // An empty problem text becomes "nicht zu benutzen". The last argument is true when locks are
    // missing or a lease is marked on the folder.
    if (problem.empty()) problem = "nicht zu benutzen";
    e.registerProblem = data::registerFolderText(folder, problem, !e.locks.ok || data::writerLeaseMarked(folder));
  }
  return e;
}

AccessVerdict accessTest(const std::string& typed) {
  const std::string path = CHECKPATH(typed);
  // Checks run in order (empty path, network address, write test, locks), and the first failure is
  // returned.
  if (path.empty()) return {false, kNoFolderText, "WARNUNG!"};
  if (pathForm(path) == PathForm::Url || pathForm(path) == PathForm::Unc)
    return {false, mountHint(typed), "WARNUNG!"};
  if (!CHECKQXPFAD(path))
    return {false, accessWarning("Das Programm kann auf den gewünschten Datenpfad\r\n\r\n", path), "WARNUNG!"};
  if (const LockSupport s = lockSupport(path); !s.ok) return {false, noLocksText(path, s.fsType), "WARNUNG!"};
  return {true, "Datenpfad ist in Ordnung!", "Info"};
}

std::string accessWarning(const std::string& lead, const std::string& path) {
  return lead + path + "\r\n\r\n" + "nicht zugreifen! Bitte überprüfen Sie, ob Sie uneingeschränkte" + "\r\n" +
         "Rechte für den Zugriff auf dieses Verzeichnis haben." + "\r\n\r\n" +
         "Oder wählen Sie ein anderes Verzeichnis als Datenverzeichnis!";
}

NetzResult netzOk(const std::string& p, const std::string& v, NetzUi& ui, const NetzHost& host) {
  NetzResult r;
  // A non-blank page 2 decides that the server branch runs.
  const bool server = !ALLTRIM(v).empty();
  // 1. Page 1's folder must take files; a network address is refused with a hint.
  // Left empty, it is no folder at all (never the root); the server page may still name one.
  if (CHECKPATH(p).empty()) {
    if (!server) {
      ui.warning(kNoFolderText, "WARNUNG!");
      return r;
    }
  } else {
    const PathForm pf = pathForm(p);
    if (pf == PathForm::Url || pf == PathForm::Unc) {
      ui.info(mountHint(p), "Hinweis");
      return r;
    }
    if (!CHECKQXPFAD(p)) {
      ui.warning(accessWarning(kAccessFailedHead, p), "WARNUNG!");
      return r;
    }
  }
  // 2. The stored folder.
  const std::string stored = INIFILE(settingsFile()).GETSTRING(kSettingsSection, kSettingsKey);
  // Both sides are normalised first, so "/daten" and a stored "/daten/ " count as unchanged.
  const bool pageOneChanged = folderOf(p) != folderOf(stored);

  // 3./4. The server branch alone decides when it runs; else the peer branch.
  std::string folder;
  bool done = false;
  // When page 2 is filled, page 1 is ignored even if it changed.
  if (server) {
    done = serverBranch(v, ui, host, &folder);
  } else if (pageOneChanged) {
    const Peer peer = peerBranch(p, ui, host, &folder);
    if (peer == Peer::StayOpen) return r;
    done = peer == Peer::Done;
  }
  if (!done) {
    // The dialog stays open only when page 1 changed and the branch failed. A failed server branch
    // with page 1 unchanged closes it.
    r.closeDialog = !pageOneChanged;
    // The folder stays as it is: one without locks between workstations is named all the same.
    if (!pageOneChanged && !server) {
      const std::string folder = folderOf(p);
      if (const LockSupport s = lockSupport(folder); !s.ok) ui.warning(noLocksText(folder, s.fsType), "WARNUNG!");
    }
    return r;
  }
  // 5.-7. Stored: tell, then switch the running program.
  ui.info("Einstellungen wurden gespeichert!", "Hinweis");
  // The text shown is what the user typed, trimmed, not the normalised folder.
  ui.exclamation("Ab sofort benutzt das Programm das\r\nneue Datenverzeichnis:\r\n" + ALLTRIM(server ? v : p),
                 "ACHTUNG");
  SETGLOBAL("CDATPFAD", Value(folder));
  win::setDefaultFolder(folder);
  // The report path follows the new folder, case-resolved, with a trailing "/".
  SETGLOBAL("CREPPFAD", Value(win::resolveCase(folder + "Report") + "/"));
  // The register entry follows the program to its new folder.
  if (!data::registeredFolder().empty()) enterDataFolder(folder);
  r.closeDialog = true;
  r.switched = true;
  r.folder = folder;
  return r;
}

}  // namespace qx::datasafety
