/*
 * Turns an operating-system error code, an engine Status or an errno value into a cause sentence
 * and a suggestion sentence, or into an empty SystemCause that tests false.
 */
#include "data/systemcause.h"

namespace qx::data {

SystemCause systemCauseOfOsCode(unsigned osCode) {
  // Zero, file-not-found and sharing violation give no cause; 112 and 5 get their own texts, and
  // every other code gets the general device text.
  switch (osCode) {
    case 0:
    case xbase::kOsFileNotFound:
    case xbase::kOsSharingViolation: return {};
    case 112:
      return {"Auf dem Datenträger ist nicht genug Platz.",
              "Bitte schaffen Sie Platz auf dem Datenträger und versuchen Sie es dann noch einmal."};
    case 5:
      return {"Das System verweigert den Zugriff; vielleicht ist der Ordner oder der Datenträger schreibgeschützt.",
              "Bitte lassen Sie die Zugriffsrechte prüfen (zum Beispiel vom Betreuer des Netzwerks) und versuchen Sie "
              "es dann noch einmal."};
    default:
      return {"Der Datenträger meldet einen Fehler beim Lesen oder Schreiben.",
              "Bitte prüfen Sie den Datenträger und die Verbindung zum Datenordner."};
  }
}

// Sharing and lock failures return empty before osCode is consulted; any other status goes by its
// osCode, so one carrying 0 also yields none.
SystemCause systemCause(const xbase::Status& status) {
  switch (status.code()) {
    case xbase::Code::Ok:
    case xbase::Code::SharingViolation:
    case xbase::Code::LockRefused:
    case xbase::Code::AppendLockRefused: return {};
    default: return systemCauseOfOsCode(status.osCode());
  }
}

SystemCause systemCauseOfErrno(int err) { return systemCauseOfOsCode(xbase::windowsCode(err)); }

}  // namespace qx::data
