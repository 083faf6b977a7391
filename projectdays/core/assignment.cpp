#include "projectdays/core/assignment.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string_view>
#include <vector>

#include "data/recountmark.h"
#include "data/reorganisation.h"
#include "data/schema.h"
#include "data/tablecheck.h"
#include "data/userregister.h"
#include "data/worklock.h"
#include "data/writerlease.h"
#include "foundation/strings.h"
#include "foundation/trace.h"
#include "platform/win/failpoint.h"
#include "platform/win/files.h"
#include "platform/win/process.h"
#include "platform/xbase/numfmt.h"

namespace qx::projectdays {

namespace xb = qx::xbase;

namespace {

constexpr const char* kProjectsFile = "Projekte.dbf";

// Field positions of the pupils table, looked up once per run.
struct PupilFields {
  explicit PupilFields(xb::DBSERVER& s)
      : klasse(s.FIELDPOS("KLASSE")),
        zuname(s.FIELDPOS("ZUNAME_S")),
        vorname(s.FIELDPOS("VORNAME_S")),
        wunsch{s.FIELDPOS("WUNSCH1"), s.FIELDPOS("WUNSCH2"), s.FIELDPOS("WUNSCH3")},
        projekt(s.FIELDPOS("PROJEKT")) {}
  int klasse, zuname, vorname;
  int wunsch[3];
  int projekt;
};

struct ProjectFields {
  explicit ProjectFields(xb::DBSERVER& j)
      : maximum(j.FIELDPOS("MAXIMUM")),
        teilnehmer(j.FIELDPOS("TEILNEHMER")),
        wahl{j.FIELDPOS("ERSTWAHL"), j.FIELDPOS("ZWEITWAHL"), j.FIELDPOS("DRITTWAHL")},
        plus(j.FIELDPOS("PLUS")),
        minus(j.FIELDPOS("MINUS")) {}
  int maximum, teilnehmer;
  int wahl[3];
  int plus, minus;
};

std::string fieldText(xb::DBSERVER& s, int pos) { return xb::textOf(s.FIELDGET(pos)); }

long fieldNumber(xb::DBSERVER& s, int pos) { return roundedNumberOf(s.FIELDGET(pos)); }

// A field of a record read without moving the cursor.
xb::Value peekField(xb::DBSERVER& s, std::string_view buffer, int pos) {
  xb::Value v;
  if (!s.table().getField(buffer, pos - 1, &v).ok()) return {};
  return v;
}

std::string pupilName(xb::DBSERVER& s, const PupilFields& f, std::uint32_t recno) {
  std::string buffer;
  if (!s.peekRecord(recno, &buffer).ok()) return ", ";
  auto text = [&](int pos) {
    const xb::Value v = peekField(s, buffer, pos);
    const auto* t = std::get_if<std::string>(&v);
    return t ? ALLTRIM(*t) : std::string();
  };
  return text(f.zuname) + ", " + text(f.vorname);
}

// One pupil of the walk: its wishes and its assignment as stored.
struct Pupil {
  std::uint32_t recno = 0;
  long wunsch[3] = {0, 0, 0};
  long projekt = 0;     // as stored
  long assigned = 0;    // as this run assigns it
  bool stored = true;  // PROJEKT holds exactly `projekt` as a write of it would store it
};

// The visible pupils in the current order, from the table's records
// (DBSERVER::allRecords). On a failed read `walk` stays empty.
[[nodiscard]] xb::Status readWalk(xb::DBSERVER& s, const PupilFields& f, std::string_view all,
                                  std::vector<Pupil>* out) {
  out->clear();
  std::vector<std::uint32_t> recnos;
  std::string expected;
  if (xb::Status r = s.visibleRecords(&recnos, all); !r) return r;
  std::vector<Pupil>& walk = *out;
  walk.reserve(recnos.size());
  const std::size_t length = s.table().recordLength();
  const xb::Field& field = s.table().fields()[static_cast<std::size_t>(f.projekt - 1)];
  for (const std::uint32_t recno : recnos) {
    const std::string_view buffer = all.substr(static_cast<std::size_t>(recno - 1) * length, length);
    Pupil p;
    p.recno = recno;
    for (int r = 0; r < 3; ++r) p.wunsch[r] = roundedNumberOf(peekField(s, buffer, f.wunsch[r]));
    p.projekt = roundedNumberOf(peekField(s, buffer, f.projekt));
    p.stored = xb::formatNumber(static_cast<double>(p.projekt), field.len, field.dec, &expected) &&
               s.table().fieldBytes(buffer, f.projekt - 1) == expected;
    walk.push_back(p);
  }
  return xb::Status();
}

// How many pupils wish each project first, second and third.
using WishCounts = std::array<std::vector<long>, 3>;

// One visible project as read: its record and its MAXIMUM.
struct ProjectRow {
  std::uint32_t recno = 0;
  long maximum = 0;
};

// The visible projects in stored order, from one read of the table (the
// projects table has no controlling order here). On a failed read `rows` stays empty.
[[nodiscard]] xb::Status readProjects(xb::DBSERVER& j, const ProjectFields& f, std::vector<ProjectRow>* rows) {
  rows->clear();
  std::vector<std::uint32_t> recnos;
  std::string records;
  if (xb::Status s = j.visibleRecords(&recnos, &records); !s) return s;
  const std::size_t length = j.table().recordLength();
  rows->reserve(recnos.size());
  for (std::size_t i = 0; i < recnos.size(); ++i)
    rows->push_back(
        {recnos[i], roundedNumberOf(peekField(j, std::string_view(records).substr(i * length, length), f.maximum))});
  return xb::Status();
}

// The counters of each project of `rows`: its wish counts (when given),
// TEILNEHMER from `taken`, then PLUS and MINUS by the rule. The writes
// stop at the first that fails (false). `beforeEach` (when given) is
// called before each project's writes.
bool writeCounters(xb::DBSERVER& j, const ProjectFields& f, const std::vector<ProjectRow>& rows,
                   const WishCounts* wishes, const std::vector<long>& taken,
                   const std::function<void()>& beforeEach = {}) {
  for (std::size_t k = 0; k < rows.size() && k < taken.size(); ++k) {
    if (beforeEach) beforeEach();
    if (!j.GOTO(rows[k].recno) || j.EOF_()) return false;
    if (wishes)
      for (int r = 0; r < 3; ++r)
        if (!putCount(j, f.wahl[r], (*wishes)[r][k])) return false;
    if (!putCount(j, f.teilnehmer, taken[k])) return false;
    const long demand = fieldNumber(j, f.wahl[0]) + fieldNumber(j, f.wahl[1]) + fieldNumber(j, f.wahl[2]);
    const Counters c = counterRule(fieldNumber(j, f.maximum), fieldNumber(j, f.teilnehmer), demand);
    if (!putCount(j, f.plus, c.plus) || !putCount(j, f.minus, c.minus)) return false;
  }
  return true;
}

const char* const kNoProjects = "Es sind noch keine Projekte angelegt!";

// The projects table would not open. A table held by another workstation
// (a reorganisation, a restore) is no error the table layer shows, so the
// user is told here; nothing has been changed.
AssignOutcome notOpened(const xb::DBSERVER& projects, AssignUi& ui) {
  const xb::Code code = projects.status().code();
  if (code == xb::Code::SharingViolation || code == xb::Code::LockRefused)
    ui.FABMESSAGEALERT(data::kTableBusyText, data::kBusyCaption);
  return AssignOutcome();
}

// A pupils window whose table did not open (held elsewhere at the time)
// counts nothing: its empty walk would set every counter to 0.
AssignOutcome pupilsNotOpen(AssignUi& ui) {
  ui.FABMESSAGEALERT(data::kPupilsClosedText, data::kBusyCaption);
  return AssignOutcome();
}

AssignOutcome busy(AssignUi& ui, const std::string& dataFolder) {
  ui.FABMESSAGEALERT(data::busyText(dataFolder, data::kRunBusyText), data::kBusyCaption);
  AssignOutcome out;
  out.kind = AssignOutcome::Busy;
  return out;
}

// The pupils table and the projects table must be whole before counters are
// derived from them; otherwise the user is told and nothing is written.
bool inUseElsewhere(const xb::Status& s) {
  return s.code() == xb::Code::SharingViolation || s.code() == xb::Code::LockRefused ||
         s.code() == xb::Code::AppendLockRefused;
}

// Whether a run under `lock` may start on the tables: the run lock held
// elsewhere, a pupils table that did not open, a table in use elsewhere or
// damaged end it before anything is read (told); `what` names the run.
std::optional<AssignOutcome> refusedStart(const data::WorkLock& lock, xb::DBSERVER& pupils,
                                          const std::string& dataFolder, AssignUi& ui, const char* what) {
  if (lock.state() == data::WorkLock::State::Busy) return busy(ui, dataFolder);
  // A table that did not open because it is damaged is refused with what is wrong.
  if (!pupils.USED() && !data::TableCheck{{}, pupils.status(), {}}.damaged()) return pupilsNotOpen(ui);
  data::TableCheck check;
  if (!pupils.USED()) {
    check.status = pupils.status().ok() ? xb::Status(xb::Code::NotOpen) : pupils.status();
    check.file = pupils.status().fileName().empty() ? dataFolder + "Schueler.dbf" : pupils.status().fileName();
  } else {
    check.file = pupils.table().path();
    check.badRecords = data::damagedRecords(pupils.table(), &check.status);
    if (check.status.ok()) check = data::checkTable(dataFolder + kProjectsFile);
  }
  if (check.status.ok()) return std::nullopt;
  // A table held by another workstation is busy, not damaged.
  if (check.badRecords.empty() && inUseElsewhere(check.status)) return busy(ui, dataFolder);
  ui.FABMESSAGEALERT(std::string(what) + " wurde nicht gestartet.\r\n" + data::refusalText(check), "Hinweis");
  AssignOutcome out;
  out.kind = AssignOutcome::Refused;
  return out;
}

const char* const kReadFailed =
    "Die Schülerdaten konnten nicht gelesen werden; die Projektzahlen wurden nicht geändert. Bitte versuchen Sie es "
    "noch einmal.";

const char* const kProjectsReadFailed =
    "Die Projektdaten konnten nicht gelesen werden; die Projektzahlen wurden nicht geändert. Bitte versuchen Sie es "
    "noch einmal.";

const char* const kAssignProjectsReadFailed =
    "Die Projektdaten konnten nicht gelesen werden; es wurde nichts zugeordnet und nichts geändert. Bitte versuchen "
    "Sie es noch einmal.";

const char* const kAssignReadFailed =
    "Die Schülerdaten konnten nicht vollständig gelesen werden; es wurde nichts zugeordnet und nichts geändert. "
    "Bitte versuchen Sie es noch einmal.";

const char* const kNoRandomOrder =
    "Die automatische Zuordnung wurde nicht gestartet.\r\nIm Index der Schülerdaten fehlt die Sortierung "
    "\u201EZufall\u201C, in der die Schüler ihre Plätze bekommen, und sie ließ sich nicht neu anlegen. Es wurde "
    "nichts zugeordnet und nichts geändert.\r\nBitte wählen Sie \"Weiteres\" > \"Daten reorganisieren\" und "
    "starten Sie die Zuordnung dann noch einmal.";

const char* const kWriteFailed =
    "Nicht alle Änderungen konnten gespeichert werden. Bitte prüfen Sie die Zuordnung und wiederholen Sie sie.";

const char* const kAssignNothingWritten =
    "Die Zuordnung konnte nicht gespeichert werden; es wurde nichts zugeordnet und nichts geändert. Bitte versuchen "
    "Sie es noch einmal.";

const char* const kAssignLapsed =
    "Die automatische Zuordnung wurde unterbrochen: Dieser Arbeitsplatz war eine Weile angehalten oder ohne "
    "Verbindung zum Datenverzeichnis (zum Beispiel im Ruhezustand), und inzwischen durfte ein anderer Arbeitsplatz "
    "die Daten ändern.\r\nVon der Zuordnung wurde darum nichts gespeichert; die Zuordnungen und Projektzahlen sind "
    "wie vorher.\r\nBitte starten Sie die Zuordnung noch einmal.";

const char* const kAssignLapsedPart =
    "Die automatische Zuordnung wurde beim Speichern unterbrochen: Dieser Arbeitsplatz war eine Weile angehalten "
    "oder ohne Verbindung zum Datenverzeichnis (zum Beispiel im Ruhezustand), und inzwischen durfte ein anderer "
    "Arbeitsplatz die Daten ändern.\r\nNur ein Teil der Zuordnung wurde gespeichert; die Teilnehmerzahlen der "
    "Projekte werden beim nächsten Start von QX-Projekt (hier oder an einem anderen Arbeitsplatz) aus den "
    "Zuordnungen der Schüler neu gezählt.\r\nBitte starten Sie die Zuordnung noch einmal.";

const char* const kAssignWriteFailedPart =
    "Nicht alle Änderungen konnten gespeichert werden; die Teilnehmerzahlen der Projekte werden beim nächsten Start "
    "von QX-Projekt (hier oder an einem anderen Arbeitsplatz) aus den Zuordnungen der Schüler neu gezählt. Bitte "
    "prüfen Sie die Zuordnung und wiederholen Sie sie.";

// The mark of a cut assignment could not be made (recountmark.h).
std::string markFailedText(const std::string& dataFolder) {
  return "Die automatische Zuordnung wurde nicht gestartet: Im Ordner\r\n" + win::withSlash(dataFolder) +
         data::kRegisterFolder +
         "\r\nlie\u00DF sich der Vermerk nicht anlegen, an dem eine beim Speichern unterbrochene Zuordnung sp\u00E4ter "
         "erkannt wird.\r\nEs wurde nichts zugeordnet und nichts ge\u00E4ndert.\r\n\r\nBitte lassen Sie den "
         "Administrator pr\u00FCfen, ob alle Benutzer von QX-Projekt in diesem Ordner Dateien anlegen d\u00FCrfen und "
         "ob auf dem Laufwerk noch Platz ist.";
}

// What the user is told when the assignment's writes failed: its lease
// lapsed on the way, another workstation holds the data folder, or a
// write failed; whether anything reached the tables.
std::string writeFailedText(const std::string& dataFolder, bool anyWritten, const xb::DBSERVER& pupils,
                            const xb::DBSERVER& projects) {
  const auto refused = data::writeRefusalText(dataFolder);
  const bool lapsed = pupils.stopped().code() == xb::Code::Fenced || projects.stopped().code() == xb::Code::Fenced ||
                      refused == std::optional<std::string>(data::kLeaseLapsedText);
  if (lapsed) return anyWritten ? kAssignLapsedPart : kAssignLapsed;
  if (refused && !anyWritten) return *refused;
  return anyWritten ? kAssignWriteFailedPart : kAssignNothingWritten;
}

}  // namespace

Counters counterRule(long maximum, long teilnehmer, long demand) {
  Counters c;
  if (teilnehmer < maximum) c.minus = maximum - teilnehmer;
  if (maximum < demand) {
    c.plus = teilnehmer > demand ? 0 : demand - teilnehmer;
    c.minus = 0;
  }
  return c;
}

long roundedNumberOf(const xb::Value& value) {
  return std::lround(std::clamp(xb::numberOf(value), -1e15, 1e15));
}

long fieldMaximum(xb::DBSERVER& server, int pos) {
  if (pos < 1 || pos > server.FCOUNT()) return 0;
  const xb::Field& field = server.table().fields()[static_cast<std::size_t>(pos - 1)];
  const int digits = std::clamp(field.dec > 0 ? field.len - field.dec - 1 : field.len, 0, 15);
  long max = 1;
  for (int i = 0; i < digits; ++i) max *= 10;
  return max - 1;
}

bool putCount(xb::DBSERVER& server, int pos, long value) {
  const long v = std::clamp(value, 0L, fieldMaximum(server, pos));
  return server.FIELDPUT(pos, xb::Value(static_cast<double>(v)));
}

namespace {

// CHECKEINGABEN on the table's records read before (DBSERVER::allRecords;
// listedAll false when that read failed).
bool checkInput(xb::DBSERVER& pupils, AssignUi& ui, std::string_view all, bool listedAll) {
  const PupilFields f(pupils);
  const auto duplicate = [](long w1, long w2, long w3) {
    return w1 != 0 && w2 != 0 && w3 != 0 && (w1 == w2 || w1 == w3 || w2 == w3);
  };
  // The pupil named from the fields as the check read them.
  const auto report = [&](const std::function<xb::Value(int)>& field) {
    const auto text = [&](int pos) {
      const xb::Value v = field(pos);
      const auto* t = std::get_if<std::string>(&v);
      return t ? *t : std::string();
    };
    ui.FABMESSAGEALERT("Doppelte Wunscheingabe bei\r\n" + ALLTRIM(text(f.zuname)) + ", " +
                           ALLTRIM(text(f.vorname)) + "  " + text(f.klasse) + "\r\n" + "\r\n" +
                           "Bitte zuerst berichtigen!",
                       "Wichtiger Hinweis!");
  };
  pupils.SUSPENDNOTIFICATION();
  std::uint32_t found = 0;
  // The pupils from the current one to the end of the current order, read
  // without moving the cursor record by record.
  std::vector<std::uint32_t> order;
  const bool listed = listedAll && !pupils.EOF_() && pupils.visibleRecords(&order, all).ok();
  const auto from = listed ? std::find(order.begin(), order.end(), pupils.RECNO()) : order.end();
  if (listed && from != order.end()) {
    const std::size_t length = pupils.table().recordLength();
    for (auto it = from; it != order.end(); ++it) {
      const std::string_view buffer = all.substr(static_cast<std::size_t>(*it - 1) * length, length);
      if (duplicate(roundedNumberOf(peekField(pupils, buffer, f.wunsch[0])), roundedNumberOf(peekField(pupils, buffer, f.wunsch[1])),
                    roundedNumberOf(peekField(pupils, buffer, f.wunsch[2])))) {
        report([&](int pos) { return peekField(pupils, buffer, pos); });
        found = *it;
        break;
      }
    }
    if (found == 0) pupils.GOTO(pupils.RECCOUNT() + 1);  // the end of the table
  } else {
    for (; !pupils.EOF_(); pupils.SKIP()) {
      if (duplicate(fieldNumber(pupils, f.wunsch[0]), fieldNumber(pupils, f.wunsch[1]),
                    fieldNumber(pupils, f.wunsch[2]))) {
        report([&](int pos) { return pupils.FIELDGET(pos); });
        found = pupils.RECNO();
        break;
      }
    }
  }
  pupils.RESETNOTIFICATION();
  if (found != 0) pupils.GOTO(found);
  return found != 0;
}

}  // namespace

bool CHECKEINGABEN(xb::DBSERVER& pupils, AssignUi& ui) {
  QX_TRACE("DTASCHUELER:CHECKEINGABEN");
  std::string all;
  QX_LINE();
  const bool listed = !pupils.EOF_() && pupils.allRecords(&all).ok();
  QX_LINE();
  return checkInput(pupils, ui, all, listed);
}

namespace {

// The visible projects of the table. An outcome when the run ends here
// (nothing written, the table closed).
std::optional<AssignOutcome> readProjectRows(xb::DBSERVER& projects, const ProjectFields& pf, AssignUi& ui,
                                             std::vector<ProjectRow>* rows) {
  AssignOutcome out;
  if (!readProjects(projects, pf, rows).ok()) {
    (void)projects.CLOSE();  // nothing written
    ui.FABMESSAGEALERT(kAssignProjectsReadFailed, "Hinweis");
    out.kind = AssignOutcome::Refused;
    return out;
  }
  out.projects = static_cast<int>(rows->size());
  // A table whose records are all deleted has no project either: nothing
  // may be cleared then.
  if (projects.RECCOUNT() == 0 || rows->empty()) {
    ui.FABMESSAGEINFO(kNoProjects, "Info");
    (void)projects.CLOSE();  // nothing written
    out.kind = AssignOutcome::NoProjects;
    return out;
  }
  return std::nullopt;
}

// The walks go over the pupils in the order "Zufall", read once into
// memory (from `all` when the check listed them); only changed assignments
// are written back. In any other order other pupils would get the places:
// an order the index lacks is built first, and when that fails nothing is
// done. The box text when the walk cannot be had (nothing written yet).
const char* readRandomWalk(xb::DBSERVER& pupils, const PupilFields& f, std::string all, bool listed,
                           std::vector<Pupil>* walk) {
  xb::Status read;
  if (!listed) read = pupils.allRecords(&all);
  pupils.SUSPENDNOTIFICATION();
  if (!data::useDeclaredOrder(pupils, data::kDBSCHUELER, "Zufall")) return kNoRandomOrder;
  if (read) read = readWalk(pupils, f, all, walk);
  // A part of the pupils would be assigned, the rest cleared: nothing is written.
  return read ? nullptr : kAssignReadFailed;
}

// One run in memory: the walk, what it counts and assigns, and the step
// the progress box shows.
struct AssignRun {
  AssignUi& ui;
  const std::vector<ProjectRow>& rows;
  std::vector<Pupil> walk;
  WishCounts wishes;
  std::vector<long> taken;
  std::uint32_t step = 0;

