#include "tests/multiuser/workstations.h"
#include "data/worklock_testing.h"

#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "data/filecheck.h"
#include "data/reorganisation.h"
#include "data/schema.h"
#include "data/services.h"
#include "data/userregister.h"
#include "data/worklock.h"
#include "data/writerlease.h"
#include "data/writerlease_testing.h"
#include "datasafety/datafolder/netzwerk.h"
#include "foundation/strings.h"
#include "platform/xbase/collate.h"
#include "platform/xbase/expr.h"
#include "platform/xbase/server.h"
#include "platform/xbase/table.h"
#include "projectdays/core/assignment.h"
#include "tests/common/school_fixture.h"

namespace qx::multiuser {

namespace xb = qx::xbase;
namespace pd = qx::projectdays;

namespace {

struct Pupil {
  std::string klasse, zuname, vorname;
  int sex = 0;
  long w1 = 0, w2 = 0, w3 = 0, projekt = 0;
  bool deleted = false;
};

struct Project {
  long nr = 0, maximum = 0;
  bool deleted = false;
  long teilnehmer = 0, erst = 0, zweit = 0, dritt = 0, plus = 0, minus = 0;
};

std::string nameOf(int i) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "V%03d", i);
  return buf;
}

std::vector<Pupil> initialPupils(const RunOptions& o) {
  std::vector<Pupil> rows;
  static const char* const kClasses[3] = {"5a", "5b", "6a"};
  for (int i = 0; i < o.pupils; ++i) {
    Pupil p;
    p.klasse = kClasses[i % 3];
    char z[16];
    std::snprintf(z, sizeof z, "Z%03d", (i * 7) % o.pupils);
    p.zuname = z;
    p.vorname = nameOf(i);
    p.sex = i % 2;
    p.w1 = 1 + i % o.projects;
    p.w2 = 1 + (i + 1) % o.projects;
    p.w3 = 1 + (i + 2) % o.projects;
    rows.push_back(p);
  }
  return rows;
}

long long nowNs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

long num(const xb::Value& v) { return pd::roundedNumberOf(v); }

std::string text(const xb::Value& v) {
  const auto* t = std::get_if<std::string>(&v);
  return t ? ALLTRIM(*t) : std::string();
}

class Log {
 public:
  explicit Log(const std::string& path) : out_(path, std::ios::app) {}
  template <typename... A>
  void line(const A&... parts) {
    bool first = true;
    ((out_ << (first ? "" : "\t") << parts, first = false), ...);
    out_ << '\n';
    out_.flush();
  }

 private:
  std::ofstream out_;
};

// Counts what the maintenance showed.
class CountingUi : public data::SilentUi {
 public:
  void alert(const std::string&, const std::string&) override { ++alerts; }
  void info(const std::string&, const std::string&) override { ++infos; }
  int alerts = 0, infos = 0;
};

// Table errors the program showed the user (its error dialog) in this process.
int tableErrorsTold = 0;

// Whether this process found its data folder without locks between
// workstations (it then needs the writer lease to write).
bool oneAtATime = false;

// Where one workstation at a time writes: the order the processes take
// turns in, by pipes. Each descriptor is one this process keeps (-1: none).
struct Turns {
  int firstWrote = -1;   // writer 0 writes two bytes here after its first write; the others read one
  int told = -1;         // the others write a byte here once they were refused; writer 0 reads two before it ends
  int firstEnded = -1;   // writer 1 reads it to its end: writer 0 has ended
  int writersDone = -1;  // the runner reads it to its end: both writers have ended
};

// Reads up to `n` bytes, or to the end of the pipe.
void await(int fd, int n = 1 << 30) {
  char c = 0;
  while (n > 0 && ::read(fd, &c, 1) > 0) --n;
}

// The refusals of this process came from another workstation holding the data folder.
bool heldElsewhere(const std::string& folder) { return data::writerLeaseRefusal(folder).has_value(); }

// What a refusal told, for the log: who holds the data folder, or that the user was told.
std::string toldWhat(const std::string& folder, const std::string& refusal) {
  if (const auto holder = data::writerLeaseRefusal(folder))
    return refusal == data::heldElsewhereText(*holder) ? "held by " + *holder : "held elsewhere, told otherwise";
  return refusal.empty() ? "(no text)" : "told";
}

// Goes to the pupil of that first name in the order "Vorname".
bool find(xb::DBSERVER& s, const std::string& vorname) {
  if (!s.SETORDER("Vorname")) return false;
  s.SEEK(xb::Value(vorname), true);
  return !s.EOF_() && text(s.FIELDGET("VORNAME_S")) == vorname;
}

// The recount as "Beenden" does it; a refusal is retried as the user would.
void recount(xb::DBSERVER& s, const std::string& folder, Log& log, const char* who) {
  for (int attempt = 0; attempt < 500; ++attempt) {
    if (attempt > 0) usleep(20000);
    pd::SilentAssignUi ui;
    const int errorsBefore = tableErrorsTold;
    const pd::AssignOutcome out = pd::EINTRAGEN(s, folder, ui);
    if (out.kind == pd::AssignOutcome::Done) return;
    const bool told = ui.alerts > 0 || tableErrorsTold > errorsBefore;
    if ((out.kind == pd::AssignOutcome::Busy || out.kind == pd::AssignOutcome::NotRun) && ui.alerts > 0) {
      log.line("X", who, "recount");
      if (heldElsewhere(folder)) return;  // told to end the program there first
      continue;
    }
    if ((out.kind == pd::AssignOutcome::Failed || out.kind == pd::AssignOutcome::Refused) && told) {
      log.line("X", who, "recount");
      continue;
    }
    log.line("U", who, "recount ended without being done or told", int(out.kind));
    return;
  }
  log.line("U", who, "recount never got through");
}

