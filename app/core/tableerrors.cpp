#include "app/core/tableerrors.h"

#include "foundation/error_bridge.h"
#include "platform/xbase/status.h"

namespace qx::app {

std::string plainTableErrorText(const xbase::ErrorRecord& r) {
  if (r.OSCODE == 112)
    return "Auf dem Datenträger ist nicht genug Platz. Die Änderung wurde nicht gespeichert. Bitte schaffen Sie "
           "Platz auf dem Datenträger und versuchen Sie es dann noch einmal.";
  if (r.OSCODE == 5)
    return "Die Datei darf nicht verändert werden; vielleicht ist der Datenordner schreibgeschützt. Die Änderung "
           "wurde nicht gespeichert. Bitte lassen Sie die Schreibrechte des Datenordners prüfen.";
  if (r.code == xbase::Code::Corrupt)
    return "Die Datei ist beschädigt. Es wurde nichts verändert. Beim nächsten Programmstart wird sie geprüft und "
           "die Rettung der lesbaren Datensätze angeboten.";
  if (r.code == xbase::Code::MemoMissing)
    return "Die Memodatei (.fpt) der Tabelle fehlt. Es wurde nichts verändert. Bitte spielen Sie eine "
           "Sicherheitskopie zurück.";
  if (r.OSCODE == 29 || r.OSCODE == 31)
    return "Der Datenträger meldet einen Fehler beim Lesen oder Schreiben. Die Änderung wurde vielleicht nicht "
           "gespeichert. Bitte prüfen Sie den Datenträger und die Verbindung zum Datenordner.";
  return {};
}

void installTableErrorHandler() {
  xbase::setErrorHandler([](xbase::ErrorRecord& r) {
    // Plain words first; the engine's own account stays behind them (and in the log).
    if (const std::string plain = plainTableErrorText(r); !plain.empty())
      r.DESCRIPTION = plain + (r.DESCRIPTION.empty() ? std::string() : "\r\n(" + r.DESCRIPTION + ")");
    return raiseRecord(r) == ErrorAction::Retry ? xbase::ErrorAnswer::Retry : xbase::ErrorAnswer::Default;
  });
}

}  // namespace qx::app