  AssignRun(AssignUi& u, const std::vector<ProjectRow>& r)
      : ui(u),
        rows(r),
        wishes{std::vector<long>(r.size(), 0), std::vector<long>(r.size(), 0), std::vector<long>(r.size(), 0)},
        taken(r.size(), 0) {}

  long projectCount() const { return static_cast<long>(rows.size()); }
};

// The counting walk: how many pupils wish each project first, second and third.
void countWishes(AssignRun& run, xb::DBSERVER& pupils, const PupilFields& f) {
  const long n = run.projectCount();
  for (const Pupil& p : run.walk) {
    run.ui.progressUpdate(++run.step, "Wünsche zählen");
    for (int r = 0; r < 3; ++r) {
      const long w = p.wunsch[r];
      if (w < 0 || w > n)
        run.ui.FABMESSAGEALERT("Falsche Eingabe bei " + pupilName(pupils, f, p.recno), "Hinweis");
      else if (w >= 1)
        ++run.wishes[r][static_cast<std::size_t>(w - 1)];
    }
  }
  run.ui.progressUpdate(run.step, "Wünsche eintragen");
}

// The three passes, in memory; the first clears every earlier assignment.
void assignPlaces(AssignRun& run) {
  static const char* const kPassText[3] = {"Erstwünwsche erfüllen", "Zweitwünwsche erfüllen",
                                           "Drittwünwsche erfüllen"};
  const long n = run.projectCount();
  for (int pass = 0; pass < 3; ++pass) {
    for (Pupil& p : run.walk) {
      run.ui.progressUpdate(++run.step, kPassText[pass]);
      if (pass > 0 && p.assigned != 0) continue;
      const long w = p.wunsch[pass];
      p.assigned = 0;
      if (w >= 1 && w <= n &&
          run.rows[static_cast<std::size_t>(w - 1)].maximum > run.taken[static_cast<std::size_t>(w - 1)]) {
        p.assigned = w;
        ++run.taken[static_cast<std::size_t>(w - 1)];
      }
    }
  }
}

// What the writes came to.
struct Writes {
  bool written = false;     // every change is in the tables
  bool anyWritten = false;  // some record was written
  bool untouched = false;   // nothing reached a table: no batch was ended, or the fence stopped it before a write
  std::uint32_t without = 0;  // pupils without a place
};

// The closing walk: counts the pupils without a place and puts each
// changed assignment (while `*written`; the first failed write stops the
// writes). Returns those without a place.
std::uint32_t closingWalk(AssignRun& run, xb::DBSERVER& pupils, const PupilFields& f, bool* written) {
  std::uint32_t without = 0;
  for (const Pupil& p : run.walk) {
    run.ui.progressUpdate(++run.step, "Schüler ohne Projekte");
    if (p.assigned == 0) ++without;
    if (!*written || (p.assigned == p.projekt && p.stored)) continue;
    *written = pupils.GOTO(p.recno) && pupils.FIELDPUT(f.projekt, xb::Value(static_cast<double>(p.assigned)));
  }
  return without;
}

// Everything known, the changes go to the tables, each in one batch that
// keeps them back and writes them when it ends: the pupils whose
// assignment changed (on the closing walk), then the counters. A run cut
// before the batches end (a write refused, this workstation's lease
// lapsed) writes none of it; one cut between the two ends leaves the
// pupils written and the counters old. The progress box is told before each
// write, with the step unchanged, so that the windows keep being painted
// while the writes take their time (on a share, round trips).
Writes writeAssignment(AssignRun& run, xb::DBSERVER& pupils, const PupilFields& f, xb::DBSERVER& projects,
                       const ProjectFields& pf) {
  const char* const writingText = run.walk.empty() ? "Wünsche eintragen" : "Schüler ohne Projekte";
  const auto writing = [&run, writingText] { run.ui.progressUpdate(run.step, writingText); };
  const std::uint64_t before = pupils.table().recordsWritten() + projects.table().recordsWritten();
  writing();
  const bool pupilsBatch = pupils.beginBatch();
  writing();
  const bool projectsBatch = pupilsBatch && projects.beginBatch();
  Writes w;
  w.written = pupilsBatch && projectsBatch;
  w.without = closingWalk(run, pupils, f, &w.written);
  if (w.written) w.written = writeCounters(projects, pf, run.rows, &run.wishes, run.taken, writing);
  // What the batches kept back is written here, the pupils first; after a
  // failure nothing more is.
  bool ended = false, fenced = false;
  for (xb::DBSERVER* table : {&pupils, &projects}) {
    if (!table->inBatch()) continue;
    writing();
    if (w.written) {
      if (table == &pupils) win::atStep(failpoint::kAssignPupilsEnding);
      ended = true;
      w.written = table->endBatch();
      fenced = !w.written && table->stopped().code() == xb::Code::Fenced;
    } else {
      table->dropBatch();
    }
    if (table == &pupils) win::atStep(failpoint::kAssignPupilsEnded);
  }
  w.anyWritten = pupils.table().recordsWritten() + projects.table().recordsWritten() != before;
  // A write the fence refused was not made; any other failed one may be in part.
  w.untouched = !w.anyWritten && (!ended || fenced);
  return w;
}

// The box at the end of a run that wrote everything.
void tellAssigned(AssignUi& ui, std::uint32_t without) {
  if (without > 0)
    ui.FABMESSAGEINFO("Projekte wurden automatisch zugeordnet.\r\n" + std::to_string(without) +
                          " haben noch keinen Projektplatz!",
                      "Info");
  else
    ui.FABMESSAGEINFO("Projekte wurden automatisch zugeordnet.", "Info");
}

}  // namespace

AssignOutcome PSHZUORDNEN(xb::DBSERVER& pupils, const std::string& dataFolder, AssignUi& ui,
                          const std::function<void()>& refreshGrid) {
  QX_TRACE("DTASCHUELER:PSHZUORDNEN");
  AssignOutcome out;
  // The whole run under the run lock: no recount, deletion or edit of
  // another workstation lands in between.
  QX_LINE();
  data::WorkLock lock(dataFolder, data::LockKind::Run);
  if (auto refused = refusedStart(lock, pupils, dataFolder, ui, "Die automatische Zuordnung")) return *refused;
  QX_LINE();
  const std::uint32_t pupilCount = pupils.RECCOUNT();
  QX_LINE();
  xb::DBSERVER projects(dataFolder + kProjectsFile);
  if (!projects.USED()) return notOpened(projects, ui);
  const ProjectFields pf(projects);
  QX_LINE();
  std::vector<ProjectRow> rows;
  if (auto ended = readProjectRows(projects, pf, ui, &rows)) return *ended;
  out.projects = static_cast<int>(rows.size());
  // The pupils' records are read once, for the check and for the walks.
  std::string all;
  QX_LINE();
  const bool listed = !pupils.EOF_() && pupils.allRecords(&all).ok();
  QX_LINE();
  if (checkInput(pupils, ui, all, listed)) {
    QX_LINE();
    (void)projects.CLOSE();  // nothing written
    out.kind = AssignOutcome::Duplicate;
    return out;
  }
  AssignRun run(ui, rows);
  const PupilFields f(pupils);

  // The pupils back in their order, the grid shown anew, the projects
  // closed; false when what they held back could not be written.
  const auto finish = [&] {
    QX_LINE();
    // Not to be had: the grid shows the pupils in the order the table still has.
    (void)data::useDeclaredOrder(pupils, data::kDBSCHUELER, "Schueler");
    QX_LINE();
    pupils.GOTOP();
    pupils.RESETNOTIFICATION();
    if (refreshGrid) refreshGrid();
    QX_LINE();
    return projects.CLOSE();
  };
  QX_LINE();
  if (const char* failed = readRandomWalk(pupils, f, std::move(all), listed, &run.walk)) {
    (void)finish();  // nothing written yet
    ui.FABMESSAGEALERT(failed, "Hinweis");
    out.kind = AssignOutcome::Refused;
    return out;
  }
  // From the first write until both batches are written, a mark says that
  // the counters may not agree with the pupils; the marks of cut runs before
  // go once this one has written everything.
  QX_LINE();
  const std::vector<std::string> marks = data::recountMarks(dataFolder);
  const std::string mark = data::makeRecountMark(dataFolder);
  if (mark.empty()) {
    (void)finish();  // nothing written yet
    ui.FABMESSAGEALERT(markFailedText(dataFolder), "Hinweis");
    out.kind = AssignOutcome::Refused;
    return out;
  }

  const std::uint64_t total = 5ULL * pupilCount;
  ui.progressOpen(static_cast<std::uint32_t>(std::min<std::uint64_t>(total, UINT32_MAX)),
                  "Projekte werden zugeordnet...");
  countWishes(run, pupils, f);
  assignPlaces(run);
  QX_LINE();
  const Writes w = writeAssignment(run, pupils, f, projects, pf);
  ui.progressEnd();
  const bool written = finish() && w.written;
  QX_LINE();
  if (written) {
    std::vector<std::string> agreed = marks;
    agreed.push_back(mark);
    if (!data::clearRecountMarks(dataFolder, agreed)) std::fprintf(stderr, "assignment: a recount mark stays\n");
  } else if (w.untouched && !data::dropRecountMark(dataFolder, mark)) {
    std::fprintf(stderr, "assignment: its recount mark stays\n");
  }

  out.withoutPlace = w.without;
  out.steps = run.step;
  if (!written) {
    ui.FABMESSAGEALERT(writeFailedText(dataFolder, w.anyWritten, pupils, projects), "Hinweis");
    out.kind = AssignOutcome::Failed;
    return out;
  }
  tellAssigned(ui, w.without);
  out.kind = AssignOutcome::Done;
  return out;
}

namespace {

// How a recount runs and what it found of the marks of cut assignments.
struct RecountRun {
  bool checkWishes = true;         // duplicate wishes stop it (EINTRAGEN)
  bool onlyWhenMarked = false;     // nothing is done unless a mark stands under the run lock
  std::vector<std::string> marks;  // the marks that stood under the run lock
  bool unmarked = false;           // onlyWhenMarked, and none stood: nothing done
};

// EINTRAGEN's count and writes under the run lock; the marks that stood
// when it began go once the counters are written.
AssignOutcome recount(xb::DBSERVER& pupils, const std::string& dataFolder, AssignUi& ui, RecountRun& r) {
  QX_TRACE("DTASCHUELER:EINTRAGEN");
  AssignOutcome out;
  QX_LINE();
  data::WorkLock lock(dataFolder, data::LockKind::Run);
  if (auto refused = refusedStart(lock, pupils, dataFolder, ui, "Die Neuberechnung der Projektzahlen"))
    return *refused;
  QX_LINE();
  r.marks = data::recountMarks(dataFolder);
  r.unmarked = r.onlyWhenMarked && r.marks.empty();
  if (r.unmarked) return out;
  xb::DBSERVER projects(dataFolder + kProjectsFile);
  if (!projects.USED()) return notOpened(projects, ui);
  QX_LINE();
  if (projects.RECCOUNT() == 0) {
    ui.FABMESSAGEINFO(kNoProjects, "Info");
    QX_LINE();
    (void)projects.CLOSE();  // nothing written
    out.kind = AssignOutcome::NoProjects;
    return out;
  }
  QX_LINE();
  if (r.checkWishes && CHECKEINGABEN(pupils, ui)) {
    QX_LINE();
    (void)projects.CLOSE();  // nothing written
    out.kind = AssignOutcome::Duplicate;
    return out;
  }
  const ProjectFields pf(projects);
  QX_LINE();
  std::vector<ProjectRow> rows;
  if (!readProjects(projects, pf, &rows).ok()) {
    (void)projects.CLOSE();  // nothing written
    ui.FABMESSAGEALERT(kProjectsReadFailed, "Hinweis");
    out.kind = AssignOutcome::Refused;
    return out;
  }
  const int n = static_cast<int>(rows.size());
  out.projects = n;
  std::vector<long> count(static_cast<std::size_t>(n), 0);
  const int projekt = pupils.FIELDPOS("PROJEKT");
  // One read of the records, each pupil once. A walk record by record in
  // the window's order would meet a pupil twice (or not at all) when
  // another workstation renames it meanwhile and its key moves past the
  // walk; names are not written under the run lock, PROJEKT is.
  std::vector<std::uint32_t> recnos;
  std::string records;
  bool read = pupils.visibleRecords(&recnos, &records).ok();
  const std::size_t length = pupils.table().recordLength();
  if (read && projekt > 0)
    for (std::size_t i = 0; i < recnos.size(); ++i) {
      const long p = roundedNumberOf(peekField(pupils, std::string_view(records).substr(i * length, length), projekt));
      if (p >= 1 && p <= n) ++count[static_cast<std::size_t>(p - 1)];
    }
  pupils.SUSPENDNOTIFICATION();
  QX_LINE();
  pupils.GOTO(pupils.RECCOUNT() + 1);  // the end of the table
  pupils.RESETNOTIFICATION();
  if (!read) {
    QX_LINE();
    (void)projects.CLOSE();  // nothing written
    ui.FABMESSAGEALERT(kReadFailed, "Hinweis");
    out.kind = AssignOutcome::Refused;
    return out;
  }
  QX_LINE();
  const bool batch = projects.beginBatch();
  bool written = writeCounters(projects, pf, rows, nullptr, count);
  if (batch) written = projects.endBatch() && written;
  QX_LINE();
  written = projects.CLOSE() && written;
  if (!written) {
    ui.FABMESSAGEALERT(kWriteFailed, "Hinweis");
    out.kind = AssignOutcome::Failed;
    return out;
  }
  if (!data::clearRecountMarks(dataFolder, r.marks)) std::fprintf(stderr, "recount: a recount mark stays\n");
  out.kind = AssignOutcome::Done;
  return out;
}

}  // namespace

AssignOutcome EINTRAGEN(xb::DBSERVER& pupils, const std::string& dataFolder, AssignUi& ui) {
  RecountRun r;
  return recount(pupils, dataFolder, ui, r);
}

namespace {

// Keeps what the recount would show, for the log; the start says it in a box of its own.
class KeptUi : public SilentAssignUi {
 public:
  void FABMESSAGEALERT(const std::string& text, const std::string& caption) override {
    SilentAssignUi::FABMESSAGEALERT(text, caption);
    keep(text);
  }
  void FABMESSAGEINFO(const std::string& text, const std::string& caption) override {
    SilentAssignUi::FABMESSAGEINFO(text, caption);
    keep(text);
  }
  std::string said;

