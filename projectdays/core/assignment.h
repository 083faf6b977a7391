// The assignment of pupils to projects and the counters of the projects
// table, without windows.
//
// A project is designated by its position: value k in WUNSCH1..3 or
// PROJEKT means the k-th visible record of "Projekte.dbf" in stored order;
// 0 means none. The counters of a project follow counterRule().
//
// Everything the user sees goes through AssignUi, so that the logic runs
// with a recording or silent stand-in. The pupils table is the window's
// own server; the projects table is opened here by file name, shared and
// without an order, and closed on every way out.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/xbase/server.h"

namespace qx::projectdays {

// The boxes and the progress box the assignment shows.
class AssignUi {
 public:
  virtual ~AssignUi() = default;
  // The Fab kit's warning box (exclamation icon, OK).
  virtual void FABMESSAGEALERT(const std::string& text, const std::string& caption) = 0;
  // The Fab kit's information box (information icon, OK).
  virtual void FABMESSAGEINFO(const std::string& text, const std::string& caption) = 0;
  // The progress box: `count` steps in all, title, percentage on, cancel
  // off, centred and shown. `count` may be 0 (no pupils).
  virtual void progressOpen(std::uint32_t count, const std::string& title) = 0;
  virtual void progressUpdate(std::uint32_t step, const std::string& text) = 0;
  virtual void progressEnd() = 0;
};

// Shows nothing and answers nothing; counts what it was asked to show.
class SilentAssignUi : public AssignUi {
 public:
  void FABMESSAGEALERT(const std::string&, const std::string&) override { ++alerts; }
  void FABMESSAGEINFO(const std::string& text, const std::string&) override { lastInfo = text; }
  void progressOpen(std::uint32_t, const std::string&) override {}
  void progressUpdate(std::uint32_t, const std::string&) override {}
  void progressEnd() override {}
  std::uint64_t alerts = 0;
  std::string lastInfo;
};

// PLUS and MINUS of a project from MAXIMUM, TEILNEHMER and the demand
// W = ERSTWAHL + ZWEITWAHL + DRITTWAHL.
struct Counters {
  long plus = 0;
  long minus = 0;
};
Counters counterRule(long maximum, long teilnehmer, long demand);

// A field value's number rounded to a whole one (0 for blank, non-numeric, NaN or an infinity).
long roundedNumberOf(const xbase::Value& value);

// The largest whole number a numeric field of the server can hold (999 for N3).
long fieldMaximum(xbase::DBSERVER& server, int pos);

// Writes a count into a numeric field, clamped to 0..the field's maximum.
[[nodiscard]] bool putCount(xbase::DBSERVER& server, int pos, long value);

// `CHECKEINGABEN`: walks from the current pupil to the end in the current
// order; a pupil whose three wishes are all set and not all different is
// reported and becomes current (true). Without one the table stands at
// its end (false).
bool CHECKEINGABEN(xbase::DBSERVER& pupils, AssignUi& ui);

// What a run of the assignment did.
struct AssignOutcome {
  // Busy: another workstation holds the run lock (worklock.h); told, nothing changed.
  // Refused: a table it reads is damaged or unreadable (nothing written);
  // Failed: a write failed (told, no success reported).
  enum Kind { NotRun, NoProjects, Duplicate, Refused, Failed, Done, Busy };
  Kind kind = NotRun;
  int projects = 0;                 // n, the visible projects
  std::uint32_t withoutPlace = 0;   // m
  std::uint32_t steps = 0;          // progress steps taken
};

// `PSHZUORDNEN`: the automatic assignment on the pupils table, with the
// projects table "Projekte.dbf" of `dataFolder` (ends with '/'). Before its
// first write it makes a recount mark (data/recountmark.h; when it cannot,
// nothing is done and the user is told); the mark goes when both tables
// are written, with every mark that stood when the writes began, or when
// nothing was written. A run cut in between leaves it.
// `refreshGrid` is called once after the notifications are reset.
AssignOutcome PSHZUORDNEN(xbase::DBSERVER& pupils, const std::string& dataFolder, AssignUi& ui,
                          const std::function<void()>& refreshGrid = {});

// `EINTRAGEN`: recount of TEILNEHMER, PLUS and MINUS from the pupils'
// PROJEKT values and the stored demand, under the run lock. The visible
// pupils are taken from one read of the table and its current order, so
// each counts once even while other workstations rename pupils (names are
// written outside the run lock). The pupils table is left at its end.
// Once the counters are written, the marks of cut assignments that stood
// when it began are taken away (data/recountmark.h).
AssignOutcome EINTRAGEN(xbase::DBSERVER& pupils, const std::string& dataFolder, AssignUi& ui);

// At the start: where an assignment cut between its writes left its mark
// (data/recountmark.h), TEILNEHMER, PLUS and MINUS are counted again from
// the pupils' PROJEKT values as EINTRAGEN counts them (under the run lock,
// without the check of the wishes), and the marks go once that is
// written. A mark that cannot be acted on now (another workstation holds
// the run lock or the data folder, a table cannot be read, a write
// failed) stays.
struct CutRecount {
  bool marked = false;     // a mark stood
  bool recounted = false;  // the counters were counted again and written
  std::string text;        // the box for the user; empty when there is nothing to say
};
CutRecount recountAfterCut(const std::string& dataFolder);
// Its boxes: recounted, and not (`kind` says why); `hosts` as the marks name them.
std::string recountedAfterCutText(const std::vector<std::string>& hosts);
std::string notRecountedAfterCutText(const std::vector<std::string>& hosts, AssignOutcome::Kind kind);

// Fail points of the assignment (see platform/win/failpoint.h).
namespace failpoint {
// Told (win::atStep) before the pupils' batch ends, and once it has ended, before the projects' batch ends.
inline constexpr char kAssignPupilsEnding[] = "assign.pupils.ending";
inline constexpr char kAssignPupilsEnded[] = "assign.pupils.ended";
}  // namespace failpoint

// `REDUCEPROJEKT`: one participant less for the project at position
// `position` (never below 0); its PLUS and MINUS are recomputed. False
// when no such project exists, the table cannot be opened, another
// workstation holds the run lock or a write failed.
[[nodiscard]] bool REDUCEPROJEKT(const std::string& dataFolder, long position);

// Deletes the current pupil and lowers the count of its project, both
// under the run lock. Returns its PROJEKT value; -1 when there is no
// current pupil or the deletion failed (the table layer reports it);
// kBusy (nothing deleted) when another workstation holds the run lock or
// the projects table; kCountFailed when the pupil was deleted but its
// project's count could not be written.
inline constexpr long kBusy = -2;
inline constexpr long kCountFailed = -3;
[[nodiscard]] long deletePupil(xbase::DBSERVER& pupils, const std::string& dataFolder);

// Deletes every pupil whose KLASSE equals `klasse` over the full field
// width, in the current order as one read lists them (a pupil renamed
// elsewhere meanwhile is not missed), with the notifications suspended, and lowers the counts; the table ends on its
// first pupil. Returns the number of pupils deleted. `refused` (when
// given) tells whether another workstation held the run lock, so that
// nothing was deleted; `countFailed` whether a project's count could not
// be lowered for a pupil deleted.
std::uint32_t deleteClass(xbase::DBSERVER& pupils, const std::string& klasse, const std::string& dataFolder,
                          bool* refused = nullptr, bool* countFailed = nullptr);

// What the user is told when `who` (a pupil, a class) was deleted but a
// project's count could not be lowered.
std::string countFailedText(const std::string& who);

}  // namespace qx::projectdays
