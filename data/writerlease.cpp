#include "data/writerlease.h"
#include "data/writerlease_testing.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <thread>

#include "data/liveness.h"
#include "data/safecommit.h"
#include "data/userregister.h"
#include "platform/win/failpoint.h"
#include "platform/win/files.h"
#include "platform/win/process.h"
#include "platform/xbase/writegate.h"

namespace qx::data {

namespace {

using Mono = std::chrono::steady_clock;

constexpr const char* kClaimPrefix = "takeover-";
constexpr const char* kClaimSuffix = ".qxc";

std::atomic<long long> idleMillis{25000};
std::atomic<long long> markWaitMillis{4000};

std::string nonce() {
  char buf[20];
  std::snprintf(buf, sizeof buf, "%08x%08x", std::random_device{}(), std::random_device{}());
  return buf;
}

// --- the writer lease ----------------------------------------------------------------

// What stands at a name of the register folder, never followed: its kind,
// size and bytes (a link's target) tell one file from another.
struct Found {
  bool exists = false;
  bool readable = false;  // a regular file within the size limit
  bool unread = false;    // there, but a look at it failed just now (not evidence of anything)
  std::string identity;   // kind, size and content
  std::string text;       // the content of a readable file
};

Found look(int dir, const std::string& name) {
  Found f;
  struct stat st {};
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return f;
    f.exists = true;  // there, but not to be looked at
    f.unread = true;
    f.identity = "?";
    return f;
  }
  f.exists = true;
  if (S_ISLNK(st.st_mode)) {
    char target[512];
    const ssize_t n = ::readlinkat(dir, name.c_str(), target, sizeof target);
    f.identity = "link:" + std::string(target, n > 0 ? static_cast<std::size_t>(n) : 0);
    return f;
  }
  if (!S_ISREG(st.st_mode)) {
    f.identity = "kind:" + std::to_string(st.st_mode & S_IFMT);
    return f;
  }
  const int fd = ::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  std::string bytes;
  if (fd >= 0) {
    bytes.resize(kMaxEntryBytes + 1);
    const ssize_t n = ::pread(fd, bytes.data(), bytes.size(), 0);
    f.unread = n < 0;
    bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    ::close(fd);
  } else {
    f.unread = errno != ELOOP;
  }
  f.identity = "file:" + std::to_string(st.st_size) + ":" + bytes;
  f.readable = fd >= 0 && bytes.size() <= kMaxEntryBytes && static_cast<std::size_t>(st.st_size) == bytes.size();
  if (f.readable) f.text = std::move(bytes);
  return f;
}

// Takes `name` away when it is still what `judged` saw: moved aside under a
// name of this program's own, looked at, and removed when it is; anything
// else goes back where it was, never over something newer.
bool removeIfSame(int dir, const std::string& name, const Found& judged) {
  const std::string aside =
      name + "." + win::workstationName().substr(0, 32) + "-" + std::to_string(::getpid()) + "-" + nonce() + ".old";
  // A share refuses to rename a file another workstation has open for a moment.
  for (int attempt = 0; ::renameat(dir, name.c_str(), dir, aside.c_str()) != 0; ++attempt) {
    if (attempt == 9 || (errno != EBUSY && errno != EACCES && errno != EPERM)) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  win::atStep(failpoint::kTakeOverAside);
  const Found moved = look(dir, aside);
  if (moved.identity == judged.identity) {
    if (::unlinkat(dir, aside.c_str(), 0) != 0) ::unlinkat(dir, aside.c_str(), AT_REMOVEDIR);
    return true;
  }
  if (::linkat(dir, aside.c_str(), dir, name.c_str(), 0) == 0) {
    ::unlinkat(dir, aside.c_str(), 0);
  } else if (errno != EEXIST && !look(dir, name).exists) {
    ::renameat(dir, aside.c_str(), dir, name.c_str());  // no hard links on this file system
  } else {
    std::fprintf(stderr, "register: a lease moved aside could not be put back: %s\n", aside.c_str());
  }
  return false;
}

// The take-over claim of a lease: named by the lease's nonce (or, for a
// lease that cannot be read, by its bytes), so it is one file per lease.
std::string claimName(const Found& f) {
  const EntryFields p = f.readable ? parseEntry(f.text) : EntryFields{};
  std::string id = p.valid && !p.nonce.empty() && p.nonce.size() <= 40 ? p.nonce : std::string();
  if (id.empty()) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "x%016zx", std::hash<std::string>{}(f.identity));
    id = buf;
  }
  return kClaimPrefix + id + kClaimSuffix;
}

