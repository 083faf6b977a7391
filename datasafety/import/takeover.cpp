/*
 * Carries out the direct takeover: the card-index program's main table becomes the pupils table.
 * `EINLESEN_DIREKT` finds the source folder, either the stored path or one the user chooses. It
 * checks that both BESTAND files exist and that the .dbf is sound. It copies them into the safe
 * commit's staging folder and builds the new pupils table there. Only then does the commit swap
 * the table in, with a safety copy. Each failing stage shows a text from `stageFailureText` or
 * `becauseText` and returns before the commit, so the data folder is left unchanged. After a
 * successful commit, the file check and reorganisation from `afterImport` run.
 */
#include "datasafety/import/takeover.h"

#include <QStandardPaths>
#include <QtGlobal>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "data/filecheck.h"
#include "data/reorganisation.h"
#include "data/systemcause.h"
#include "data/ui/qtui.h"
#include "datasafety/import/cardindex.h"
#include "datasafety/import/cardindextable.h"
#include "datasafety/import/codepage.h"
#include "datasafety/import/services.h"
#include "foundation/globals.h"
#include "foundation/paths.h"
#include "foundation/trace.h"
#include "platform/gui/messagebox.h"
#include "platform/gui/window.h"
#include "platform/win/files.h"
#include "platform/win/text.h"