 private:
  void keep(std::string text) {
    std::replace_if(
        text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    said += " | " + text;
  }
};

// Where the assignment was cut, as its marks name the workstations.
std::string whereCut(const std::vector<std::string>& hosts) {
  if (hosts.empty()) return "an einem Arbeitsplatz";
  if (hosts.size() == 1)
    return hosts[0] == win::workstationName() ? std::string("an diesem Computer")
                                              : "am Arbeitsplatz \u201E" + hosts[0] + "\u201C";
  std::string names;
  for (const std::string& h : hosts) names += (names.empty() ? "\u201E" : ", \u201E") + h + "\u201C";
  return "an den Arbeitspl\u00E4tzen " + names;
}

}  // namespace

std::string recountedAfterCutText(const std::vector<std::string>& hosts) {
  return "Eine automatische Zuordnung der Projekte wurde " + whereCut(hosts) +
         " beim Speichern unterbrochen (zum Beispiel durch einen Absturz, oder weil der Computer angehalten "
         "war).\r\nDie Teilnehmerzahlen der Projekte wurden darum eben aus den Zuordnungen der Sch\u00FCler neu "
         "gez\u00E4hlt und gespeichert; sonst wurde nichts ge\u00E4ndert.\r\n\r\nBitte pr\u00FCfen Sie die Zuordnung "
         "der Sch\u00FCler und starten Sie sie noch einmal, falls sie nicht vollst\u00E4ndig ist.";
}

std::string notRecountedAfterCutText(const std::vector<std::string>& hosts, AssignOutcome::Kind kind) {
  const std::string why =
      kind == AssignOutcome::Busy
          ? "Sie konnten jetzt nicht neu gez\u00E4hlt werden, weil an einem anderen Arbeitsplatz gerade Daten "
            "ge\u00E4ndert werden (vielleicht l\u00E4uft die Zuordnung dort noch). Es wurde nichts ge\u00E4ndert."
      : kind == AssignOutcome::Failed
          ? "Sie konnten jetzt nicht neu gez\u00E4hlt werden, weil die neuen Zahlen nicht gespeichert werden konnten."
          : "Sie konnten jetzt nicht neu gez\u00E4hlt werden, weil die Sch\u00FCler- oder Projektdaten nicht gelesen "
            "werden konnten. Es wurde nichts ge\u00E4ndert.";
  return "Eine automatische Zuordnung der Projekte wurde " + whereCut(hosts) +
         " beim Speichern unterbrochen. Die Teilnehmerzahlen der Projekte stimmen darum m\u00F6glicherweise nicht mit "
         "den Zuordnungen der Sch\u00FCler \u00FCberein.\r\n" +
         why +
         "\r\n\r\nBitte lassen Sie die Teilnehmerzahlen bald neu z\u00E4hlen: \u00D6ffnen Sie \u201EDaten\u201C > "
         "\u201ESch\u00FCler-Daten\u201C, klicken Sie auf \u201EBearbeiten\u201C, w\u00E4hlen Sie "
         "\u201EProjekte manuell zuordnen\u201C und klicken Sie dann auf \u201EBeenden\u201C. Bis dahin erscheint "
         "dieser Hinweis bei jedem Start.";
}

CutRecount recountAfterCut(const std::string& dataFolder) {
  QX_TRACE("recountAfterCut");
  CutRecount result;
  const std::vector<std::string> before = data::recountMarks(dataFolder);
  if (before.empty()) return result;
  result.marked = true;
  const std::vector<std::string> hosts = data::recountMarkHosts(dataFolder, before);
  QX_LINE();
  xb::DBSERVER pupils(dataFolder + "Schueler.dbf");
  KeptUi ui;
  RecountRun r;
  r.checkWishes = false;  // the counts come from PROJEKT alone
  r.onlyWhenMarked = true;
  const AssignOutcome out = recount(pupils, dataFolder, ui, r);
  // Gone meanwhile: a run of another workstation set the counters right.
  if (r.unmarked) return result;
  if (out.kind == AssignOutcome::NoProjects) {
    // No project has a counter that could disagree.
    if (!data::clearRecountMarks(dataFolder, r.marks)) std::fprintf(stderr, "recount: a recount mark stays\n");
    return result;
  }
  if (out.kind == AssignOutcome::Done) {
    result.recounted = true;
    result.text = recountedAfterCutText(hosts);
    return result;
  }
  std::fprintf(stderr, "recount: the recount after a cut assignment did not run (%d)%s\n", static_cast<int>(out.kind),
               ui.said.c_str());
  result.text = notRecountedAfterCutText(hosts, out.kind);
  return result;
}

namespace {

enum class Reduced { Done, NoProject, WriteFailed };

// One participant less for the project at `position` of an open projects
// table; the writes stop at the first that fails. A read that fails on the
// way counts as a failed write: nothing was lowered.
[[nodiscard]] Reduced reduce(xb::DBSERVER& projects, long position) {
  const ProjectFields pf(projects);
  long k = 0;
  bool found = false;
  bool moved = projects.GOTOP();
  for (; moved && !projects.EOF_(); moved = projects.SKIP())
    if (++k == position) {
      found = true;
      break;
    }
  if (!moved) return Reduced::WriteFailed;
  if (!found) return Reduced::NoProject;
  if (!putCount(projects, pf.teilnehmer, fieldNumber(projects, pf.teilnehmer) - 1)) return Reduced::WriteFailed;
  const long demand =
      fieldNumber(projects, pf.wahl[0]) + fieldNumber(projects, pf.wahl[1]) + fieldNumber(projects, pf.wahl[2]);
  const Counters c = counterRule(fieldNumber(projects, pf.maximum), fieldNumber(projects, pf.teilnehmer), demand);
  if (!putCount(projects, pf.plus, c.plus) || !putCount(projects, pf.minus, c.minus)) return Reduced::WriteFailed;
  return Reduced::Done;
}

}  // namespace

bool REDUCEPROJEKT(const std::string& dataFolder, long position) {
  QX_TRACE("DTASCHUELER:REDUCEPROJEKT");
  if (position < 1) return false;
  // Read, lower and write back under the run lock: no count is lost.
  QX_LINE();
  data::WorkLock lock(dataFolder, data::LockKind::Run);
  if (lock.state() == data::WorkLock::State::Busy) return false;
  QX_LINE();
  xb::DBSERVER projects(dataFolder + kProjectsFile);
  if (!projects.USED()) return false;
  QX_LINE();
  const Reduced r = reduce(projects, position);
  QX_LINE();
  const bool closed = projects.CLOSE();
  return r == Reduced::Done && closed;
}

long deletePupil(xb::DBSERVER& pupils, const std::string& dataFolder) {
  if (!pupils.USED() || pupils.EOF_() || pupils.DELETED()) return -1;
  // The pupil and its project's count go together: the projects table is
  // open before the pupil goes, so nobody can take it away in between.
  data::WorkLock lock(dataFolder, data::LockKind::Run);
  if (lock.state() == data::WorkLock::State::Busy) return kBusy;
  const long p = fieldNumber(pupils, pupils.FIELDPOS("PROJEKT"));
  xb::DBSERVER projects;
  if (p > 0 && !projects.open(dataFolder + kProjectsFile)) return kBusy;
  if (!pupils.DELETE()) return -1;
  // The pupil is gone; a count that could not be lowered is said (the next
  // assignment or recount sets it right).
  const bool counted = p <= 0 || reduce(projects, p) != Reduced::WriteFailed;
  if (!projects.CLOSE() || !counted) return kCountFailed;
  return p;
}

std::string countFailedText(const std::string& who) {
  return who + " wurde gelöscht. Die Teilnehmerzahlen der Projekte konnten aber nicht gespeichert werden; sie "
               "werden bei der nächsten Zuordnung neu berechnet.";
}

std::uint32_t deleteClass(xb::DBSERVER& pupils, const std::string& klasse, const std::string& dataFolder,
                          bool* refused, bool* countFailed) {
  if (refused) *refused = false;
  if (countFailed) *countFailed = false;
  const int klassePos = pupils.FIELDPOS("KLASSE");
  std::uint32_t deleted = 0;
  data::WorkLock lock(dataFolder, data::LockKind::Run);
  if (lock.state() == data::WorkLock::State::Busy) {
    if (refused) *refused = true;
    return 0;
  }
  pupils.SUSPENDNOTIFICATION();
  // The pupils as one read of the order lists them: a walk record by record
  // would miss a pupil that another workstation renames behind it.
  std::vector<std::uint32_t> recnos;
  if (pupils.visibleRecords(&recnos).ok())
    for (const std::uint32_t recno : recnos)
      if (pupils.GOTO(recno) && !pupils.DELETED() && fieldText(pupils, klassePos) == klasse) {
        const long r = deletePupil(pupils, dataFolder);
        if (r >= 0 || r == kCountFailed) ++deleted;
        if (r == kCountFailed && countFailed) *countFailed = true;
      }
  pupils.RESETNOTIFICATION();
  pupils.GOTOP();
  return deleted;
}

}  // namespace qx::projectdays
