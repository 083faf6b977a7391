#include "projectdays/projects/projektanalyse.h"

#include <cmath>
#include <vector>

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

long countPupils(const std::string& dataFolder) {
  xb::DBSERVER pupils(dataFolder + "Schueler.dbf", true, true);
  if (!pupils.USED()) return 0;
  std::vector<std::uint32_t> recnos;
  const long n = pupils.visibleRecords(&recnos).ok() ? static_cast<long>(recnos.size()) : 0;
  pupils.CLOSE();
  return n;
}

void countProjects(xb::DBSERVER& projects, AnalyseCounts* counts) {
  const std::uint32_t remembered = projects.RECNO();
  projects.SUSPENDNOTIFICATION();
  long p = 0, m = 0;
  projects.GOTOP();
  while (!projects.EOF_()) {
    ++p;
    m += wholeNumber(projects.FIELDGET("MAXIMUM"));
    if (!projects.SKIP(1)) break;
  }
  projects.GOTO(remembered);
  projects.RESETNOTIFICATION();
  counts->projekte = p;
  counts->plaetze = m;
}

bool projectNumbersInSequence(const std::string& dataFolder) {
  xb::DBSERVER projects(dataFolder + "Projekte.dbf", true, true);
  if (!projects.USED()) return true;
  bool ok = true;
  long i = 1;
  projects.GOTOP();
  while (!projects.EOF_()) {
    if (wholeNumber(projects.FIELDGET("NR")) != i) {
      ok = false;
      break;
    }
    ++i;
    if (!projects.SKIP(1)) break;
  }
  projects.CLOSE();
  return ok;
}

}  // namespace qx::projectdays