// The second writer, started while the first holds the data folder: a
// round of edits, surnames and a recount on its own pupils (reached by
// record number, before any pack), each refused and told. True when the
// refusals named another workstation holding the data folder.
bool refusedTurn(const std::string& folder, const RunOptions& o, const std::vector<int>& mine, Log& log,
                 const char* who) {
  xb::DBSERVER s(folder + "Schueler.dbf");
  if (!s.USED()) {
    log.line("U", who, "the pupils table never opened");
    return false;
  }
  for (int op = 0; op < o.editsPerRound && op < static_cast<int>(mine.size()); ++op) {
    const int i = mine[static_cast<std::size_t>(op)];
    if (!s.GOTO(static_cast<std::uint32_t>(i + 1)) || text(s.FIELDGET("VORNAME_S")) != nameOf(i)) continue;
    const xb::Value wish = s.FIELDGET("WUNSCH1");
    const xb::Value zuname = s.FIELDGET("ZUNAME_S");
    bool wrote = false;
    long long at = 0;
    std::string refusal;
    if (!data::underEditLock(
            folder,
            [&] {
              wrote = s.FIELDPUT("WUNSCH1", wish);
              at = nowNs();
            },
            &refusal))
      log.line("X", who, "edit", toldWhat(folder, refusal));
    else if (wrote)
      log.line("W", nameOf(i), "WUNSCH1", num(wish), at);
    else
      log.line("X", who, "edit refused by the table", s.status().toString());
    if (s.FIELDPUT("ZUNAME_S", zuname))
      log.line("N", nameOf(i), text(zuname), nowNs());
    else
      log.line("X", who, "name edit refused by the table", s.status().toString());
  }
  recount(s, folder, log, who);
  return heldElsewhere(folder);
}

// A write as the windows make it, under the edit lock; a refusal of the lock
// or of the table is logged as told. True when written (*at: when).
bool writeUnderEditLock(xb::DBSERVER& s, const std::string& folder, Log& log, const std::string& who,
                        const std::string& what, const std::function<bool()>& write, long long* at) {
  bool wrote = false;
  std::string refusal;
  if (!data::underEditLock(
          folder,
          [&] {
            wrote = write();
            *at = nowNs();
          },
          &refusal)) {
    log.line("X", who, what, refusal.empty() ? "(no text)" : "told");
    return false;
  }
  if (!wrote) log.line("X", who, what + " refused by the table", s.status().toString());
  return wrote;
}

