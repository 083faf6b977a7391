/*
 * Judges whether a holder of a register entry or the writer lease is alive without comparing two
 * computers' clocks. changedLately keeps, per key, the content last seen and the monotonic time it
 * was first seen, so content that stays the same for the stale age makes its holder stale.
 * endedHere calls a holder ended only when its entry names this host, boot and PID namespace and
 * that process is reported ended. judgeHolder asks endedHere first and only then consults the
 * watch. The stale age and the clock are process-wide and may be replaced by tests.
 */
#include "data/liveness.h"
#include "data/liveness_testing.h"

#include <sys/types.h>

#include <atomic>
#include <map>
#include <mutex>

#include "data/userregister.h"
#include "platform/win/process.h"

namespace qx::data {

namespace {

using Mono = std::chrono::steady_clock;

// Stale age in seconds; it is atomic because tests may change it while judgements read it.
std::atomic<long> staleSeconds{300};

std::mutex gClockMutex;
MonotonicClock& monoClock() {
  // Created with new and never deleted, so it is never destroyed and calls made late in program
  // exit still find it.
  static auto* c = new MonotonicClock;
  return *c;
}

// --- watching heartbeats on this program's own monotonic clock -------------------------

struct Sighting {
  std::string content;
  Mono::time_point since;  // when this content was first seen here
};

struct Watch {
  std::mutex mutex;
  std::map<std::string, Sighting> seen;
};

Watch& watch() {
  static auto* w = new Watch;
  return *w;
}

}  // namespace

std::chrono::seconds staleAge() { return std::chrono::seconds(staleSeconds.load()); }
void setStaleAge(std::chrono::seconds age) { staleSeconds = static_cast<long>(age.count()); }

void setMonotonicClock(MonotonicClock clock) {
  std::lock_guard lock(gClockMutex);
  monoClock() = std::move(clock);
}

Mono::time_point monoNow() {
  std::lock_guard lock(gClockMutex);
  // A clock set to null falls back to steady_clock.
  return monoClock() ? monoClock()() : Mono::now();
}

bool changedLately(const std::string& key, const std::string& content, Mono::duration* unchanged) {
  const Mono::time_point now = monoNow();
  Watch& w = watch();
  std::lock_guard lock(w.mutex);
  auto it = w.seen.find(key);
  // A new key or changed content starts a fresh sighting, which counts as changed lately.
  if (it == w.seen.end() || it->second.content != content) {
    // Past 4096 keys the whole map is dropped, so every holder gets the full stale age again from
    // its next sighting and none turns stale early.
    if (w.seen.size() > 4096) w.seen.clear();  // a register that keeps growing: watch anew
    w.seen[key] = Sighting{content, now};
    if (unchanged) *unchanged = Mono::duration::zero();
    return true;
  }
  const Mono::duration d = now - it->second.since;
  if (unchanged) *unchanged = d;
  // With a stale age of 300 s, content unchanged for 299 s is still active, and at 300 s it is
  // stale.
  return d < std::chrono::seconds(staleSeconds.load());
}

bool endedHere(const EntryFields& p) {
  // A mismatch or an empty boot or namespace field means the PID cannot be checked here, so the
  // content watch decides.
  if (!p.valid || p.host != win::workstationName() || p.boot.empty() || p.boot != win::bootId() || p.ns.empty() ||
      p.ns != win::pidNamespace())
    return false;
  return win::processState(static_cast<pid_t>(p.pid)) == win::ProcessState::Ended;
}

Liveness judgeHolder(const std::string& key, const std::string& text) {
  // Text over kMaxEntryBytes is not parsed; a default-built EntryFields is used instead.
  const EntryFields p = text.size() <= kMaxEntryBytes ? parseEntry(text) : EntryFields{};
  if (endedHere(p)) return Liveness::Ended;
  // An ended holder returns above, so its content is never recorded in the watch.
  return changedLately(key, text) ? Liveness::Active : Liveness::Stale;
}

}  // namespace qx::data
