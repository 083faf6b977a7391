// The analysis of wishes and the numbering check of the projects, without
// windows.
//
// Counts are of visible records (not marked deleted), so a project or a
// pupil deleted before the next reorganisation no longer counts.
// The numbering check walks the projects in stored order, the order in
// which wishes and assignments designate them: the k-th visible record
// must carry the number k.
#pragma once

#include <string>

#include "platform/xbase/server.h"

namespace qx::projectdays {

struct AnalyseCounts {
  long schueler = 0;  // S: pupils
  long projekte = 0;  // P: projects
  long plaetze = 0;   // M: places offered, the sum of MAXIMUM
};

// The text of the box "Analyse der Projektdaten". With no project the
// per-project figure is 0.
std::string ANALYSETEXT(const AnalyseCounts& counts);

// The tables are read with the error dialog held back: a table that cannot
// be opened or read (held exclusively elsewhere, damaged, missing) gives
// its failure, which the caller tells in its own box (data/unreadable.h).

// Visible records of "Schueler.dbf" in `dataFolder` (ends with '/').
[[nodiscard]] xbase::Status countPupils(const std::string& dataFolder, long* count);

// P and M over the visible projects of `projects`, walked from the first
// record with the notifications suspended; the current record is the same
// afterwards. On a failed walk the counts are left as they were.
[[nodiscard]] xbase::Status countProjects(xbase::DBSERVER& projects, AnalyseCounts* counts);

// Whether the k-th visible record of "Projekte.dbf" in `dataFolder`, in
// stored order, has NR = k for every k (an empty table passes).
[[nodiscard]] xbase::Status projectNumbersInSequence(const std::string& dataFolder, bool* inSequence);

// A whole number from a field value (0 for blank or non-numeric).
long wholeNumber(const xbase::Value& value);

}  // namespace qx::projectdays