void writer(const std::string& folder, const RunOptions& o, int id, Log& log, const Turns& turns) {
  std::mt19937 rng(1234u + static_cast<unsigned>(id));
  const std::string who = "writer" + std::to_string(id);
  std::vector<int> mine;
  for (int i = id; i < o.pupils; i += 2) mine.push_back(i);
  bool signalled = false;
  const auto wroteOnce = [&] {
    if (!oneAtATime || id != 0 || signalled) return;
    signalled = true;
    (void)!::write(turns.firstWrote, "ww", 2);
  };
  if (oneAtATime && id == 1) {
    await(turns.firstWrote, 1);
    const bool refused = refusedTurn(folder, o, mine, log, who.c_str());
    (void)!::write(turns.told, "t", 1);
    if (refused) await(turns.firstEnded);  // the user ends the program there, then goes on here
  }
  for (int round = 0; round < o.rounds; ++round) {
    xb::DBSERVER s;
    for (int attempt = 0; attempt < 100 && !s.open(folder + "Schueler.dbf"); ++attempt) {
      // Held exclusively by the reorganisation: the window says so.
      log.line("X", who, "open", s.status().toString());
      usleep(20000);
    }
    if (!s.USED()) {
      log.line("U", who, "the pupils table never opened");
      continue;
    }
    for (int op = 0; op < o.editsPerRound && !mine.empty(); ++op) {
      const int i = mine[rng() % mine.size()];
      const std::string name = nameOf(i);
      const int errorsBefore = tableErrorsTold;
      if (!find(s, name)) {
        // A search the table refused (told in the error dialog) is a refusal; a pupil simply missing is a fault.
        if (!s.status().ok() && tableErrorsTold > errorsBefore)
          log.line("X", who, "search refused", s.status().toString());
        else
          log.line("U", who, "pupil not found", name);
        continue;
      }
      const int kind = static_cast<int>(rng() % 4);
      if (kind == 3) {
        // A surname edited in the free data window: a plain field write,
        // outside the edit lock; it moves the pupil in the orders that the
        // assignment and the recounts walk.
        char zuname[16];
        std::snprintf(zuname, sizeof zuname, "Z%03d", static_cast<int>(rng() % static_cast<unsigned>(o.pupils)));
        if (s.FIELDPUT("ZUNAME_S", xb::Value(std::string(zuname)))) {
          log.line("N", name, zuname, nowNs());
          wroteOnce();
        } else
          log.line("X", who, "name edit refused by the table", s.status().toString());
        continue;
      }
      std::string field;
      long value = 0;
      if (kind < 2) {
        const int w = static_cast<int>(rng() % 3);
        field = "WUNSCH" + std::to_string(w + 1);
        long others[2];
        for (int k = 0, j = 0; k < 3; ++k)
          if (k != w) others[j++] = num(s.FIELDGET("WUNSCH" + std::to_string(k + 1)));
        do value = static_cast<long>(rng() % (o.projects + 1));
        while (value != 0 && (value == others[0] || value == others[1]));
      } else {
        field = "PROJEKT";
        value = static_cast<long>(rng() % (o.projects + 1));
      }
      long long at = 0;
      const int pos = s.FIELDPOS(field);
      if (writeUnderEditLock(s, folder, log, who, "edit",
                             [&] { return s.FIELDPUT(pos, xb::Value(static_cast<double>(value))); }, &at)) {
        log.line("W", name, field, value, at);
        wroteOnce();
      }
    }
    // A new pupil, entered as the pupils window does: under the edit lock.
    {
      const std::string name = "N" + std::to_string(id) + "-" + std::to_string(round);
      long long at = 0;
      if (writeUnderEditLock(s, folder, log, who, "new pupil",
                             [&] {
                               return s.APPEND() && s.FIELDPUT("KLASSE", xb::Value(std::string("7n"))) &&
                                      s.FIELDPUT("ZUNAME_S", xb::Value("Neu" + name)) &&
                                      s.FIELDPUT("VORNAME_S", xb::Value(name)) && s.COMMIT();
                             },
                             &at)) {
        log.line("P", name, at);
        wroteOnce();
      }
    }
    if (round % 4 == 3 && mine.size() > 4) {
      const std::size_t k = rng() % mine.size();
      const std::string name = nameOf(mine[k]);
      if (find(s, name)) {
        const int errorsBefore = tableErrorsTold;
        const long r = pd::deletePupil(s, folder);
        if (r == pd::kBusy) {
          log.line("X", who, "delete");
        } else if (r < 0 && r != pd::kCountFailed && !s.status().ok() && tableErrorsTold > errorsBefore) {
          // The table refused the delete and said so in the error dialog (a file
          // replaced under the window, an index left out of step): a refusal.
          log.line("X", who, "delete refused by the table", s.status().toString());
        } else if (r < 0 && r != pd::kCountFailed) {
          log.line("U", who, "delete failed", name);
        } else {  // deleted (with a count it could not lower, the next recount's)
          log.line("D", name, nowNs());
          mine.erase(mine.begin() + static_cast<long>(k));
        }
      }
    }
    recount(s, folder, log, who.c_str());
    if (!s.CLOSE()) log.line("U", who, "the pupils table did not close cleanly");
    usleep(40000);  // the window is closed for a moment
  }
  if (oneAtATime && id == 0) {
    wroteOnce();
    await(turns.told, 2);  // the others were refused while this one held the data folder
  }
}

// The reorganisation as the start or the menu runs it, tried a few times as a user would.
void reorganiseAsAUser(const std::string& folder, const RunOptions& o, Log& log, bool withCheck, int attempts = 10) {
  for (int attempt = 0; attempt < attempts; ++attempt) {
    CountingUi ui;
    const std::time_t t = std::time(nullptr);
    std::tm when{};
    localtime_r(&t, &when);
    bool ok = false;
    if (withCheck) {
      const data::FileCheckResult r = data::fileCheck({folder, o.logFolder}, ui, when);
      ok = r.checkCode == data::kCheckOk && r.reorganised;
    } else {
      ok = data::reorganisation({folder, o.logFolder}, ui, when);
    }
    if (ok) {
      log.line("R");
      return;
    }
    if (ui.alerts + ui.infos > 0)
      log.line("X", "runner", "reorganisation");
    else
      log.line("U", "runner", "reorganisation failed without a box");
    usleep(10000);
  }
}

