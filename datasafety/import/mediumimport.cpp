#include "datasafety/import/mediumimport.h"

#include <QtGlobal>

#include <cctype>
#include <filesystem>

#include "data/dbcheck.h"
#include "data/ui/qtui.h"
#include "datasafety/core/passwords.h"
#include "datasafety/dlgkopierziel.h"
#include "datasafety/import/mydbserver.h"
#include "datasafety/import/services.h"
#include "foundation/globals.h"
#include "foundation/paths.h"
#include "platform/gui/messagebox.h"
#include "platform/gui/window.h"
#include "platform/win/files.h"
#include "platform/xbase/table.h"
#include "platform/zip/archive.h"
#include "data/userregister.h"
#include "projectdays/core/worklock.h"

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

std::string trim(const std::string& s) {
  const auto a = s.find_first_not_of(' ');
  if (a == std::string::npos) return {};
  return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// A fresh folder for one run below settings + "Import/", removed with its
// contents when the run ends.
class RunFolder {
 public:
  explicit RunFolder(const std::string& importFolder) {
    std::string templ = importFolder + "Lauf-XXXXXX";
    if (::mkdtemp(templ.data())) path_ = templ + "/";
  }
  ~RunFolder() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

const char* const kNothingAppended = "Es wurden keine Schüler eingelesen, die Schülerdaten sind unverändert.";

}  // namespace

std::string classList(xbase::DBSERVER& transfer) {
  std::string list;
  std::string previous;
  bool first = true;
  for (transfer.GOTOP(); !transfer.EOF_(); transfer.SKIP()) {
    const xbase::Value v = transfer.FIELDGET("KLASSE");
    const std::string* k = std::get_if<std::string>(&v);
    const std::string klasse = k ? *k : std::string();
    if (first) {
      list = trim(klasse);
      first = false;
    } else if (klasse != previous) {
      list += ", " + trim(klasse);
    }
    previous = klasse;
  }
  transfer.GOTOP();
  return list;
}

void EINLESENABFRAGE(gui::Window* owner) { EINLESEN_DISK(owner); }

void EINLESEN_DISK(gui::Window* owner) {
  const std::string data = CHECKPATH(globalText("CDATPFAD"));
  const std::string settings = CHECKPATH(globalText("CINIPFAD"));
  if (!gui::FABMESSAGEYESNO(
          "Über diesen Menüpunkt können Daten, welche von MEROVIAL\r\n(ab Version 9) auf ein Speichermedium "
          "(Diskette/USB-Stick...)\r\ngespeichert wurden, eingelesen werden.\r\n\r\nHINWEIS: Die Daten auf dem "
          "Speichermedium werden den Daten auf\r\nder Festplatte HINZUGEFÜGT!\r\n\r\nWollen Sie Daten einlesen?",
          "Abfrage", 2))
    return;
  const std::string importFolder = win::resolveCase(settings + "Import") + "/";
  std::error_code ec;
  fs::create_directories(importFolder, ec);

  MediumServices& services = mediumServices();
  const std::string drive = services.pickDrive ? services.pickDrive(owner) : std::string();
  if (drive.empty()) return;
  const std::string letter = upper(drive.substr(0, 1));
  std::string root = services.driveRoot ? services.driveRoot(letter) : std::string();
  if (!root.empty() && root.back() != '/') root += '/';
  const std::string source = root.empty() ? std::string() : letter == "A" ? root : win::resolveCase(root + "QX-Export/QXProjekt") + "/";
  const std::string archive = source.empty() ? std::string() : win::resolveCase(source + "QXExport_QXProjekt.zip");
  if (archive.empty() || !fs::is_regular_file(archive, ec)) {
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
  if (!services.unzipExport || !services.unzipExport(archive, run.path())) return;

  // All six files must be there before any is copied.
  int present = 0;
  for (const char* name : kPackageFiles) {
    const std::string f = win::resolveCase(run.path() + name);
    if (fs::is_regular_file(fs::symlink_status(f, ec)))
      ++present;
    else
      gui::FABMESSAGEALERT("Datei " + upper(name) + " fehlt!", "Hinweis");
  }
  int copies = 0;
  if (present == 6)
    for (const char* name : kPackageFiles)
      if (win::copyFileSafely(win::resolveCase(run.path() + name), win::resolveCase(data + name))) ++copies;
  if (copies < 6) {
    gui::FABMESSAGEALERT("Es konnten nicht alle Dateien übernommen werden.\r\nÜbernahme muss abgebrochen werden!",
                         "Hinweis");
    return;
  }

  const std::string transFile = win::resolveCase(run.path() + "QXTRANS.dbf");
  {
    xbase::Table probe;
    const xbase::Status s = probe.open(transFile, {.exclusive = false, .readOnly = true});
    if (!s) {
      qWarning("medium import: %s", s.toString().c_str());
      gui::FABMESSAGEALERT(std::string("Die Datei QXTRANS.DBF auf dem Speichermedium kann nicht gelesen werden.\r\n") +
                               kNothingAppended,
                           "Hinweis");
      return;
    }
  }
  // The package's own index is never read: the stored order gives the class list.
  xbase::DBSERVER trans;
  if (!trans.openWithoutIndex(transFile)) return;
  const std::uint32_t n = trans.RECCOUNT();
  if (n == 0) {
    gui::FABMESSAGEINFO("Es befinden sich keine Schüler auf dem Speichermedium.", "Hinweis");
    return;
  }
  const std::string classes = classList(trans);
  if (gui::TEXTBOX(owner, "Abfrage",
                   "Es befinden sich " + std::to_string(n) + " Schüler aus" + "\r\n" + "der Klasse / den Klassen " +
                       classes + "\r\n" + "auf dem Speichermedium." + "\r\n" +
                       "Diese Schüler werden dem aktuellen Datenbestand HINZUGEFÜGT!" + "\r\n" + "\r\n" +
                       "Sollen diese Schüler eingelesen werden?",
                   gui::MB_YESNO | gui::MB_ICONQUESTION | gui::MB_DEFBUTTON2) != gui::IDYES)
    return;

  const std::string pupilsFile = win::resolveCase(data + "Schueler.DBF");
  // Another workstation at work: nothing is appended, whatever its locks reach.
  if (const std::string busy = data::othersActiveRefusal(data, "Das Einlesen ist"); !busy.empty()) {
    gui::INFOBOX(owner, "Hinweis", busy);
    return;
  }
  {
    // Pupils are added like any other edit: never in the middle of another
    // workstation's assignment, recount or deletion.
    projectdays::WorkLock work(data, projectdays::LockKind::Edit);
    if (work.state() == projectdays::WorkLock::State::Busy) {
      gui::INFOBOX(owner, projectdays::kBusyCaption,
                   std::string("An einem anderen Arbeitsplatz werden gerade die Projekte zugeordnet, neu gezählt oder "
                               "Schüler gelöscht.\r\n") +
                       kNothingAppended + "\r\nBitte versuchen Sie es in einem Augenblick noch einmal.");
      return;
    }
    // A refused lock is no error to report, only a moment to wait for.
    xbase::Table probe;
    if (xbase::Status s = probe.open(pupilsFile); !s) {
      qWarning("medium import: %s", s.toString().c_str());
      gui::INFOBOX(owner, "Hinweis", "Einlesen im Moment nicht möglich!");
      return;
    }
    probe.close();
    MYDBSERVER pupils;
    if (!pupils.open(pupilsFile) || !pupils.table().lockFile()) {
      gui::INFOBOX(owner, "Hinweis", "Einlesen im Moment nicht möglich!");
      return;
    }
    const std::uint32_t before = pupils.RECCOUNT();
    pupils.MYAPPENDDB(trans, {}, {}, owner);
    pupils.GOTOP();
    const AppendResult r = pupils.lastAppend();
    const std::uint32_t added = pupils.RECCOUNT() - before;
    if (!r.ok) qWarning("medium import: %s", pupils.status().toString().c_str());
    pupils.UNLOCK();
    pupils.CLOSE();
    work.release();  // the boxes below may stay open; nobody waits for them
    if (!r.ok) {
      gui::FABMESSAGEALERT(std::string("Beim Einlesen konnte nicht in die Schülertabelle geschrieben werden.\r\n") +
                               kNothingAppended,
                           "Hinweis");
    } else {
      gui::INFOBOX(owner, "Hinweis", "Es wurden " + std::to_string(added) + " Schüler eingelesen!");
      if (r.zeroed > 0)
        gui::FABMESSAGEALERT(std::to_string(r.zeroed) +
                                 " Zahlenwerte passten nicht in ihr Feld der Schülertabelle\r\nund wurden als 0 "
                                 "übernommen.",
                             "Hinweis");
    }
  }
  trans.CLOSE();
  data::QtMaintenanceUi ui(owner);
  data::DBCHECK(pupilsFile, "DBSCHUELER", ui);
}

}  // namespace qx::datasafety
