/*
 * Counts pupils, projects and offered places for the analysis box, and checks the project
 * numbering. Each function returns an xbase::Status instead of showing the error dialog.
 * countPupils and projectNumbersInSequence open and close their own servers on the data folder's
 * tables. countProjects walks a server it is given and puts it back on its record. ANALYSETEXT
 * turns the counts into the box's text.
 */
#include "projectdays/projects/projektanalyse.h"

#include <cmath>
#include <vector>

#include "data/unreadable.h"
#include "foundation/trace.h"

namespace qx::projectdays {

namespace xb = qx::xbase;

// Only a finite double gives a number, truncated toward zero: 12.9 gives 12 and -2.5 gives -2.
// NaN, infinity and every other kind of value give 0.
long wholeNumber(const xb::Value& value) {
  if (const double* d = std::get_if<double>(&value)) {
    if (!std::isfinite(*d)) return 0;
    return static_cast<long>(std::trunc(*d));
  }
  return 0;
}

std::string ANALYSETEXT(const AnalyseCounts& c) {
  // Integer division rounds down, which the text calls "rund": 95 pupils over 4 projects gives 23.
  // With no project the division is skipped.
  const long perProject = c.projekte > 0 ? c.schueler / c.projekte : 0;
  std::string text = std::to_string(c.schueler) + " Schüler und " + std::to_string(c.projekte) +
                     " Projekte sind vorhanden." + "\r\n" + "Dies ergibt rund " + std::to_string(perProject) +
                     " Schüler pro Projekt." + "\r\n" + "\r\n" +
                     "Maximale Anzahl von angebotenen Projektplätzen: " + std::to_string(c.plaetze) + "\r\n";
  // Equal counts take the else branch and say "Es sind 0 Projektplätze zu viel vorhanden."
  if (c.plaetze < c.schueler)
    text += "Für " + std::to_string(c.schueler - c.plaetze) + " Schüler gibt es keinen Projektplatz.";
  else
    text += "Es sind " + std::to_string(c.plaetze - c.schueler) + " Projektplätze zu viel vorhanden.";
  return text;
}

namespace {

// The failure of a server, never Ok.
xb::Status failureOf(xb::DBSERVER& server) {
  // A call can fail while the server's status still reads ok. It then gets an Io status naming the
  // table path, so a failure never comes back as ok.
  return server.status().ok() ? xb::Status(xb::Code::Io, server.table().path(), "read failed") : server.status();
}

}  // namespace

xb::Status countPupils(const std::string& dataFolder, long* count) {
  const data::QuietReads quiet;  // errors come back as results, not as the error dialog
  xb::DBSERVER pupils(dataFolder + "Schueler.dbf", true, true);
  if (!pupils.USED()) return failureOf(pupils);
  std::vector<std::uint32_t> recnos;
  // The pupil count is the number of record numbers this returns.
  const xb::Status s = pupils.visibleRecords(&recnos);
  (void)pupils.CLOSE();  // read-only
  // On a failed read `count` is left as it was.
  if (s.ok()) *count = static_cast<long>(recnos.size());
  return s;
}

xb::Status countProjects(xb::DBSERVER& projects, AnalyseCounts* counts) {
  const data::QuietReads quiet;  // errors come back as results, not as the error dialog
  // The position is remembered and notifications are held so that the walk leaves the caller's
  // current record as it was.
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
  // The record and notifications are restored even after a failed read, before the status is
  // returned.
  projects.GOTO(remembered);
  projects.RESETNOTIFICATION();
  if (!read.ok()) return read;
  counts->projekte = p;
  counts->plaetze = m;
  return read;
}

xb::Status projectNumbersInSequence(const std::string& dataFolder, bool* inSequence) {
  const data::QuietReads quiet;  // errors come back as results, not as the error dialog
  xb::DBSERVER projects(dataFolder + "Projekte.dbf", true, true);
  if (!projects.USED()) return failureOf(projects);
  bool ok = true;
  // `i` is the number the current record must carry. The first mismatch ends the walk: with NR 1,
  // 2, 4 it stops at the third record with `ok` false. With an empty table the loop never runs and
  // `ok` stays true.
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
  (void)projects.CLOSE();  // read-only
  // `inSequence` is written only when every read succeeded.
  if (read.ok()) *inSequence = ok;
  return read;
}

}  // namespace qx::projectdays
