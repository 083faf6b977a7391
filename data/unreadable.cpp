/*
 * Turns a table that could not be read into a message for the user and an entry in the error log.
 * QuietReads installs `holdBack` as the engine's error handler while it lives, so failures come
 * back as statuses. unreadableTableText picks the cause and the advice from the status code, and
 * logUnreadable writes that text together with the status into the error log.
 */
#include "data/unreadable.h"

#include <unistd.h>

#include <cstdio>

#include "foundation/error.h"
#include "foundation/trace.h"

namespace qx::data {

namespace {

xbase::ErrorAnswer holdBack(xbase::ErrorRecord&) { return xbase::ErrorAnswer::Default; }

}  // namespace

QuietReads::QuietReads() : handler_(holdBack) {}

std::string unreadableTableText(const std::string& table, const xbase::Status& why, const std::string& consequence) {
  std::string cause, todo;
  // Sharing violations and refused locks share one text; any code not listed gets only a full stop
  // as its cause, plus the generic advice.
  switch (why.code()) {
    case xbase::Code::SharingViolation:
    case xbase::Code::LockRefused:
      cause = ", weil sie gerade an einem anderen Arbeitsplatz bearbeitet wird (zum Beispiel reorganisiert).";
      todo = "Bitte versuchen Sie es noch einmal, wenn die Arbeit am anderen Arbeitsplatz beendet ist.";
      break;
    case xbase::Code::Corrupt:
      cause = ", weil die Datei beschädigt ist.";
      todo = "Bitte beenden Sie das Programm und starten Sie es neu: Beim Start wird die Tabelle geprüft und die "
             "Rettung der lesbaren Datensätze angeboten.";
      break;
    case xbase::Code::FileNotFound:
      cause = ", weil sie im Datenordner fehlt.";
      todo = "Bitte prüfen Sie den Datenordner (zum Beispiel, ob das Netzlaufwerk verbunden ist) und starten Sie "
             "das Programm dann neu.";
      break;
    default:
      cause = ".";
      todo = "Bitte prüfen Sie den Datenordner (zum Beispiel, ob das Netzlaufwerk verbunden ist) und versuchen Sie "
             "es dann noch einmal.";
      break;
  }
  return "Die Tabelle \u201E" + table + "\u201C konnte nicht gelesen werden" + cause + "\r\n\r\n" + consequence +
         " Es wurde nichts verändert.\r\n\r\n" + todo;
}

void logUnreadable(const std::string& text, const xbase::Status& why) {
  const int fd = OPENERRORLOG();
  // When no log can be opened, the failure is dropped without any output.
  if (fd < 0) return;
  const std::string message = "Meldung: " + text + "\r\n" + why.toString() + "\r\n";
  // When the report cannot be written, the message still reaches stderr; the descriptor is closed
  // either way.
  if (!WRITEERRORLOG(fd, composeErrorReport(currentReportFacts(), message, callStackLines(1))))
    std::fprintf(stderr, "%s\n", message.c_str());
  ::close(fd);
}

}  // namespace qx::data