namespace qx::datasafety {

namespace fs = std::filesystem;

namespace {

// The folder chooser (`FABCHOOSEFOLDER`, folders only): the chosen folder,
// "" when cancelled.
std::string chooseFolder(gui::Window* owner) {
  // The chooser starts on the desktop. A cancel yields no value, which becomes "" so that callers
  // test for an empty string.
  const QString start = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
  return gui::folderDialog(owner, "", start.toStdString()).value_or("");
}

}  // namespace

AfterImport& afterImport() {
  // A function-local static, built on the first call. Changing its members through the returned
  // reference affects every later takeover.
  static AfterImport after{[](gui::Window* owner) {
                             data::QtMaintenanceUi ui(owner);
                             data::FILECHECK(ui);
                           },
                           [](gui::Window* owner) {
                             data::QtMaintenanceUi ui(owner);
                             data::REORGANISATION(ui);
                           }};
  return after;
}

std::string takeoverSafetyFolder() { return CHECKPATH(globalSettingsFolder()) + "Sicherung_Schueler/"; }

namespace {

const char* const kUnchanged = "Die Übernahme wurde abgebrochen, die Schülerdaten sind unverändert.";

std::string notFoundText(const std::string& path) {
  return "Im angegebenen Verzeichnis \r\n" + path + "\r\n" + "wurden keine QX-Daten gefunden!" + "\r\n" +
         "Eventuell sind die Daten noch verschlüsselt!" + "\r\n" + "Merovial über Updateausstieg beenden" + "\r\n" +
         "oder gleichzeitig öffnen!";
}

// `what` failed for the reason the system gave: the reason, that nothing changed, what to do.
std::string becauseText(const std::string& what, const data::SystemCause& cause) {
  // Gives: `what` and the system's cause on one line, then the unchanged notice, a blank line, and
  // the cause's advice.
  return what + " " + cause.cause + "\r\n" + kUnchanged + "\r\n\r\n" + cause.todo;
}

std::string stageFailureText(const CardIndexStage& r, const std::string& folder) {
  switch (r.kind) {
    // A table that cannot be read is reported like a folder without data.
    case CardIndexStage::Unreadable: return notFoundText(folder);
    case CardIndexStage::ReadFailed:
      return std::string("Die Datei BESTAND.DBF konnte nicht vollständig gelesen werden.\r\n") + kUnchanged +
             "\r\n\r\nBitte prüfen Sie die Verbindung zum Verzeichnis von MEROVIAL und versuchen Sie es erneut.";
    case CardIndexStage::Truncated:
      return std::string("Die Datei BESTAND.DBF ist unvollständig: sie enthält weniger Datensätze, als ihr Kopf "
                         "angibt.\r\n") +
             kUnchanged + "\r\n\r\nBitte beenden Sie MEROVIAL und versuchen Sie es erneut.";
    case CardIndexStage::Damaged:
      return "Die Datei BESTAND.DBF ist beschädigt: " + r.damage + "\r\n" + kUnchanged +
             "\r\n\r\nBitte lassen Sie die Daten in MEROVIAL prüfen und versuchen Sie es dann erneut.";
    case CardIndexStage::UnknownCodePage: return unknownCodePageText("BESTAND.DBF", r.mark, kUnchanged);
    case CardIndexStage::NoDatei:
      return std::string("Die Datei BESTAND.DBF enthält kein Feld DATEI,\r\ndaher ist nicht zu erkennen, welche "
                         "Schüler aktuell sind.\r\n") +
             kUnchanged;
    default:
      // Every kind not listed above counts as a failure to write the new table. A system cause for
      // `r.why` is given when one is known; otherwise the user is asked to check free space.
      if (const data::SystemCause cause = data::systemCause(r.why))
        return becauseText("Die neue Schülertabelle konnte nicht geschrieben werden.", cause);
      return std::string("Die neue Schülertabelle konnte nicht geschrieben werden.\r\n") + kUnchanged +
             "\r\n\r\nBitte prüfen Sie, ob im Datenverzeichnis genug Platz frei ist.";
  }
}

}  // namespace

void EINLESEN_DIREKT(gui::Window* owner) {
  QX_TRACE("WINSHELL:EINLESEN_DIREKT");
  const std::string data = CHECKPATH(globalDataFolder());
  QX_LINE();
  std::string folder = HOLEQXDATENPFAD();
  // The stored path counts only when Bestand.dbf is in it; the name is compared without regard to
  // case.
  if (!folder.empty() && win::existsNoCase(folder + "Bestand.dbf")) {
    gui::FABMESSAGEINFO("Es wurden QX-Daten im Verzeichnis\r\n" + folder + "\r\n" + "gefunden.");
  } else {
    gui::FABMESSAGEINFO(
        "Es wurden KEINE Merovial-Daten gefunden.\r\n\r\nBitte geben Sie in der folgenden Abfrage\r\nden genauen "
        "Pfad zum Datenverzeichnis an!");
    std::string path = chooseFolder(owner);
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    if (path.empty()) {
      gui::FABMESSAGEINFO("Abbruch wegen fehlender Pfadangabe!");
      return;
    }
    if (!win::existsNoCase(path + "/Bestand.Dbf")) {
      gui::FABMESSAGEINFO(notFoundText(path));
      return;
    }
    folder = path + "/";
  }
  if (!gui::FABMESSAGEYESNO("Wollen Sie die Daten aus dem Verzeichnis\r\n" + folder + "\r\n" + "einlesen?", "Abfrage",
                            2))
    return;

  std::error_code ec;
  const char* const names[] = {"BESTAND.dbf", "BESTAND.fpt"};
  int present = 0;
  // Each missing file is named in its own box before the combined message. Both files are
  // required.
  for (const char* name : names) {
    if (win::isRegularFileNoCase(folder + name)) ++present;
    else gui::FABMESSAGEALERT("Datei " + win::asciiUpper(name) + " fehlt!");
  }
  const char* const notAll =
      "Es konnten nicht alle Dateien übernommen werden.\r\nÜbernahme muss abgebrochen werden!\r\n\r\nStellen Sie "
      "sicher, dass keinerlei Zugriff auf\r\nMEROVIAL erfolgt, während die Daten übernommen werden sollen!";
  if (present < 2) {
    gui::FABMESSAGEALERT(notAll);
    return;
  }
  // Nothing is copied of a table whose header or size is wrong.
  if (const CardIndexStage checked = checkCardIndexTable(win::resolveCase(folder + names[0]));
      checked.kind != CardIndexStage::Ok) {
    qWarning("card-index takeover: %s", checked.detail.c_str());
    gui::FABMESSAGEALERT(stageFailureText(checked, folder));
    return;
  }

  // Everything is built in the commit's staging folder: the copies of the
  // card-index files in "Merovial/", the new pupils table in "Neu/".
  data::SafeCommit commit(data);
  const std::string stage = commit.stagingFor(data, "Daten");
  // `create_directory` returns false for a folder that already exists, so an existing "Merovial"
  // or "Neu" also stops the takeover.
  if (stage.empty() || !fs::create_directory(stage + "Merovial", ec) || !fs::create_directory(stage + "Neu", ec)) {
    const char* const cannot = "Im Datenverzeichnis kann nicht geschrieben werden.";
    const data::SystemCause cause = data::systemCauseOfErrno(ec.value());
    gui::FABMESSAGEALERT(cause ? becauseText(cannot, cause) : std::string(cannot) + "\r\n" + kUnchanged);
    return;
  }
  const std::string copies_to = stage + "Merovial/";
  int copies = 0;
  int copyError = 0;  // of the first copy that failed
  for (const char* name : names) {
    QX_LINE();
    // `errno` is cleared before each copy so that a failure reports its own cause. Only the first
    // failure's code is kept.
    errno = 0;
    if (win::copyFileSafely(win::resolveCase(folder + name), copies_to + name)) {
      ++copies;
    } else if (copyError == 0) {
      copyError = errno;
    }
  }
  // Fewer than two copies means at least one failed, and nothing built from a partial set is used.
  if (copies < 2) {
    // A reason the system gave is told; without one, the card-index program is the likely cause.
    const data::SystemCause cause = data::systemCauseOfErrno(copyError);
    if (copyError != 0) qWarning("card-index takeover: copy into %s: %s", copies_to.c_str(), std::strerror(copyError));
    gui::FABMESSAGEALERT(
        cause ? becauseText("Die Dateien von MEROVIAL konnten nicht ins Datenverzeichnis kopiert werden.", cause)
              : notAll);
    return;
  }
  QX_LINE();
  // The table is built from the staged copy, not from the source folder.
  const CardIndexStage built = buildPupilsTable(copies_to + "BESTAND.dbf", stage + "Neu/Schueler.dbf");
  if (built.kind != CardIndexStage::Ok) {
    qWarning("card-index takeover: %s", built.detail.c_str());
    gui::FABMESSAGEALERT(stageFailureText(built, folder));
    return;
  }
  // The pupils table with its index; nothing else of the data folder changes.
  commit.take(data, stage + "Neu/");
  QX_LINE();
  // When this fails, `commitWithBox` has already shown why.
  if (!commitWithBox(commit, owner, takeoverSafetyFolder(), "Attention")) return;
  gui::FABMESSAGEINFO(
      "Die Daten aus MEROVIAL wurden eingelesen.\r\nEs erfolgt nun eine Überprüfung und Anpassung\r\nder "
      "Datenbanken.");
  // Names that contained characters Windows-1252 lacks are reported only after a successful
  // commit.
  if (built.replaced > 0) gui::FABMESSAGEALERT(replacedNamesText(built.replaced), "Hinweis");
  QX_LINE();
  // Each step runs only when it is set, so either one can be cleared.
  if (afterImport().fileCheck) afterImport().fileCheck(owner);
  QX_LINE();
  if (afterImport().reorganisation) afterImport().reorganisation(owner);
  gui::FABMESSAGEINFO("Die Übernahme der Daten aus MEROVIAL ist beendet.");
}

}  // namespace qx::datasafety