void runner(const std::string& folder, const RunOptions& o, Log& log, const Turns& turns) {
  if (oneAtATime) {
    // Started while the first writer holds the data folder: the run and the reorganisation are refused.
    await(turns.firstWrote, 1);
    {
      data::WorkLock run(folder, data::LockKind::Run);
      if (run.held())
        log.line("U", "runner", "run lock taken while a writer holds the data folder");
      else
        log.line("X", "runner", "run lock", toldWhat(folder, data::busyText(folder, data::kRunBusyText)));
    }
    reorganiseAsAUser(folder, o, log, false, 1);
    (void)!::write(turns.told, "t", 1);
    await(turns.writersDone);
  }
  for (int round = 0; round < o.rounds; ++round) {
    {
      xb::DBSERVER s(folder + "Schueler.dbf");
      if (!s.USED()) {
        log.line("X", "runner", "open", s.status().toString());
      } else {
        qx::data::WorkLock outer(folder, qx::data::LockKind::Run);
        if (outer.held()) {
          // Held around the program's run, so the values it left can be read before anybody else writes.
          const long long at = nowNs();
          pd::SilentAssignUi ui;
          const int errorsBefore = tableErrorsTold;
          const pd::AssignOutcome out = pd::PSHZUORDNEN(s, folder, ui);
          if (out.kind == pd::AssignOutcome::Done) {
            std::ostringstream snap;
            std::vector<std::uint32_t> recnos;
            if (xb::Status listed = s.visibleRecords(&recnos); !listed)
              log.line("U", "runner", "the pupils after the assignment not listed", listed.toString());
            for (std::uint32_t r : recnos) {
              s.GOTO(r);
              snap << text(s.FIELDGET("VORNAME_S")) << '=' << num(s.FIELDGET("PROJEKT")) << ' ';
            }
            log.line("A", at, snap.str());
            // Still under the lock: the counters the run wrote agree with the pupils it left.
            std::vector<long> count(static_cast<std::size_t>(o.projects) + 1, 0);
            for (std::uint32_t r : recnos) {
              s.GOTO(r);
              const long p = num(s.FIELDGET("PROJEKT"));
              if (p >= 1 && p <= o.projects) ++count[static_cast<std::size_t>(p)];
            }
            xb::DBSERVER j(folder + "Projekte.dbf");
            long k = 0;
            for (j.GOTOP(); !j.EOF_(); j.SKIP())
              if (++k <= o.projects && num(j.FIELDGET("TEILNEHMER")) != count[static_cast<std::size_t>(k)])
                log.line("U", "runner", "after the assignment project", k, "counts",
                         num(j.FIELDGET("TEILNEHMER")), "the pupils", count[static_cast<std::size_t>(k)]);
            (void)j.CLOSE();  // only read
          } else if ((out.kind == pd::AssignOutcome::Duplicate || out.kind == pd::AssignOutcome::NotRun) &&
                     ui.alerts > 0) {
            log.line("X", "runner", "assignment", int(out.kind));
          } else if ((out.kind == pd::AssignOutcome::Failed || out.kind == pd::AssignOutcome::Refused) &&
                     (ui.alerts > 0 || tableErrorsTold > errorsBefore)) {
            // Told and nothing reported done; whatever it left in the table is checked at the end.
            log.line("X", "runner", "assignment", int(out.kind));
          } else {
            log.line("U", "runner", "assignment ended without being done or told", int(out.kind));
          }
        } else {
          log.line("X", "runner", "run lock (test harness)");
        }
        outer.release();
        recount(s, folder, log, "runner");
      }
    }
    // The structure check of the start and the reorganisation.
    if (round % 3 != 0) reorganiseAsAUser(folder, o, log, round % 3 == 1);
  }
  // Both writers have ended (their end of the pipe is closed): nobody else is at work.
  await(turns.writersDone);
  reorganiseAsAUser(folder, o, log, false);
}

// One workstation of two that take turns (runAlternating): `token` reads
// the other's handovers, `handOver` passes the turn on, `tried` tells the
// holder that the other has tried and was refused, `triedHere` reads that.
struct Handover {
  int token = -1, handOver = -1, tried = -1, triedHere = -1;
};

// An edit as the pupils grid makes it: a wish of the pupil of that first
// name under the edit lock. True when it was written.
bool editWish(xb::DBSERVER& s, const std::string& folder, const std::string& name, std::mt19937& rng,
              const RunOptions& o, Log& log, const std::string& who) {
  const int errorsBefore = tableErrorsTold;
  if (!find(s, name)) {
    if (!s.status().ok() && tableErrorsTold > errorsBefore)
      log.line("X", who, "search refused", s.status().toString());
    else
      log.line("U", who, "pupil not found", name);
    return false;
  }
  const int w = static_cast<int>(rng() % 3);
  const std::string field = "WUNSCH" + std::to_string(w + 1);
  long others[2];
  for (int k = 0, j = 0; k < 3; ++k)
    if (k != w) others[j++] = num(s.FIELDGET("WUNSCH" + std::to_string(k + 1)));
  long value = 0;
  do value = static_cast<long>(rng() % (o.projects + 1));
  while (value != 0 && (value == others[0] || value == others[1]));
  bool wrote = false;
  long long at = 0;
  std::string refusal;
  const int pos = s.FIELDPOS(field);
  if (!data::underEditLock(
          folder,
          [&] {
            wrote = s.FIELDPUT(pos, xb::Value(static_cast<double>(value)));
            at = nowNs();
          },
          &refusal)) {
    log.line("X", who, "edit", toldWhat(folder, refusal));
    return false;
  }
  if (!wrote) {
    log.line("X", who, "edit refused by the table", s.status().toString());
    return false;
  }
  log.line("W", name, field, value, at);
  return true;
}