// Removes the lease `judged` (this program's own, or one judged not held):
// only under that lease's claim, made with an exclusive create, and only
// when the lease is still that one. Nobody else removes that lease while
// the claim stands, so a lease made meanwhile is never moved. `stillGone`,
// when given, is asked once the claim stands: a holder that beat in
// between (its lease good again) keeps it.
bool removeLease(const std::string& folder, int dir, const Found& judged,
                 const std::function<bool()>& stillGone = {}) {
  const std::string claim = claimName(judged);
  const int fd = ::openat(dir, claim.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    const int err = errno;
    if (err != EEXIST) {
      std::fprintf(stderr, "register: the claim %s%s/%s could not be made: %s\n", folder.c_str(), kRegisterFolder,
                   claim.c_str(), std::strerror(err));
      return false;
    }
    // Another one is at it; a claim left by a taker that died goes once unchanged for the stale age.
    const Found c = look(dir, claim);
    if (c.exists && !changedLately(win::withSlash(folder) + claim, c.identity)) removeIfSame(dir, claim, c);
    return false;
  }
  const std::string text = entryText(0, true) + "nonce=" + nonce() + "\n";
  const bool written = writeEntryFile(fd, text);
  ::close(fd);
  bool removed = false;
  if (!written)
    std::fprintf(stderr, "register: the claim %s%s/%s could not be written\n", folder.c_str(), kRegisterFolder,
                 claim.c_str());
  else if (look(dir, kWriterLease).identity != judged.identity)
    std::fprintf(stderr, "register: the writer lease of %s changed before it was removed\n", folder.c_str());
  else if (stillGone && !stillGone())
    std::fprintf(stderr, "register: the holder of the writer lease of %s beat again; it keeps it\n", folder.c_str());
  else if (!(removed = removeIfSame(dir, kWriterLease, judged)))
    std::fprintf(stderr, "register: the writer lease of %s could not be removed: %s\n", folder.c_str(),
                 std::strerror(errno));
  Found mine;
  mine.identity = "file:" + std::to_string(text.size()) + ":" + text;
  if (!removeIfSame(dir, claim, mine) && ::unlinkat(dir, claim.c_str(), 0) != 0)
    std::fprintf(stderr, "register: the claim %s%s/%s could not be removed: %s\n", folder.c_str(), kRegisterFolder,
                 claim.c_str(), std::strerror(errno));
  return removed;
}

// --- the fence: how long this program's lease is good ---------------------------------
// A taker judges this program gone only once its entry has stayed the same
// for the stale age as the taker watches it, and a beat changes the entry
// only after it began here. So the lease is good until the last successful
// beat began plus less than the stale age: the fence. It is counted on a
// clock that runs on while the computer sleeps (CLOCK_BOOTTIME): a holder
// paused longer (a closed lid, a stopped process, a frozen machine) finds it
// lapsed when it goes on, before its next write. The heartbeat lapses it at
// once when it finds the lease taken over. The engine asks it before every
// write (writegate.h): its state is a few atomics.

struct Fence {
  std::atomic<pid_t> pid{0};          // the process it is for; a child of a fork writes without
  std::atomic<bool> needed{false};    // writes in the folder need the lease
  std::atomic<long long> until{0};    // on the boot clock, ns; 0: no lease to write under
  std::atomic<long long> lastBeat{0}; // when the last successful beat began
};

Fence& fence() {
  static auto* f = new Fence;  // asked by writes until the end
  return *f;
}

std::mutex gClockMutex;
std::atomic<bool> gFenceClockSet{false};
std::function<long long()>& fenceClock() {
  static auto* c = new std::function<long long()>;
  return *c;
}

