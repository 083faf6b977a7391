#include "datasafety/import/mediumimport.h"

#include <QtGlobal>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <utility>
#include <vector>

#include "data/dbcheck.h"
#include "data/ui/qtui.h"
#include "data/userregister.h"
#include "data/writeprotect.h"
#include "data/worklock.h"
#include "datasafety/core/passwords.h"
#include "datasafety/dlgkopierziel.h"
#include "datasafety/import/codepage.h"
#include "datasafety/import/diskusb.h"
#include "datasafety/import/mydbserver.h"
#include "datasafety/import/services.h"
#include "datasafety/import/takeover.h"
#include "foundation/diskette.h"
#include "foundation/error.h"
#include "foundation/globals.h"
#include "foundation/paths.h"
#include "foundation/strings.h"
#include "foundation/trace.h"
#include "foundation/ui/progress.h"
#include "platform/gui/messagebox.h"
#include "platform/gui/window.h"
#include "platform/win/failpoint.h"
#include "platform/win/files.h"
#include "platform/win/text.h"
#include "platform/xbase/table.h"
#include "platform/zip/archive.h"

namespace qx::datasafety {

namespace fs = std::filesystem;

MediumServices& mediumServices() {
  static MediumServices services = [] {
    MediumServices m;
    m.pickDrive = [](gui::Window*) { return GETKOPIERZIEL(); };
    m.driveRoot = [](const std::string& letter) { return readyDriveFolder(letter); };
    m.unzipExport = [](const std::string& archive, const std::string& folder) {
      zip::ReadOptions options;
      options.password = exportPassword();
      options.flatten = true;
      const zip::Result r = zip::extractArchive(archive, folder, options);
      if (r) return true;
      qWarning("export package: %s %s", r.entry.c_str(), r.detail.c_str());
      gui::FABMESSAGEALERT("Das Speichermedium kann nicht gelesen werden: " + zip::describe(r) +
                               "\r\nEs wurden keine Schüler eingelesen, die Schülerdaten sind unverändert.",
                           "Hinweis");
      return false;
    };
    return m;
  }();
  return services;
}

namespace {

// A fresh folder for one run below settings + "Import/", removed with its
// contents when the run ends; a link put in its place is removed as a link.
class RunFolder {
 public:
  explicit RunFolder(const std::string& importFolder) {
    std::string templ = importFolder + "Lauf-XXXXXX";
    if (::mkdtemp(templ.data())) path_ = templ + "/";
  }
  ~RunFolder() {
    if (!path_.empty()) win::removeTree(path_);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

const char* const kNothingAppended = "Es wurden keine Schüler eingelesen, die Schülerdaten sind unverändert.";

// The bytes of a file as a short print (size and FNV-1a hash); "-" when it
// does not exist.
std::string fingerprint(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "-";
  std::uint64_t hash = 1469598103934665603ull, size = 0;
  char buf[65536];
  while (in.read(buf, sizeof buf) || in.gcount() > 0) {
    const auto n = static_cast<std::size_t>(in.gcount());
    for (std::size_t i = 0; i < n; ++i) hash = (hash ^ static_cast<unsigned char>(buf[i])) * 1099511628211ull;
    size += n;
  }
  return std::to_string(size) + ":" + std::to_string(hash);
}

// The files of the pupils table as the data folder spells them.
std::vector<std::string> pupilsFiles(const std::string& data) {
  std::vector<std::string> names;
  for (const char* n : {"Schueler.dbf", "Schueler.cdx", "Schueler.fpt"}) {
    const std::string f = win::resolveCase(data + n);
    if (win::isPlainFile(f)) names.push_back(fs::path(f).filename().string());
  }
  return names;
}

// Every order walks exactly the table's visible records (an order with a
// condition walks some of them, each once).
bool ordersInStep(xbase::DBSERVER& table, std::string* detail) {
  std::vector<std::uint32_t> natural;
  // Only the natural order walks the records in the ascending numbers compared below.
  if (!table.SETORDER(0)) {
    *detail = "natural order cannot be selected";
    return false;
  }
  // A failed move ends a walk: the check fails then, too.
  bool moved = table.GOTOP();
  for (; moved && !table.EOF_(); moved = table.SKIP()) natural.push_back(table.RECNO());
  if (!moved) {
    *detail = "the table could not be read: " + table.status().toString();
    return false;
  }
  for (int i = 1; i <= table.ORDERCOUNT(); ++i) {
    const std::string name = table.ORDERNAME(i);
    if (!table.SETORDER(i)) {
      *detail = "order " + name + " cannot be selected";
      return false;
    }
    std::vector<std::uint32_t> walked;
    for (moved = table.GOTOP(); moved && !table.EOF_() && walked.size() <= natural.size(); moved = table.SKIP())
      walked.push_back(table.RECNO());
    if (!moved) {
      *detail = "order " + name + " could not be read: " + table.status().toString();
      return false;
    }
    std::sort(walked.begin(), walked.end());
    const auto info = table.ORDERINFO(name);
    const bool conditional = info && !info->condition.empty();
    const bool unique = std::adjacent_find(walked.begin(), walked.end()) == walked.end();
    const bool match = conditional ? unique && std::includes(natural.begin(), natural.end(), walked.begin(), walked.end())
                                   : walked == natural;
    if (!match) {
      *detail = "order " + name + " walks " + std::to_string(walked.size()) + " of " + std::to_string(natural.size()) +
                " records";
      return false;
    }
  }
  // Every order walked the same records; the one the table is left in does not matter.
  (void)table.SETORDER(0);
  return true;
}

// The code-page mark of a table file, and whether it is known (a file
// whose mark cannot be read counts as unknown, with mark 0).
std::pair<std::uint8_t, bool> knownCodePageMark(const std::string& file) {
  const auto mark = codePageMark(file);
  return {mark.value_or(0), mark && codePageOfMark(*mark)};
}

// Opens the transfer table without its index (its stored order gives the
// class list); false after a box when it cannot be read or holds nobody.
bool openTransfer(const std::string& file, xbase::DBSERVER& trans, const std::string& medium) {
  {
    xbase::Table probe;
    const xbase::Status s = probe.open(file, {.exclusive = false, .readOnly = true});
    if (!s) {
      qWarning("pupil import: %s", s.toString().c_str());
      gui::FABMESSAGEALERT("Die Datei QXTRANS.DBF " + medium + " kann nicht gelesen werden.\r\n" + kNothingAppended,
                           "Hinweis");
      return false;
    }
  }
  // A text that would be garbled is not read at all.
  if (const auto mark = knownCodePageMark(file); !mark.second) {
    gui::FABMESSAGEALERT(unknownCodePageText("QXTRANS.DBF", mark.first, kNothingAppended), "Hinweis");
    return false;
  }
  if (!trans.openWithoutIndex(file)) return false;
  if (trans.RECCOUNT() == 0) {
    gui::FABMESSAGEINFO("Es befinden sich keine Schüler " + medium + ".", "Hinweis");
    (void)trans.CLOSE();  // only read
    return false;
  }
  return true;
}

// The question with the number of pupils and their classes; true for Yes.
bool askToAppend(gui::Window* owner, xbase::DBSERVER& trans, const std::string& where) {
  const std::uint32_t n = trans.RECCOUNT();
  const std::string classes = classList(trans);
  return gui::TEXTBOX(owner, "Abfrage",
                      "Es befinden sich " + std::to_string(n) + " Schüler aus" + "\r\n" + "der Klasse / den Klassen " +
                          classes + "\r\n" + where + "\r\n" +
                          "Diese Schüler werden dem aktuellen Datenbestand HINZUGEFÜGT!" + "\r\n" + "\r\n" +
                          "Sollen diese Schüler eingelesen werden?",
                      gui::MB_YESNO | gui::MB_ICONQUESTION | gui::MB_DEFBUTTON2) == gui::IDYES;
}

}  // namespace

PupilImport appendPupils(gui::Window* owner, xbase::DBSERVER& transfer, const std::vector<std::string>& packageFiles,
                         const PupilAppender& append) {
  PupilImport r;
  auto failed = [&r](PupilImport::Kind kind, std::string detail) {
    r.kind = kind;
    r.detail = std::move(detail);
    qWarning("pupil import: %s", r.detail.c_str());
    return r;
  };
  // The transfer table's code page is checked before anything of the data
  // folder is opened: opening the pupils table may already repair its index.
  if (const auto mark = knownCodePageMark(transfer.table().path()); !mark.second) {
    r.mark = mark.first;
    return failed(PupilImport::UnknownCodePage, "code-page mark " + markText(mark.first));
  }
  const std::string data = CHECKPATH(globalDataFolder());
  // Another workstation at work: nothing is appended, whatever its locks reach.
  if (std::string busy = data::othersActiveRefusal(data, "Das Einlesen ist"); !busy.empty()) {
    r.kind = PupilImport::OthersActive;
    r.text = std::move(busy);
    return r;
  }
  {
    std::vector<std::string> files;
    for (const std::string& n : pupilsFiles(data)) files.push_back(data + n);
    if (const auto locked = data::writeProtectedOf(data, files); !locked.empty()) {
      r.kind = PupilImport::ReadOnly;
      r.text = data::writeProtectedRefusal(locked, data);
      return r;
    }
  }
  // Pupils are added like any other edit: never in the middle of another
  // workstation's assignment, recount or deletion.
  data::WorkLock work(data, data::LockKind::Edit);
  if (work.state() == data::WorkLock::State::Busy) {
    r.kind = PupilImport::Busy;
    return r;
  }
  const std::string pupilsFile = win::resolveCase(data + "Schueler.dbf");
  data::SafeCommit commit(data);
  const std::string stage = commit.stagingFor(data, "Daten");
  if (stage.empty()) return failed(PupilImport::WriteFailed, "no staging folder in " + data);

  // The pupils table is copied under its file lock, so no other
  // workstation's change falls between the copy and its print.
  const std::vector<std::string> names = pupilsFiles(data);
  std::map<std::string, std::string> prints;
  {
    xbase::Table probe;  // a refused lock is no error to report, only a moment to wait for
    if (xbase::Status s = probe.open(pupilsFile); !s) return failed(PupilImport::Refused, s.toString());
    (void)probe.close();  // only opened
    MYDBSERVER live;
    if (!live.open(pupilsFile) || !live.table().lockFile()) return failed(PupilImport::Refused, "pupils table lock");
    for (const std::string& n : names) {
      prints[n] = fingerprint(data + n);
      if (!win::copyFileSafely(data + n, stage + n)) return failed(PupilImport::WriteFailed, "copy " + n);
    }
    // Only held while the files were copied: nothing written to let go.
    (void)live.UNLOCK();
    (void)live.CLOSE();
  }
  win::atStep(failpoint::kImportCopied);
  std::vector<std::string> taken = names;
  for (const std::string& f : packageFiles) {
    const std::string n = fs::path(f).filename().string();
    if (!win::copyFileSafely(f, stage + n)) return failed(PupilImport::WriteFailed, "copy " + n);
    taken.push_back(n);
  }
  win::atStep(failpoint::kImportPackage);

  // The pupils are appended to the copy, which is then checked as a whole.
  const std::string staged = stage + fs::path(pupilsFile).filename().string();
  {
    MYDBSERVER pupils;
    if (!pupils.open(staged, false)) return failed(PupilImport::WriteFailed, "open staged " + staged);
    const std::uint32_t before = pupils.RECCOUNT();
    const AppendResult a = append(transfer, pupils);
    r.zeroed = a.zeroed;
    r.replaced = a.replaced;
    r.mark = a.mark;
    if (a.unknownCodePage) return failed(PupilImport::UnknownCodePage, "code-page mark " + markText(a.mark));
    if (!a.ok)
      return failed(a.readFailed ? PupilImport::ReadFailed : PupilImport::WriteFailed,
                    "append: " + (a.readFailed ? transfer.status() : pupils.status()).toString());
    r.added = pupils.RECCOUNT() - before;
    if (!pupils.CLOSE()) return failed(PupilImport::WriteFailed, "close staged table");
  }
  win::atStep(failpoint::kImportAppended);
  {
    xbase::DBSERVER check;
    std::string detail;
    if (!check.open(staged, false) || !check.indexStatus().ok())
      return failed(PupilImport::WriteFailed, "staged table does not open: " + check.indexStatus().toString());
    if (!ordersInStep(check, &detail)) return failed(PupilImport::WriteFailed, detail);
    (void)check.CLOSE();  // only read
  }
  win::atStep(failpoint::kImportChecked);

  commit.take(data, stage, taken);
  data::CommitOptions options;
  options.closeWindows = [owner] { return closeDataWindows(owner); };
  options.safetyFolder = takeoverSafetyFolder();
  commit.checkUnchanged([&](std::string* file) {
    for (const auto& [n, print] : prints)
      if (fingerprint(data + n) != print) {
        *file = n;
        return false;
      }
    return true;
  });
  r.commit = commit.commit(options);
  if (!r.commit) return failed(PupilImport::CommitFailed, r.commit.file + " " + r.commit.detail);
  r.kind = PupilImport::Ok;
  return r;
}

void showPupilImport(gui::Window* owner, const PupilImport& r) {
  switch (r.kind) {
    case PupilImport::Busy:
      gui::INFOBOX(owner, data::kBusyCaption,
                   std::string("An einem anderen Arbeitsplatz werden gerade die Projekte zugeordnet, neu gezählt oder "
                               "Schüler gelöscht.\r\n") +
                       kNothingAppended + "\r\nBitte versuchen Sie es in einem Augenblick noch einmal.");
      return;
    case PupilImport::Refused: gui::INFOBOX(owner, "Hinweis", "Einlesen im Moment nicht möglich!"); return;
    case PupilImport::OthersActive: gui::INFOBOX(owner, "Hinweis", r.text); return;
    case PupilImport::ReadOnly: gui::FABMESSAGEALERT(std::string(kNothingAppended) + "\r\n\r\n" + r.text, "Hinweis"); return;
    case PupilImport::UnknownCodePage:
      gui::FABMESSAGEALERT(unknownCodePageText("QXTRANS.DBF", r.mark, kNothingAppended), "Hinweis");
      return;
    case PupilImport::ReadFailed:
      gui::FABMESSAGEALERT(std::string("Die Schülerdaten des Speichermediums konnten nicht vollständig gelesen "
                                       "werden.\r\n") +
                               kNothingAppended + "\r\nBitte versuchen Sie es noch einmal.",
                           "Hinweis");
      return;
    case PupilImport::WriteFailed:
      gui::FABMESSAGEALERT(std::string("Beim Einlesen konnte nicht in die Schülertabelle geschrieben werden.\r\n") +
                               kNothingAppended + "\r\nBitte prüfen Sie den freien Speicherplatz im Datenverzeichnis.",
                           "Hinweis");
      return;
    case PupilImport::CommitFailed:
      gui::FABMESSAGEALERT("Es wurden keine Schüler eingelesen.\r\n" + r.commit.message(), "Hinweis");
      return;
    case PupilImport::Ok: break;
  }
  gui::INFOBOX(owner, "Hinweis", "Es wurden " + std::to_string(r.added) + " Schüler eingelesen!");
  if (r.zeroed > 0)
    gui::FABMESSAGEALERT(std::to_string(r.zeroed) +
                             " Zahlenwerte passten nicht in ihr Feld der Schülertabelle\r\nund wurden als 0 "
                             "übernommen.",
                         "Hinweis");
  if (r.replaced > 0) gui::FABMESSAGEALERT(replacedNamesText(r.replaced), "Hinweis");
  data::QtMaintenanceUi ui(owner);
  const std::string pupils = win::resolveCase(CHECKPATH(globalDataFolder()) + "Schueler.dbf");
  // The pupils are in; a check that failed has said so in its box, this is for the log.
  if (!data::DBCHECK(pupils, "DBSCHUELER", ui))
    logFailure("Die Prüfung der Tabelle " + pupils + " nach dem Einlesen ist nicht gelungen.");
}

std::string classList(xbase::DBSERVER& transfer) {
  std::string list;
  std::string previous;
  bool first = true;
  for (transfer.GOTOP(); !transfer.EOF_(); transfer.SKIP()) {
    const xbase::Value v = transfer.FIELDGET("KLASSE");
    const std::string* k = std::get_if<std::string>(&v);
    const std::string klasse = k ? *k : std::string();
    if (first) {
      list = ALLTRIM(klasse);
      first = false;
    } else if (klasse != previous) {
      list += ", " + ALLTRIM(klasse);
    }
    previous = klasse;
  }
  transfer.GOTOP();
  return list;
}

void EINLESENABFRAGE(gui::Window* owner) {
  QX_TRACE("WINSHELL:EINLESENABFRAGE");
  EINLESEN_DISK(owner);
}

void EINLESEN_DISK(gui::Window* owner) {
  QX_TRACE("WINSHELL:EINLESEN_DISK");
  const std::string settings = CHECKPATH(globalSettingsFolder());
  if (!gui::FABMESSAGEYESNO(
          "Über diesen Menüpunkt können Daten, welche von MEROVIAL\r\n(ab Version 9) auf ein Speichermedium "
          "(Diskette/USB-Stick...)\r\ngespeichert wurden, eingelesen werden.\r\n\r\nHINWEIS: Die Daten auf dem "
          "Speichermedium werden den Daten auf\r\nder Festplatte HINZUGEFÜGT!\r\n\r\nWollen Sie Daten einlesen?",
          "Abfrage", 2))
    return;
  const std::string importFolder = win::resolveCase(settings + "Import") + "/";
  (void)win::makeFolders(importFolder);  // without it the run folder below fails, which is told

  MediumServices& services = mediumServices();
  QX_LINE();
  const std::string drive = services.pickDrive ? services.pickDrive(owner) : std::string();
  if (drive.empty()) return;
  const std::string letter = win::asciiUpper(drive.substr(0, 1));
  const std::string root = win::withSlash(services.driveRoot ? services.driveRoot(letter) : std::string());
  const std::string source = root.empty() ? std::string() : letter == "A" ? root : win::resolveCase(root + "QX-Export/QXProjekt") + "/";
  const std::string archive = source.empty() ? std::string() : win::resolveCase(source + "QXExport_QXProjekt.zip");
  if (archive.empty() || !win::isRegularFile(archive)) {
    gui::FABMESSAGEALERT("Die einzulesende Datei wurde nicht gefunden werden!\r\n\r\nEinlesen der Daten nicht möglich.",
                         "Bitte beachten!");
    return;
  }
  // A fresh folder per run: files of an earlier import can never stand in for missing ones.
  RunFolder run(importFolder);
  if (run.path().empty()) {
    gui::FABMESSAGEALERT(std::string("Im Einstellungsverzeichnis kann nicht geschrieben werden.\r\n") + kNothingAppended,
                         "Hinweis");
    return;
  }
  QX_LINE();
  if (!services.unzipExport || !services.unzipExport(archive, run.path())) return;

  // All six files must be there before any is taken.
  std::vector<std::string> files;
  for (const char* name : kPackageFiles) {
    const std::string f = win::resolveCase(run.path() + name);
    if (win::isPlainFile(f))
      files.push_back(f);
    else
      gui::FABMESSAGEALERT("Datei " + win::asciiUpper(name) + " fehlt!", "Hinweis");
  }
  if (files.size() < std::size(kPackageFiles)) {
    gui::FABMESSAGEALERT("Es konnten nicht alle Dateien übernommen werden.\r\nÜbernahme muss abgebrochen werden!",
                         "Hinweis");
    return;
  }
  xbase::DBSERVER trans;
  QX_LINE();
  if (!openTransfer(win::resolveCase(run.path() + "QXTRANS.dbf"), trans, "auf dem Speichermedium")) return;
  QX_LINE();
  if (!askToAppend(owner, trans, "auf dem Speichermedium.")) return;
  QX_LINE();
  const PupilImport r = appendPupils(owner, trans, files, [owner](xbase::DBSERVER& from, MYDBSERVER& pupils) {
    pupils.MYAPPENDDB(from, {}, {}, owner);
    return pupils.lastAppend();
  });
  QX_LINE();
  (void)trans.CLOSE();  // only read
  showPupilImport(owner, r);
}

void EINLESEN(gui::Window* owner) {
  QX_TRACE("WINSHELL:EINLESEN");
  const int answer = gui::FABMESSAGEYESNOCANCEL("Wollen Sie direkt von MEROVIAL Daten einlesen?", "Abfrage", 1);
  QX_LINE();
  if (answer == gui::IDYES)
    EINLESEN_DIREKT(owner);
  else if (answer == gui::IDNO)
    EINLESEN_DISK(owner);
}

void EINLESEN_DISKQX8(gui::Window* owner) {
  QX_TRACE("WINSHELL:EINLESEN_DISKQX8");
  const std::string settings = CHECKPATH(globalSettingsFolder());
  if (!gui::FABMESSAGEYESNO(
          "Über diesen Menüpunkt können Daten, welche von MEROVIAL\r\nauf ein Speichermedium (Diskette/USB-Stick...) "
          "gespeichert wurden,\r\neingelesen werden.\r\n\r\nHINWEIS: Die Daten auf dem Speichermedium werden den "
          "Daten auf\r\nder Festplatte HINZUGEFÜGT!\r\n\r\nWollen Sie Daten einlesen?",
          "Abfrage", 2))
    return;
  MediumServices& services = mediumServices();
  QX_LINE();
  const std::string drive = services.pickDrive ? services.pickDrive(owner) : std::string();
  if (drive.empty()) return;
  const std::string letter = win::asciiUpper(drive.substr(0, 1));
  const std::vector<std::string> files = {"QXTRANS.DBF", "QXTRANS.CDX", "KLASSEN.DBF", "KLASSEN.CDX"};
  std::string folder, medium;
  if (letter == "A") {
    const std::string root = services.driveRoot ? services.driveRoot(letter) : std::string();
    if (!root.empty()) setDisketteFolder(root);
    QX_LINE();
    DISKETTE disk("read");
    if (!disk.DISKETTE_OK() || !disk.VORHANDEN({"QXTRANS.DBF"}).DATEIENDA()) {
      gui::INFOBOX(owner, "Hinweis", "Es sind auf der Diskette keine einlesbaren Daten vorhanden!");
      return;
    }
    if (!disk.VORHANDEN(files).DATEIENDA()) {
      gui::INFOBOX(owner, "Hinweis", "Dateien fehlen auf der Diskette!");
      return;
    }
    folder = disketteFolder();
    medium = "auf der Diskette";
  } else {
    QX_LINE();
    DISKUSB usb("read", letter, "QXProjekt");
    QX_LINE();
    if (!usb.VORHANDEN(files).DATEIENDA()) {
      gui::INFOBOX(owner, "Hinweis", "Dateien fehlen auf dem Speichermedium!");
      return;
    }
    folder = usb.exportFolder();
    medium = "auf dem Speichermedium";
  }
  // The medium's files are read only from a copy in a fresh folder of this run.
  const std::string importFolder = win::resolveCase(settings + "Import") + "/";
  (void)win::makeFolders(importFolder);  // without it the run folder below fails, which is told
  RunFolder run(importFolder);
  bool copied = !run.path().empty();
  for (const std::string& f : files)
    if (copied) copied = win::copyFileSafely(win::resolveCase(folder + f), run.path() + f);
  if (!copied) {
    gui::FABMESSAGEALERT("Die Dateien " + medium + " konnten nicht gelesen werden.\r\n" + kNothingAppended, "Hinweis");
    return;
  }
  xbase::DBSERVER trans;
  QX_LINE();
  if (!openTransfer(run.path() + "QXTRANS.DBF", trans, medium)) return;
  QX_LINE();
  if (!askToAppend(owner, trans, medium + ".")) return;
  PupilImport r;
  {
    ui::DLGANZEIGE box(owner);
    box.CAPTION("Schülerdaten einlesen");
    box.ENABLECANCEL(false);
    box.SHOW();
    box.ANZEIGE("Die Daten werden eingelesen!");
    QX_LINE();
    r = appendPupils(owner, trans, {},
                     [](xbase::DBSERVER& from, MYDBSERVER& pupils) { return appendByName(from, pupils); });
    box.ENDDIALOG();
  }
  QX_LINE();
  (void)trans.CLOSE();  // only read
  showPupilImport(owner, r);
}

}  // namespace qx::datasafety