void alternate(const std::string& folder, const RunOptions& o, int id, Log& log, const Handover& h) {
  std::mt19937 rng(777u + static_cast<unsigned>(id));
  const std::string who = "workstation" + std::to_string(id);
  const int other = 1 - id;
  // The pupils window stays open all the time, also while the workstation is idle.
  xb::DBSERVER s(folder + "Schueler.dbf");
  if (!s.USED()) {
    log.line("U", who, "the pupils table never opened");
    return;
  }
  const auto somePupil = [&] { return nameOf(static_cast<int>(rng() % static_cast<unsigned>(o.pupils))); };
  for (int turn = 0; turn < o.rounds; ++turn) {
    if (id == 1 || turn > 0) {
      await(h.token, 1);
      // The user here begins while the other still works: refused, told who holds the data.
      if (editWish(s, folder, somePupil(), rng, o, log, who))
        log.line("U", who, "wrote while the other workstation was at work");
      (void)!::write(h.tried, "t", 1);
      // Then tries again now and then, as a user would, until the other has gone idle.
      const long long deadline = nowNs() + 90'000'000'000LL;
      bool wrote = false;
      while (!(wrote = editWish(s, folder, somePupil(), rng, o, log, who)) && nowNs() < deadline) usleep(50000);
      if (!wrote) {
        log.line("U", who, "the idle workstation never gave the data folder back");
        return;
      }
    }
    // The new pupil the other entered in its last turn is found here (index and record count read again).
    if (turn > 0 || id == 1) {
      const std::string theirs = "N" + std::to_string(other) + "-" + std::to_string(id == 1 ? turn : turn - 1);
      if (!find(s, theirs)) log.line("U", who, "the other's new pupil is not found", theirs);
    }
    for (int op = 0; op < o.editsPerRound; ++op) {
      if (op == o.editsPerRound / 2) {
        const std::string name = "N" + std::to_string(id) + "-" + std::to_string(turn);
        bool appended = false;
        long long at = 0;
        std::string refusal;
        if (!data::underEditLock(
                folder,
                [&] {
                  appended = s.APPEND() && s.FIELDPUT("KLASSE", xb::Value(std::string("7n"))) &&
                             s.FIELDPUT("ZUNAME_S", xb::Value("Neu" + name)) &&
                             s.FIELDPUT("VORNAME_S", xb::Value(name)) && s.COMMIT();
                  at = nowNs();
                },
                &refusal) ||
            !appended)
          log.line("U", who, "new pupil refused in its own turn", refusal, s.status().toString());
        else
          log.line("P", name, at);
        // Half-way: the other workstation starts; it is refused until this one has gone idle.
        if (id == 0 || turn < o.rounds - 1) {
          (void)!::write(h.handOver, "h", 1);
          await(h.triedHere, 1);
        }
      }
      if (op % 3 == 2) {
        // A surname, as the free data window writes it.
        const std::string name = somePupil();
        char zuname[16];
        std::snprintf(zuname, sizeof zuname, "Z%03d", static_cast<int>(rng() % static_cast<unsigned>(o.pupils)));
        if (!find(s, name))
          log.line("U", who, "pupil not found", name);
        else if (s.FIELDPUT("ZUNAME_S", xb::Value(std::string(zuname))))
          log.line("N", name, zuname, nowNs());
        else
          log.line("U", who, "name edit refused in its own turn", s.status().toString());
      } else if (!editWish(s, folder, somePupil(), rng, o, log, who)) {
        log.line("U", who, "edit refused in its own turn");
      }
    }
    recount(s, folder, log, who.c_str());
    // Idle, the window open: the data folder is given back after the idle time.
    const long long deadline = nowNs() + 90'000'000'000LL;
    while (data::holdsWriterLease() && nowNs() < deadline) usleep(20000);
    if (data::holdsWriterLease()) {
      log.line("U", who, "kept the data folder while idle");
      return;
    }
    log.line("I", nowNs());
  }
}

std::vector<std::string> split(const std::string& line, char sep) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(line);
  while (std::getline(in, part, sep)) parts.push_back(part);
  return parts;
}

// A field that cannot be read gives an empty value (text "", number 0).
std::string fieldText(xb::Table& t, const std::string& buf, const char* field) {
  xb::Value v;
  if (!t.getField(buf, t.fieldIndex(field), &v)) return {};
  return text(v);
}
long fieldNum(xb::Table& t, const std::string& buf, const char* field) {
  xb::Value v;
  if (!t.getField(buf, t.fieldIndex(field), &v)) return 0;
  return num(v);
}

// Every order of the table walks as a sort of its visible records by
// (key, record number), backwards for a descending order.
void checkOrders(const std::string& path, std::vector<std::string>* faults) {
  xb::DBSERVER s(path);
  if (!s.USED()) {
    faults->push_back("cannot open " + path);
    return;
  }
  xb::Table& t = s.table();
  for (int n = 1; n <= s.ORDERCOUNT(); ++n) {
    const std::string name = s.ORDERNAME(n);
    const auto info = s.ORDERINFO(name);
    if (!info) {
      faults->push_back(path + ": no info for order " + name);
      continue;
    }
    xb::Expression key, cond;
    if (!xb::Expression::parse(info->key, t.fields(), &key)) {
      faults->push_back(path + ": key of " + name + " does not parse");
      continue;
    }
    const bool hasCond = !info->condition.empty();
    if (hasCond && !xb::Expression::parse(info->condition, t.fields(), &cond)) {
      faults->push_back(path + ": condition of " + name + " does not parse");
      continue;
    }
    struct Item {
      std::string key;
      std::uint32_t recno;
    };
    std::vector<Item> items;
    for (std::uint32_t r = 1; r <= t.recCount(); ++r) {
      std::string buf;
      if (!t.readRecord(r, &buf)) continue;
      if (xb::Table::deletedIn(buf)) continue;
      if (hasCond) {
        xb::Result res;
        if (!cond.evaluate(buf, &res, r, &t) || res.type != xb::Type::Logical || !res.logical) continue;
      }
      Item it{{}, r};
      if (xb::Status k = key.key(buf, info->keyLength, &it.key, r, &t); !k) {
        faults->push_back(path + ": key of record " + std::to_string(r) + " in " + name + ": " + k.toString());
        continue;
      }
      items.push_back(std::move(it));
    }
    const bool character = key.type() == xb::Type::Character;
    std::stable_sort(items.begin(), items.end(), [&](const Item& a, const Item& b) {
      const int c = character ? xb::collateCompare(a.key, b.key) : a.key.compare(b.key);
      return c != 0 ? c < 0 : a.recno < b.recno;
    });
    if (info->descending) std::reverse(items.begin(), items.end());
    std::vector<std::uint32_t> expected, walked;
    for (const Item& it : items) expected.push_back(it.recno);
    if (!s.SETORDER(name)) {
      faults->push_back(path + ": order " + name + " cannot be set");
      continue;
    }
    for (s.GOTOP(); !s.EOF_() && walked.size() <= expected.size() + 1; s.SKIP()) walked.push_back(s.RECNO());
    if (walked != expected)
      faults->push_back(path + ": order " + name + " walks " + std::to_string(walked.size()) +
                        " records, not as the sorted table (" + std::to_string(expected.size()) + ")");
  }
}

}  // namespace