long long bootNow() {
  if (gFenceClockSet.load()) {
    std::lock_guard lock(gClockMutex);
    if (fenceClock()) return fenceClock()();
  }
  timespec t {};
  ::clock_gettime(CLOCK_BOOTTIME, &t);
  return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

// Three quarters of the stale age: what a beat's write may take, and the
// difference between the two computers' clock rates, stay inside the rest.
long long fencePeriod() { return staleAge().count() * 750000000LL; }

// A beat that began at `at` changed the entry: a fence that still stands
// moves on. A beat that landed after the deadline counts for none: by then
// another workstation may hold the lease, and a lapsed fence stays lapsed
// until the lease is taken anew through the register (raiseFence).
void moveFence(long long at) {
  Fence& f = fence();
  long long last = f.lastBeat.load();
  while (at > last && !f.lastBeat.compare_exchange_weak(last, at)) {
  }
  const long long landed = bootNow();
  const long long to = at + fencePeriod();
  long long u = f.until.load();
  while (u != 0 && landed < u && at < u && to > u && !f.until.compare_exchange_weak(u, to)) {
  }
}

// Whether writes may go on now.
bool fenceHolds() {
  const Fence& f = fence();
  return f.pid.load() != ::getpid() || !f.needed.load() || leaseGoodNow();
}

void lapseFence() { fence().until = 0; }

// Why this program's last write in the folder was refused: held elsewhere,
// a register folder it cannot use, or its own lease lapsed while it wrote.
enum class Refusal { None, Elsewhere, Register, Lapsed };

struct Lease {
  std::mutex mutex;
  std::string folder;  // the data folder whose writes pass this program's gate; empty: none
  pid_t pid = 0;       // the process these values belong to
  bool needed = false; // writes there need the lease (the mark is there)
  std::string text;    // the lease as written while this program holds it
  Refusal refused = Refusal::None;
  std::string holder;  // host of the workstation that held it at the last refusal
  bool passed = false; // a write passed the gate since the folder was entered
  Mono::time_point lastPass{};
  bool lapsed = false;  // the lease lapsed or was taken over while held: holds begun before are dead

  // No folder, no lease, nothing refused.
  void forget() {
    folder.clear();
    needed = false;
    text.clear();
    refused = Refusal::None;
    holder.clear();
    passed = false;
    lapsed = false;
  }
};

Lease& lease() {
  static Lease* l = new Lease;  // lives to the end, like the entry
  return *l;
}

// The state of this process (a child of a fork holds nothing of its parent's).
Lease& ownLease(std::unique_lock<std::mutex>& lock) {
  Lease& l = lease();
  lock = std::unique_lock(l.mutex);
  if (l.pid != ::getpid()) {
    l.pid = ::getpid();
    l.forget();
  }
  return l;
}

bool markThere(const std::string& folder) {
  return win::entryExists(folder + kRegisterFolder + "/" + kLeaseMark);
}

// Whether a writer lease stands in `folder` (or something under its name):
// some workstation writes only under it, so the folder needs the lease. A
// lease that cannot be looked at counts as there (entryExists would not).
bool leaseThere(const std::string& folder) {
  struct stat st {};
  return ::lstat((folder + kRegisterFolder + "/" + kWriterLease).c_str(), &st) == 0 ||
         (errno != ENOENT && errno != ENOTDIR);
}

void makeMark(const std::string& folder) {
  const int dir = openRegisterFolder(folder, true);
  if (dir < 0) return;
  const int fd = ::openat(dir, kLeaseMark, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd >= 0) {
    // Who first found the folder without locks, for people.
    (void)writeEntryFile(fd, std::string("QXNOLOCKS 1\nhost=") + win::workstationName() + "\ntime=" + entryTime() + "\n");
    ::close(fd);
  }
  ::close(dir);
}

// Whether the lease `f` is held by an active workstation; its host in *host.
bool heldByActive(const std::string& folder, int dir, const Found& f, std::string* host) {
  host->clear();
  if (f.unread) return true;  // a read error is no evidence that its holder has gone
  const EntryFields p = f.readable ? parseEntry(f.text) : EntryFields{};
  if (!p.valid || p.entry.empty())  // not a lease: held by nobody known until it stays the same long enough
    return changedLately(folder + kWriterLease, f.identity);
  if (endedHere(p)) return false;
  const JudgedEntry j = judgeEntry(folder, dir, p.entry);
  // Its entry missing: held until it has stayed missing for the stale age as watched here.
  if (j.missing) {
    if (!changedLately(win::withSlash(folder) + p.entry, "missing")) return false;
    *host = p.host;
    return true;
  }
  if (!j.found || j.gone || !j.entry.active) return false;
  *host = j.entry.host.empty() ? p.host : j.entry.host;
  return true;
}

// Whether every other active workstation has taken note of the mark; waits
// a moment for them. *host names one that has not.
bool othersKnowTheMark(const std::string& folder, std::string* host) {
  const Mono::time_point until = Mono::now() + std::chrono::milliseconds(markWaitMillis.load());
  for (;;) {
    bool all = true;
    for (const WorkstationEntry& e : otherWorkstations(folder))
      if (e.active && !e.acknowledged) {
        all = false;
        *host = e.host;
        break;
      }
    if (all) return true;
    if (Mono::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

enum class Take { Taken, Held, NoRegister };

// Takes the lease of `folder` for this program (entered as `entry`) unless
// an active workstation holds it; *text what was written, *host the holder.
Take takeLease(const std::string& folder, const std::string& entry, std::string* text, std::string* host) {
  const int dir = openRegisterFolder(folder, true);
  if (dir < 0) return Take::NoRegister;
  Take result = Take::Held;
  for (int attempt = 0; attempt < 6 && result != Take::Taken; ++attempt) {
    const Found f = look(dir, kWriterLease);
    if (f.exists) {
      const EntryFields p = f.readable ? parseEntry(f.text) : EntryFields{};
      if (p.valid && p.entry == entry && p.pid == static_cast<long>(::getpid()) && p.host == win::workstationName() &&
          p.ns == win::pidNamespace()) {
        if (look(dir, claimName(f)).exists) break;  // another workstation judged it gone and takes it
        *text = f.text;  // this program's own
        result = Take::Taken;
        break;
      }
      if (heldByActive(folder, dir, f, host)) break;
      // Once the claim stands its holder is looked at once more: one that beat
      // in between (and found its lease still its own) keeps it.
      removeLease(folder, dir, f, [&] {
        std::string again;
        return !heldByActive(folder, dir, look(dir, kWriterLease), &again);
      });
      continue;  // looked at again: gone, or somebody else's now
    }
    // A workstation that has not yet seen the mark may be writing without the lease.
    if (!othersKnowTheMark(folder, host)) break;
    const int fd = ::openat(dir, kWriterLease, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      break;
    }
    *text = entryText(0, true) + "entry=" + entry + "\nnonce=" + nonce() + "\n";
    const bool written = writeEntryFile(fd, *text);
    if ((::close(fd) == 0) && written) {
      result = Take::Taken;
    } else {
      Found mine;
      mine.identity = "file:" + std::to_string(text->size()) + ":" + *text;
      if (look(dir, kWriterLease).identity == mine.identity) removeLease(folder, dir, mine);
    }
  }
  if (result == Take::Taken) host->clear();
  ::close(dir);
  return result;
}

// Whether the lease of `folder` still is the one this program wrote, and
// nobody claims it; Unknown when that cannot be seen just now.
enum class Ownership { Ours, Gone, Unknown };
Ownership stillOurs(const std::string& folder, const std::string& text) {
  const int dir = openRegisterFolder(folder, false);
  if (dir < 0) return errno == ENOENT ? Ownership::Gone : Ownership::Unknown;
  const Found f = look(dir, kWriterLease);
  Ownership o = Ownership::Gone;
  if (f.unread) {
    o = Ownership::Unknown;
  } else if (f.readable && f.text == text) {
    const Found claim = look(dir, claimName(f));
    o = claim.unread ? Ownership::Unknown : claim.exists ? Ownership::Gone : Ownership::Ours;
  }
  ::close(dir);
  return o;
}

// The lease was taken, or found still this program's own after its fence
// lapsed: the fence stands again from the last beat (after one now, when
// that is long ago). A beat may wait (behind one that hangs): the lease is
// looked at again after it, and the fence raised only while it is still
// this program's own.
enum class Raise { Raised, NoBeat, Gone, Unknown };
Raise raiseFence(const std::string& folder, const std::string& text) {
  Fence& f = fence();
  const long long period = fencePeriod();
  long long last = f.lastBeat.load();
  if (last == 0 || last + period - bootNow() < period / 2) {
    if (!writeEntry(true)) return Raise::NoBeat;
    last = f.lastBeat.load();
  }
  switch (stillOurs(folder, text)) {
    case Ownership::Gone: return Raise::Gone;
    case Ownership::Unknown: return Raise::Unknown;
    case Ownership::Ours: break;
  }
  f.until = last + period;
  f.needed = true;
  return bootNow() < last + period ? Raise::Raised : Raise::NoBeat;
}

// Gives this program's lease back; false when it is still there as this program's own.
bool releaseLease(const std::string& folder, const std::string& text) {
  const int dir = openRegisterFolder(folder, false);
  if (dir < 0) return false;
  Found mine;
  mine.identity = "file:" + std::to_string(text.size()) + ":" + text;
  mine.readable = true;
  mine.text = text;
  mine.exists = true;
  bool released = removeLease(folder, dir, mine);
  if (!released) {
    // Gone, or somebody else's by now: not held here either way. One that
    // cannot be read just now may still be this program's own.
    const Found now = look(dir, kWriterLease);
    released = !now.exists || (now.readable && now.text != text);
  }
  ::close(dir);
  return released;
}

// Raises the fence for a write (raiseFence): true when it stands. Else the
// refusal is noted (no beat could be written: nobody could tell this
// program is alive; or the lease could not be looked at just now), and
// *gone tells a lease taken meanwhile.
bool raiseForWrite(Lease& l, const std::string& folder, const std::string& text, bool* gone) {
  const Raise r = raiseFence(folder, text);
  *gone = r == Raise::Gone;
  if (r == Raise::Raised) {
    l.refused = Refusal::None;
    l.lapsed = false;
    return true;
  }
  if (r != Raise::Gone) l.refused = r == Raise::NoBeat ? Refusal::Register : Refusal::Elsewhere;
  if (r == Raise::Unknown) l.holder.clear();
  return false;
}

bool recentlyPassed(const Lease& l) {
  return l.passed && monoNow() - l.lastPass < std::chrono::milliseconds(idleMillis.load());
}

// Takes the lease for a write of this program (under l's lock).
bool takeForWrite(Lease& l, const std::string& folder, const std::string& entry) {
  std::string text, host;
  const Take t = entry.empty() ? Take::NoRegister : takeLease(folder, entry, &text, &host);
  if (t == Take::Taken) {
    const bool anew = l.text.empty();
    l.text = text;
    l.holder.clear();
    // Others may have written since this program last held it: what the engine holds is checked again.
    if (anew) xbase::bumpWriteGateEpoch();
    acknowledge();
    bool gone = false;
    if (raiseForWrite(l, folder, text, &gone)) return true;
    if (!gone) return false;
    host.clear();
  }
  l.text.clear();
  lapseFence();
  l.refused = t == Take::NoRegister ? Refusal::Register : Refusal::Elsewhere;
  l.holder = host;
  return false;
}

bool passGateOnce(const std::string& folder) {
  const std::string entry = ownEntryIn(folder);
  std::unique_lock<std::mutex> lock;
  Lease& l = ownLease(lock);
  if (l.folder != folder) return true;
  l.passed = true;
  l.lastPass = monoNow();
  if (!l.needed) {
    if (!markThere(folder)) {
      // A mark taken away (a tidy-up, an older copy put back) while a lease stands is made again.
      if (!leaseThere(folder)) return true;
      makeMark(folder);
    }
    l.needed = true;  // noted in the entry once this program holds the lease
  }
  fence().needed = true;
  // Decided in memory while the fence stands: the heartbeat reads the lease
  // file and lapses the fence as soon as it sees the lease taken over.
  if (!l.text.empty() && !entry.empty() && !l.lapsed && leaseGoodNow()) return true;
  // Without an entry in the register nobody could judge this program's lease: no writes.
  if (!l.text.empty()) {
    const Ownership o = entry.empty() ? Ownership::Gone : stillOurs(folder, l.text);
    if (o == Ownership::Ours && !l.lapsed && fenceHolds()) return true;
    if (o == Ownership::Unknown) {
      // Neither held nor gone for all this program can tell: this write waits for a clearer look.
      l.refused = Refusal::Elsewhere;
      l.holder.clear();
      return false;
    }
    l.lapsed = true;
    if (o == Ownership::Gone) {
      std::fprintf(stderr, "register: the writer lease of %s is no longer this program's own\n", folder.c_str());
      l.text.clear();
      lapseFence();
      if (entry.empty()) {
        l.refused = Refusal::Register;
        return false;
      }
    } else {
      std::fprintf(stderr, "register: the writer lease of %s lapsed while this program was paused\n", folder.c_str());
    }
  }
  // Holds begun before the lease lapsed write nothing more: while one of
  // them stands (a lock for a write of this program in the folder), the
  // lease is neither taken up again nor taken anew.
  if (l.lapsed && xbase::writeLocksHeld(folder)) {
    l.refused = Refusal::Lapsed;
    return false;
  }
  if (!l.text.empty()) {
    // Nobody took it meanwhile: it stands again from a new beat, and only
    // while the lease is still this program's own after that beat.
    bool gone = false;
    if (raiseForWrite(l, folder, l.text, &gone)) {
      xbase::bumpWriteGateEpoch();
      return true;
    }
    if (!gone) return false;
    std::fprintf(stderr, "register: the writer lease of %s was taken while this program beat\n", folder.c_str());
    l.text.clear();
    lapseFence();
    l.lapsed = true;
    if (xbase::writeLocksHeld(folder)) {
      l.refused = Refusal::Lapsed;
      return false;
    }
  }
  return takeForWrite(l, folder, entry);
}

// The gate of the data folder. Where it let this process write anew (the
// gate epoch moved: others may have written meanwhile), a restore or
// import cut short while another workstation (or this one) lost the lease
// is rolled back before the first write.
bool passGate(const std::string& folder) {
  static thread_local bool settling = false;
  const std::uint64_t before = xbase::writeGateEpoch();
  if (!passGateOnce(folder)) return false;
  if (xbase::writeGateEpoch() != before && !settling) {
    settling = true;
    const CommitRecovery r = rollBackCutCommit(folder);
    settling = false;
    if (!r.clean) std::fprintf(stderr, "register: %s\n", r.detail.c_str());
  }
  return true;
}

// --- replace marks (platform/xbase/writegate.h) ---------------------------------------
// One small file per file name of the data folder in the register folder,
// "<name>.qxr", written anew (same length, in place) whenever that file is
// replaced, removed or truncated. Outside input: never followed, read up to
// the entries' limit; its identity (kind, size, bytes) is the mark.

constexpr const char* kMarkSuffix = ".qxr";

std::string markFile(const std::string& name) {
  bool plain = !name.empty() && name.size() <= 100 && name != "." && name != "..";
  for (char c : name) plain = plain && c != '/' && static_cast<unsigned char>(c) >= 0x20;
  if (plain) return name + kMarkSuffix;
  char buf[24];
  std::snprintf(buf, sizeof buf, "x%016zx", std::hash<std::string>{}(name));
  return buf + std::string(kMarkSuffix);
}

std::optional<std::string> readMark(const std::string& folder, const std::string& name) {
  const int dir = openRegisterFolder(folder, false);
  if (dir < 0) return errno == ENOENT ? std::optional<std::string>(std::string()) : std::nullopt;
  const Found f = look(dir, markFile(name));
  ::close(dir);
  if (f.unread) return std::nullopt;
  return f.exists ? f.identity : std::string();
}

bool changeMark(const std::string& folder, const std::string& name) {
  const int dir = openRegisterFolder(folder, true);
  if (dir < 0) return false;
  const std::string file = markFile(name);
  // Anything but a plain file under its name goes itself, never followed.
  struct stat st {};
  if (::fstatat(dir, file.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode))
    (void)::unlinkat(dir, file.c_str(), S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0);
  int fd = ::openat(dir, file.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) fd = win::openSharedAt(dir, file, O_WRONLY | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  bool ok = fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
            writeEntryFile(fd, std::string("QXMARK 1\nnonce=") + nonce() + "\n");
  if (fd >= 0) ok = ::close(fd) == 0 && ok;
  ::close(dir);
  return ok;
}

void dropLease() {
  std::unique_lock<std::mutex> lock;
  Lease& l = ownLease(lock);
  if (l.folder.empty()) return;
  // Left in place, it is judged by this program's entry, which goes with it.
  if (!l.text.empty() && !releaseLease(l.folder, l.text))
    std::fprintf(stderr, "register: the writer lease of %s stays until this program's entry is gone\n",
                 l.folder.c_str());
  xbase::setWriteGate(l.folder, {});
  fence().needed = false;
  lapseFence();
  l.forget();
}

// Puts this program's gate in place for `folder`.
void gateFolder(const std::string& dataFolder, bool needed) {
  const std::string folder = win::withSlash(dataFolder);
  bool same = false;
  {
    std::unique_lock<std::mutex> lock;
    Lease& l = ownLease(lock);
    same = l.folder == folder;
  }
  if (!same) {
    dropLease();
    std::unique_lock<std::mutex> lock;
    Lease& l = ownLease(lock);
    l.folder = folder;
    fence().pid = ::getpid();
    xbase::setWriteGate(
        folder, [folder] { return passGate(folder); }, [] { return fenceHolds(); },
        {[folder](const std::string& name) { return readMark(folder, name); },
         [folder](const std::string& name) { return changeMark(folder, name); }});
  }
  std::unique_lock<std::mutex> lock;
  Lease& l = ownLease(lock);
  if (needed || markThere(folder) || leaseThere(folder)) {
    l.needed = true;
    fence().needed = true;
    if (!needed) makeMark(folder);  // when it was taken away
    // Nothing written yet under this gate: the entry may say so right away.
    if (l.text.empty() && !recentlyPassed(l) && !xbase::writeLocksHeld(folder)) acknowledge();
  }
}

}  // namespace

std::chrono::milliseconds leaseIdleTime() { return std::chrono::milliseconds(idleMillis.load()); }
void setLeaseIdleTime(std::chrono::milliseconds idle) { idleMillis = idle.count(); }
void setMarkWait(std::chrono::milliseconds wait) { markWaitMillis = wait.count(); }

long long leaseClockNow() { return bootNow(); }

void noteBeat(long long at) { moveFence(at); }

void forgetBeats() {
  fence().lastBeat = 0;
  lapseFence();
}

void dropWriterLease() { dropLease(); }

void requireWriterLease(const std::string& dataFolder) {
  makeMark(win::withSlash(dataFolder));
  gateFolder(dataFolder, true);
}

void watchWriterLease(const std::string& dataFolder) { gateFolder(dataFolder, false); }

bool writerLeaseMarked(const std::string& dataFolder) { return markThere(win::withSlash(dataFolder)); }

bool holdsWriterLease() {
  std::unique_lock<std::mutex> lock;
  return !ownLease(lock).text.empty();
}

bool leaseGoodNow() {
  const Fence& f = fence();
  const long long u = f.until.load();
  return f.pid.load() == ::getpid() && u != 0 && bootNow() < u;
}

void setBootClock(std::function<long long()> clock) {
  std::lock_guard lock(gClockMutex);
  fenceClock() = std::move(clock);
  gFenceClockSet = static_cast<bool>(fenceClock());
}

bool releaseWriterLease() {
  std::unique_lock<std::mutex> lock;
  Lease& l = ownLease(lock);
  if (l.text.empty()) return true;
  if (xbase::writeLocksHeld(l.folder) || !releaseLease(l.folder, l.text)) return false;
  l.text.clear();
  l.lapsed = false;
  lapseFence();
  return true;
}

void leaseTick() {
  std::unique_lock<std::mutex> lock;
  Lease& l = ownLease(lock);
  if (l.folder.empty()) return;
  const std::string folder = l.folder;
  if (!l.needed && (markThere(folder) || leaseThere(folder))) l.needed = true;
  if (!l.needed) return;
  // Every workstation that needs the lease keeps the mark in place.
  if (!markThere(folder)) {
    std::fprintf(stderr, "register: the mark of %s was gone; made again\n", folder.c_str());
    makeMark(folder);
  }
  const bool idle = !recentlyPassed(l) && !xbase::writeLocksHeld(folder);
  if (!acknowledged()) {
    // A write begun before the mark was seen is covered by the lease before the entry says so.
    if (!idle && l.text.empty()) (void)takeForWrite(l, folder, ownEntryIn(folder));
    if (idle || !l.text.empty()) acknowledge();
  }
  if (l.text.empty()) return;
  if (!fenceHolds()) l.lapsed = true;  // the next gate pass decides what may go on
  const Ownership o = stillOurs(folder, l.text);
  if (o == Ownership::Gone) {
    // The taken-over mark: every write of this program stops before it is made.
    std::fprintf(stderr, "register: the writer lease of %s was taken over\n", folder.c_str());
    lapseFence();
    l.text.clear();
    l.lapsed = true;
  } else if (o == Ownership::Ours && idle && releaseLease(folder, l.text)) {
    lapseFence();
    l.text.clear();
    l.lapsed = false;
  }
}

std::optional<std::string> writerLeaseRefusal(const std::string& dataFolder) {
  std::unique_lock<std::mutex> lock;
  const Lease& l = ownLease(lock);
  if (l.folder != win::withSlash(dataFolder) || l.refused != Refusal::Elsewhere || !l.text.empty())
    return std::nullopt;
  return l.holder;
}

std::optional<std::string> writeRefusalText(const std::string& dataFolder) {
  Refusal refused;
  std::string holder;
  {
    std::unique_lock<std::mutex> lock;
    const Lease& l = ownLease(lock);
    // A lease that lapsed while held is still this program's own, but refuses.
    if (l.folder != win::withSlash(dataFolder) || (!l.text.empty() && l.refused != Refusal::Lapsed))
      return std::nullopt;
    refused = l.refused;
    holder = l.holder;
  }
  if (refused == Refusal::Elsewhere) return heldElsewhereText(holder);
  if (refused == Refusal::Lapsed) return kLeaseLapsedText;
  if (refused == Refusal::Register) {
    std::string problem = registerFolderProblem(dataFolder);
    if (problem.empty()) problem = "nicht zu benutzen";
    return registerFolderText(dataFolder, problem, true);
  }
  return std::nullopt;
}

std::string heldElsewhereText(const std::string& host) {
  const std::string where = host.empty()           ? std::string("an einem anderen Arbeitsplatz")
                            : host == win::workstationName() ? "in einem anderen Fenster dieses Computers (\u201E" + host + "\u201C)"
                                                 : "am Arbeitsplatz \u201E" + host + "\u201C";
  return "Mit diesen Daten arbeitet gerade QX-Projekt " + where +
         ".\r\nDas Datenverzeichnis kennt keine Dateisperren zwischen Arbeitspl\u00E4tzen; darum kann dort immer nur "
         "ein Arbeitsplatz zur Zeit Daten \u00E4ndern.\r\n\r\nEs wurde nichts gespeichert.\r\n"
         "Bitte versuchen Sie es in einem Augenblick noch einmal; der andere Arbeitsplatz gibt die Daten frei, "
         "sobald er eine Weile nichts mehr ge\u00E4ndert hat. Sonst beenden Sie QX-Projekt dort.";
}
}  // namespace qx::data
