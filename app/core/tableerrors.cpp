/*
 * Turns a table engine error record into a German sentence for the user and installs the engine
 * handler that shows it. plainTableErrorText tests the record in a fixed order: two
 * operating-system codes first, then the engine's own codes, then two more operating-system codes.
 * It returns an empty string when none applies. quotedName supplies the file part of each
 * sentence, and the handler passes that sentence with the record to raiseRecord, whose answer
 * becomes the engine's retry or default.
 */
#include "app/core/tableerrors.h"

#include "data/systemcause.h"
#include "foundation/error_bridge.h"
#include "platform/xbase/heldfiles.h"
#include "platform/xbase/status.h"

namespace qx::app {

namespace {

// "„Schueler.dbf“ " of the record's file, or nothing when it names none.
std::string quotedName(const xbase::ErrorRecord& r) {
  const std::string& f = r.FILENAME;
  // Both separators count, so "C:\daten\Schueler.dbf" and "daten/Schueler.dbf" both give
  // "Schueler.dbf"; with no separator the whole name is kept.
  const std::size_t cut = f.find_last_of("\\/");
  const std::string name = cut == std::string::npos ? f : f.substr(cut + 1);
  // The trailing space belongs to the result, which is why the sentences below join it without a
  // space; a name ending in a separator gives an empty file part, and "Die Datei darf …" still
  // reads with single spaces.
  return name.empty() ? std::string() : "\u201E" + name + "\u201C ";
}

}  // namespace

std::string plainTableErrorText(const xbase::ErrorRecord& r) {
  const std::string file = quotedName(r);
  // Code 112 is tested before any engine code, so it decides the text whatever code the engine
  // set; cause and advice come from systemCauseOfOsCode.
  if (r.OSCODE == 112) {
    const data::SystemCause full = data::systemCauseOfOsCode(r.OSCODE);
    return full.cause + " Die Änderung wurde nicht gespeichert. " + full.todo;
  }
  if (r.OSCODE == 5)
    return "Die Datei " + file +
           "darf nicht verändert werden; vielleicht ist der Datenordner schreibgeschützt. Die Änderung "
           "wurde nicht gespeichert. Bitte lassen Sie die Schreibrechte des Datenordners prüfen.";
  // This narrower Corrupt case must come before the general Corrupt test below, or a file that is
  // no table would be reported as damaged.
  if (r.code == xbase::Code::Corrupt && r.DESCRIPTION == "not a table")
    return "Die Datei " + file +
           "ist keine Tabelle, die das Programm lesen kann. Es wurde nichts verändert. Haben Sie die Datei "
           "selbst ausgewählt, wählen Sie bitte eine Tabelle (.dbf). Ist es eine Tabelle des Programms, wurde sie "
           "vielleicht durch eine andere Datei ersetzt: Bitte spielen Sie dann eine Sicherheitskopie zurück "
           "(\"Weiteres\" > \"Sicherheitskopie\" > \"Lesen\").";
  if (r.code == xbase::Code::Unsupported &&
      (r.DESCRIPTION == "table version not supported" || r.DESCRIPTION == "encrypted table"))
    return "Die Datei " + file +
           "ist eine Tabelle in einer Form, die das Programm nicht lesen kann (aus einem anderen Programm "
           "oder verschlüsselt). Es wurde nichts verändert. Bitte wählen Sie eine Tabelle dieses Programms oder "
           "speichern Sie die Tabelle im anderen Programm als dBASE-Tabelle ohne Verschlüsselung.";
  if (r.code == xbase::Code::Corrupt)
    return "Die Datei " + file +
           "ist beschädigt. Es wurde nichts verändert. Beim nächsten Programmstart wird sie geprüft und "
           "die Rettung der lesbaren Datensätze angeboten.";
  if (r.code == xbase::Code::NotAFile) {
    // Only a kind for which isSpecial holds adds its name after ", sondern"; otherwise the
    // sentence ends after "gewöhnliche Datei".
    const xbase::FileKind kind = xbase::fileKind(r.FILENAME);
    return "Unter dem Namen " + file + "liegt im Datenordner keine gewöhnliche Datei" +
           (xbase::isSpecial(kind) ? ", sondern " + xbase::fileKindText(kind) : std::string()) +
           ". Es wurde nichts verändert. Bitte lassen Sie den Datenordner prüfen (zum Beispiel ob ein "
           "Netzlaufwerk verbunden ist).";
  }
  if (r.code == xbase::Code::Replaced)
    return "Die Datei " + file +
           "wurde inzwischen ersetzt oder gelöscht, zum Beispiel durch die Reorganisation an einem anderen "
           "Arbeitsplatz. Die Änderung wurde nicht gespeichert. Es wurde nichts verändert. Bitte schließen Sie das "
           "Fenster und öffnen Sie es wieder.";
  if (r.code == xbase::Code::OutOfStep)
    return "Ein anderer Arbeitsplatz wurde beim Schreiben unterbrochen; der Index " + file +
           "passt deshalb nicht mehr zur Tabelle. Die Änderung wurde nicht gespeichert. Es wurde nichts verändert. "
           "Bitte schließen Sie das Fenster und öffnen Sie es wieder; dabei wird der Index neu aufgebaut.";
  if (r.code == xbase::Code::Fenced)
    return "Dieser Arbeitsplatz war eine Weile angehalten oder ohne Verbindung zum Datenverzeichnis (zum Beispiel "
           "im Ruhezustand); inzwischen durfte ein anderer Arbeitsplatz die Daten ändern. In die Datei " + file +
           "wurde darum nichts mehr geschrieben; von dem unterbrochenen Schritt wurde nichts gespeichert. Bitte "
           "schließen Sie das Fenster, öffnen Sie es wieder und wiederholen Sie den Schritt.";
  if (r.code == xbase::Code::MemoMissing)
    return "Die Memodatei (.fpt) der Tabelle " + file +
           "fehlt. Es wurde nichts verändert. Bitte spielen Sie eine Sicherheitskopie zurück.";
  // These two codes are tested last, so an engine code on the same record takes precedence; here
  // the text only says the change was perhaps not saved.
  if (r.OSCODE == 29 || r.OSCODE == 31) {
    const data::SystemCause failing = data::systemCauseOfOsCode(r.OSCODE);
    return failing.cause + " Die Änderung wurde vielleicht nicht gespeichert. " + failing.todo;
  }
  return {};
}

void installTableErrorHandler() {
  // Retry goes back to the engine only when raiseRecord answers Retry; any other answer gives the
  // engine's default.
  xbase::setErrorHandler([](xbase::ErrorRecord& r) {
    // The dialog says it in plain words; the engine's account goes to the log.
    return raiseRecord(r, plainTableErrorText(r)) == ErrorAction::Retry ? xbase::ErrorAnswer::Retry
                                                                        : xbase::ErrorAnswer::Default;
  });
}

}  // namespace qx::app