void makeSchool(const std::string& folder, const RunOptions& o) {
  const std::vector<Pupil> pupils = initialPupils(o);
  fixture::writeTable(folder + "Schueler.dbf", data::kDBSCHUELER, pupils, fixture::pupilRecord<Pupil>);
  std::vector<Project> projects;
  for (int k = 1; k <= o.projects; ++k) projects.push_back({k, 6 + k % 4});
  fixture::writeTable(folder + "Projekte.dbf", data::kDBPROJEKTE, projects, [](const Project& p) -> fixture::Record {
    return fixture::withCounts({{"NR", double(p.nr)}, {"TITEL", "Projekt " + std::to_string(p.nr)},
                                {"MAXIMUM", double(p.maximum)}},
                               p);
  });
  xb::DBSERVER s(folder + "Schueler.dbf");
  pd::SilentAssignUi ui;
  pd::PSHZUORDNEN(s, folder, ui);
  (void)s.CLOSE();  // the run wrote and closed its batch; a failure is raised there
}

namespace {

std::string roleFolder(const std::string& folder, const RunOptions& o, int role) {
  return role < static_cast<int>(o.roleFolders.size()) && !o.roleFolders[static_cast<std::size_t>(role)].empty()
             ? o.roleFolders[static_cast<std::size_t>(role)]
             : folder;
}

// Whether any of the processes finds the folder without locks between
// workstations: then every one of them, whatever its own view, takes turns.
bool anyWithoutLocks(const std::string& folder, const RunOptions& o, int roles) {
  for (int role = 0; role < roles; ++role)
    if (!datasafety::byteRangeLocks(roleFolder(folder, o, role)).ok) return true;
  return false;
}

// Waits for the processes to end; one line per process that failed.
std::vector<std::string> waitForAll(const std::vector<pid_t>& children) {
  std::vector<std::string> failed;
  for (std::size_t i = 0; i < children.size(); ++i) {
    int status = 0;
    if (waitpid(children[i], &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
      failed.push_back("process " + std::to_string(i) + " ended with status " + std::to_string(status));
  }
  return failed;
}

// The rest of a child's life once it has stepped into the folder: table
// errors counted, its log opened, `work` run; then it leaves as a program
// would and ends with 0, or 3 when `work` threw.
[[noreturn]] void runRole(int role, bool withoutLocks, const datasafety::EnteredFolder& here, const RunOptions& o,
                          const std::function<void(Log&)>& work) {
  oneAtATime = withoutLocks;
  int code = 0;
  try {
    xb::setErrorHandler([](xb::ErrorRecord&) {
      ++tableErrorsTold;
      return xb::ErrorAnswer::Default;
    });
    Log log(o.logFolder + "role" + std::to_string(role) + ".log");
    log.line("L", oneAtATime ? 1 : 0, here.locks.ok ? "locks" : "no locks", here.locks.fsType);
    work(log);
  } catch (...) {
    code = 3;
  }
  xb::DBSERVER::CLOSEALL();
  data::leaveRegister();
  _exit(code);
}

}  // namespace

std::vector<std::string> runWorkstations(const std::string& folder, const RunOptions& o) {
  std::vector<pid_t> children;
  const bool withoutLocks = anyWithoutLocks(folder, o, 3);
  int firstWrote[2], told[2], firstEnded[2], writersDone[2], entered[2];
  for (int* p : {firstWrote, told, firstEnded, writersDone, entered})
    if (::pipe(p) != 0) return {"no pipe"};
  for (int role = 0; role < 3; ++role) {
    const std::string own = roleFolder(folder, o, role);
    const pid_t pid = fork();
    if (pid == 0) {
      // Each process keeps the ends it uses; a pipe ends when its last writer has ended.
      Turns turns;
      const auto keep = [](int* pipe, bool read, bool write) {
        const int kept = read ? pipe[0] : write ? pipe[1] : -1;
        if (!read) ::close(pipe[0]);
        if (!write) ::close(pipe[1]);
        return kept;
      };
      turns.firstWrote = keep(firstWrote, role != 0, role == 0);
      turns.told = keep(told, role == 0, role != 0);
      turns.firstEnded = keep(firstEnded, role == 1, role == 0);
      turns.writersDone = keep(writersDone, role == 2, role != 2);
      const int inFolder = keep(entered, role == 0, role != 0);
      // As the start steps in: the register, and the writer lease where the folder has no locks between workstations.
      const datasafety::EnteredFolder here =
          datasafety::enterDataFolder(own, std::chrono::seconds(o.heartbeatSeconds));
      if (!here.registered) _exit(4);
      // The first writer begins once the others have stepped in too.
      if (role == 0)
        await(inFolder);
      else
        ::close(inFolder);
      runRole(role, withoutLocks, here, o, [&](Log& log) {
        qx::data::setWorkLockWait(qx::data::LockKind::Run, o.lockWaitMs);
        qx::data::setWorkLockWait(qx::data::LockKind::Edit, o.lockWaitMs);
        if (role < 2)
          writer(own, o, role, log, turns);
        else
          runner(own, o, log, turns);
      });
    }
    children.push_back(pid);
  }
  for (int* p : {firstWrote, told, firstEnded, writersDone, entered}) {
    ::close(p[0]);
    ::close(p[1]);
  }
  return waitForAll(children);
}

std::vector<std::string> runAlternating(const std::string& folder, const RunOptions& o) {
  const bool withoutLocks = anyWithoutLocks(folder, o, 2);
  int toSecond[2], toFirst[2], secondTried[2], firstTried[2];
  for (int* p : {toSecond, toFirst, secondTried, firstTried})
    if (::pipe(p) != 0) return {"no pipe"};
  std::vector<pid_t> children;
  for (int id = 0; id < 2; ++id) {
    const std::string own = roleFolder(folder, o, id);
    const pid_t pid = fork();
    if (pid == 0) {
      Handover h;
      h.token = id == 0 ? toFirst[0] : toSecond[0];
      h.handOver = id == 0 ? toSecond[1] : toFirst[1];
      h.tried = id == 0 ? firstTried[1] : secondTried[1];
      h.triedHere = id == 0 ? secondTried[0] : firstTried[0];
      for (int* p : {toSecond, toFirst, secondTried, firstTried})
        for (int k = 0; k < 2; ++k)
          if (p[k] != h.token && p[k] != h.handOver && p[k] != h.tried && p[k] != h.triedHere) ::close(p[k]);
      const datasafety::EnteredFolder here = datasafety::enterDataFolder(own, std::chrono::seconds(o.heartbeatSeconds));
      if (!here.registered) _exit(4);
      runRole(id, withoutLocks, here, o, [&](Log& log) { alternate(own, o, id, log, h); });
    }
    children.push_back(pid);
  }
  for (int* p : {toSecond, toFirst, secondTried, firstTried}) {
    ::close(p[0]);
    ::close(p[1]);
  }
  return waitForAll(children);
}

Verdict verify(const std::string& folder, const RunOptions& o) {
  Verdict v;
  // What the logs say.
  struct Event {
    long long at;
    long value;
  };
  std::map<std::string, std::vector<Event>> projekt;                // by pupil
  std::map<std::pair<std::string, std::string>, Event> lastWish;    // (pupil, field) -> the latest write
  std::map<std::string, std::pair<long long, std::string>> lastName;  // pupil -> the latest surname
  std::set<std::string> deleted, added;
  // Per process and turn (ended by an "I" line: it went idle and gave the
  // data folder back), the first and the last moment it changed the data.
  struct Turn {
    int role;
    long long first, last;
  };
  std::vector<Turn> turns;
  for (int role = 0; role < 3; ++role) {
    std::ifstream in(o.logFolder + "role" + std::to_string(role) + ".log");
    std::string line;
    bool open = false;
    const auto changed = [&](long long at) {
      if (!open) turns.push_back({role, at, at});
      open = true;
      Turn& t = turns.back();
      t.first = std::min(t.first, at);
      t.last = std::max(t.last, at);
    };
    const auto later = [](auto& slot, long long at, auto value) {
      if (slot.first <= at) slot = {at, value};
    };
    while (std::getline(in, line)) {
      const auto p = split(line, '\t');
      if (p.empty()) continue;
      if (p[0] == "L" && p.size() >= 2) {
        v.oneAtATime = v.oneAtATime || p[1] == "1";
      } else if (p[0] == "W" && p.size() == 5) {
        const long long at = std::stoll(p[4]);
        changed(at);
        ++v.writesDone;
        if (p[2] == "PROJEKT") {
          projekt[p[1]].push_back({at, std::stol(p[3])});
        } else {
          auto [it, fresh] = lastWish.try_emplace({p[1], p[2]}, Event{at, std::stol(p[3])});
          if (!fresh && it->second.at <= at) it->second = {at, std::stol(p[3])};
        }
      } else if (p[0] == "A" && p.size() >= 2) {
        ++v.runs;
        const long long at = std::stoll(p[1]);
        changed(at);
        for (const std::string& pair : split(p.size() > 2 ? p[2] : "", ' ')) {
          const auto eq = pair.find('=');
          if (eq != std::string::npos) projekt[pair.substr(0, eq)].push_back({at, std::stol(pair.substr(eq + 1))});
        }
      } else if (p[0] == "N" && p.size() == 4) {
        const long long at = std::stoll(p[3]);
        changed(at);
        ++v.writesDone;
        ++v.nameEdits;
        auto [it, fresh] = lastName.try_emplace(p[1], at, p[2]);
        if (!fresh) later(it->second, at, p[2]);
      } else if (p[0] == "P" && p.size() == 3) {
        changed(std::stoll(p[2]));
        ++v.writesDone;
        ++v.newPupils;
        added.insert(p[1]);
      } else if (p[0] == "D" && p.size() == 3) {
        changed(std::stoll(p[2]));
        deleted.insert(p[1]);
      } else if (p[0] == "I") {
        open = false;
      } else if (p[0] == "X") {
        ++v.refusals;
      } else if (p[0] == "R") {
        ++v.reorganisations;
      } else if (p[0] == "U") {
        v.faults.push_back("role " + std::to_string(role) + ": " + line);
      }
    }
  }

  if (v.oneAtATime) {
    for (std::size_t a = 0; a < turns.size(); ++a)
      for (std::size_t b = a + 1; b < turns.size(); ++b) {
        const Turn& x = turns[a];
        const Turn& y = turns[b];
        if (x.role != y.role && x.first <= y.last && y.first <= x.last)
          v.faults.push_back("processes " + std::to_string(x.role) + " and " + std::to_string(y.role) +
                             " changed the data at the same time");
      }
    // Turns in the order they happened: each change of the writing process is a handover.
    std::sort(turns.begin(), turns.end(), [](const Turn& x, const Turn& y) { return x.first < y.first; });
    for (std::size_t k = 1; k < turns.size(); ++k)
      if (turns[k].role != turns[k - 1].role) ++v.handovers;
  }
  // What the tables hold.
  xb::Table pt;
  if (!pt.open(folder + "Schueler.dbf")) {
    v.faults.push_back("pupils table does not open");
    return v;
  }
  std::map<std::string, Pupil> visible;
  for (std::uint32_t r = 1; r <= pt.recCount(); ++r) {
    std::string buf;
    if (!pt.readRecord(r, &buf)) {
      v.faults.push_back("pupil record " + std::to_string(r) + " unreadable");
      continue;
    }
    if (xb::Table::deletedIn(buf)) continue;
    Pupil p;
    p.vorname = fieldText(pt, buf, "VORNAME_S");
    p.zuname = fieldText(pt, buf, "ZUNAME_S");
    p.w1 = fieldNum(pt, buf, "WUNSCH1");
    p.w2 = fieldNum(pt, buf, "WUNSCH2");
    p.w3 = fieldNum(pt, buf, "WUNSCH3");
    p.projekt = fieldNum(pt, buf, "PROJEKT");
    if (!visible.emplace(p.vorname, p).second) v.faults.push_back("pupil " + p.vorname + " stands twice");
  }
  (void)pt.close();  // only read

  for (const Pupil& start : initialPupils(o)) {
    const std::string& name = start.vorname;
    auto it = visible.find(name);
    if (deleted.count(name)) {
      if (it != visible.end()) v.faults.push_back("deleted pupil " + name + " is still there");
      continue;
    }
    if (it == visible.end()) {
      v.faults.push_back("pupil " + name + " is lost");
      continue;
    }
    const Pupil& now = it->second;
    const long wishes[3] = {now.w1, now.w2, now.w3};
    for (int k = 0; k < 3; ++k) {
      const std::string field = "WUNSCH" + std::to_string(k + 1);
      auto w = lastWish.find({name, field});
      if (w != lastWish.end() && w->second.value != wishes[k])
        v.faults.push_back(name + " " + field + " is " + std::to_string(wishes[k]) + ", the last write done was " +
                           std::to_string(w->second.value));
    }
    if (auto n = lastName.find(name); n != lastName.end() && n->second.second != now.zuname)
      v.faults.push_back(name + " ZUNAME_S is " + now.zuname + ", the last write done was " + n->second.second);
    auto e = projekt.find(name);
    if (e != projekt.end() && !e->second.empty()) {
      const Event last = *std::max_element(e->second.begin(), e->second.end(),
                                           [](const Event& a, const Event& b) { return a.at < b.at; });
      if (last.value != now.projekt)
        v.faults.push_back(name + " PROJEKT is " + std::to_string(now.projekt) + ", the last write done was " +
                           std::to_string(last.value));
    }
  }

  // Every new pupil reported done is there (once: a second one stands twice above).
  for (const std::string& name : added)
    if (!visible.count(name)) v.faults.push_back("new pupil " + name + " is lost");

  // Counters against the pupils.
  xb::Table jt;
  if (!jt.open(folder + "Projekte.dbf")) {
    v.faults.push_back("projects table does not open");
    return v;
  }
  std::vector<long> count(static_cast<std::size_t>(o.projects) + 1, 0);
  for (const auto& [name, p] : visible)
    if (p.projekt >= 1 && p.projekt <= o.projects) ++count[static_cast<std::size_t>(p.projekt)];
  long position = 0;
  for (std::uint32_t r = 1; r <= jt.recCount(); ++r) {
    std::string buf;
    if (!jt.readRecord(r, &buf) || xb::Table::deletedIn(buf)) continue;
    ++position;
    const long teilnehmer = fieldNum(jt, buf, "TEILNEHMER");
    const long demand = fieldNum(jt, buf, "ERSTWAHL") + fieldNum(jt, buf, "ZWEITWAHL") + fieldNum(jt, buf, "DRITTWAHL");
    const pd::Counters c = pd::counterRule(fieldNum(jt, buf, "MAXIMUM"), teilnehmer, demand);
    const long want = position <= o.projects ? count[static_cast<std::size_t>(position)] : 0;
    if (teilnehmer != want)
      v.faults.push_back("project " + std::to_string(position) + " counts " + std::to_string(teilnehmer) +
                         " participants, the pupils table " + std::to_string(want));
    if (fieldNum(jt, buf, "PLUS") != c.plus || fieldNum(jt, buf, "MINUS") != c.minus)
      v.faults.push_back("project " + std::to_string(position) + ": PLUS/MINUS disagree with its counts");
  }
  (void)jt.close();  // only read

  checkOrders(folder + "Schueler.dbf", &v.faults);
  checkOrders(folder + "Projekte.dbf", &v.faults);
  return v;
}

}  // namespace qx::multiuser
