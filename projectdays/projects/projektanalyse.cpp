#include "projectdays/projects/projektanalyse.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "foundation/error.h"
#include "foundation/trace.h"

namespace qx::projectdays {

namespace xb = qx::xbase;

long wholeNumber(const xb::Value& value) {
  if (const double* d = std::get_if<double>(&value)) {
    if (!std::isfinite(*d)) return 0;
    return static_cast<long>(std::trunc(*d));
  }
  return 0;
}

std::string ANALYSETEXT(const AnalyseCounts& c) {
  const long perProject = c.projekte > 0 ? c.schueler / c.projekte : 0;
  std::string text = std::to_string(c.schueler) + " Schüler und " + std::to_string(c.projekte) +
                     " Projekte sind vorhanden." + "\r\n" + "Dies ergibt rund " + std::to_string(perProject) +
                     " Schüler pro Projekt." + "\r\n" + "\r\n" +
                     "Maximale Anzahl von angebotenen Projektplätzen: " + std::to_string(c.plaetze) + "\r\n";
  if (c.plaetze < c.schueler)
    text += "Für " + std::to_string(c.schueler - c.plaetze) + " Schüler gibt es keinen Projektplatz.";
  else
    text += "Es sind " + std::to_string(c.plaetze - c.schueler) + " Projektplätze zu viel vorhanden.";
  return text;
}

namespace {

// Errors of the engine come back as results here, not as the error dialog.
xb::ErrorAnswer holdBack(xb::ErrorRecord&) { return xb::ErrorAnswer::Default; }

// The failure of a server, never Ok.
xb::Status failureOf(xb::DBSERVER& server) {
  return server.status().ok() ? xb::Status(xb::Code::Io, server.table().path(), "read failed") : server.status();
}

}  // namespace

xb::Status countPupils(const std::string& dataFolder, long* count) {
  const xb::ScopedErrorHandler quiet(holdBack);
  xb::DBSERVER pupils(dataFolder + "Schueler.dbf", true, true);
  if (!pupils.USED()) return failureOf(pupils);
  std::vector<std::uint32_t> recnos;
  const xb::Status s = pupils.visibleRecords(&recnos);
  pupils.CLOSE();
  if (s.ok()) *count = static_cast<long>(recnos.size());
  return s;
}

xb::Status countProjects(xb::DBSERVER& projects, AnalyseCounts* counts) {
  const xb::ScopedErrorHandler quiet(holdBack);
  const std::uint32_t remembered = projects.RECNO();
  projects.SUSPENDNOTIFICATION();
  long p = 0, m = 0;
  xb::Status read;
  if (!projects.GOTOP()) read = failureOf(projects);
  while (read.ok() && !projects.EOF_()) {
    ++p;
    m += wholeNumber(projects.FIELDGET("MAXIMUM"));
    if (!projects.SKIP(1)) read = failureOf(projects);
  }
  projects.GOTO(remembered);
  projects.RESETNOTIFICATION();
  if (!read.ok()) return read;
  counts->projekte = p;
  counts->plaetze = m;
  return read;
}

xb::Status projectNumbersInSequence(const std::string& dataFolder, bool* inSequence) {
  const xb::ScopedErrorHandler quiet(holdBack);
  xb::DBSERVER projects(dataFolder + "Projekte.dbf", true, true);
  if (!projects.USED()) return failureOf(projects);
  bool ok = true;
  long i = 1;
  xb::Status read;
  if (!projects.GOTOP()) read = failureOf(projects);
  while (read.ok() && !projects.EOF_()) {
    if (wholeNumber(projects.FIELDGET("NR")) != i) {
      ok = false;
      break;
    }
    ++i;
    if (!projects.SKIP(1)) read = failureOf(projects);
  }
  projects.CLOSE();
  if (read.ok()) *inSequence = ok;
  return read;
}

std::string unreadableTableText(const std::string& table, const xb::Status& why, const std::string& consequence) {
  std::string cause, todo;
  switch (why.code()) {
    case xb::Code::SharingViolation:
    case xb::Code::LockRefused:
      cause = ", weil sie gerade an einem anderen Arbeitsplatz bearbeitet wird (zum Beispiel reorganisiert).";
      todo = "Bitte versuchen Sie es noch einmal, wenn die Arbeit am anderen Arbeitsplatz beendet ist.";
      break;
    case xb::Code::Corrupt:
      cause = ", weil die Datei beschädigt ist.";
      todo = "Bitte beenden Sie das Programm und starten Sie es neu: Beim Start wird die Tabelle geprüft und die "
             "Rettung der lesbaren Datensätze angeboten.";
      break;
    case xb::Code::FileNotFound:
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

void logUnreadable(const std::string& text, const xb::Status& why) {
  const int fd = OPENERRORLOG();
  if (fd < 0) return;
  const std::string message = "Meldung: " + text + "\r\n" + why.toString() + "\r\n";
  if (!WRITEERRORLOG(fd, composeErrorReport(currentReportFacts(), message, callStackLines(1))))
    std::fprintf(stderr, "%s\n", message.c_str());
  ::close(fd);
}

}  // namespace qx::projectdays
