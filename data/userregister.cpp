#include "data/userregister.h"
#include "data/userregister_testing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <thread>


#include "foundation/globals.h"
#include "foundation/trace.h"
#include "platform/win/failpoint.h"
#include "platform/win/files.h"
#include "platform/win/process.h"
#include "platform/win/text.h"
#include "platform/xbase/writegate.h"

namespace qx::data {

namespace {

using Mono = std::chrono::steady_clock;

constexpr std::size_t kMaxEntryBytes = 512;
constexpr const char* kMagic = "QXUSER 1";
constexpr const char* kSuffix = ".qxu";
constexpr const char* kClaimPrefix = "takeover-";
constexpr const char* kClaimSuffix = ".qxc";
// How often the heartbeat thread looks at the mark and the lease.
constexpr std::chrono::seconds kTickEvery{2};

std::atomic<long> staleSeconds{300};
std::atomic<long long> idleMillis{25000};
std::atomic<long long> markWaitMillis{4000};

std::mutex gClockMutex;
MonotonicClock& monoClock() {
  static auto* c = new MonotonicClock;
  return *c;
}
WallClock& wallClock() {
  static auto* c = new WallClock;
  return *c;
}

Mono::time_point monoNow() {
  std::lock_guard lock(gClockMutex);
  return monoClock() ? monoClock()() : Mono::now();
}

std::time_t wallNow() {
  std::lock_guard lock(gClockMutex);
  return wallClock() ? wallClock()() : std::time(nullptr);
}

bool plainName(const std::string& s, std::size_t max) {
  if (s.empty() || s.size() > max) return false;
  for (char c : s)
    if (!(win::isAsciiLetterOrDigit(c) || c == '.' || c == '-' || c == '_')) return false;
  return true;
}

std::string nonce() {
  char buf[20];
  std::snprintf(buf, sizeof buf, "%08x%08x", std::random_device{}(), std::random_device{}());
  return buf;
}

// The register folder of a data folder, as a descriptor; never through a link.
int openRegisterFolder(const std::string& dataFolder, bool create) {
  const std::string dir = win::withSlash(dataFolder) + kRegisterFolder;
  if (create && !win::makeRealFolder(dir, 0777)) return -1;  // shared where the data folder is
  return ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

struct Parsed {
  bool valid = false;
  std::string host, boot, ns;
  std::string entry;  // a lease: the register entry of its holder
  std::string nonce;  // a lease: drawn when it was made
  long pid = 0;
  long long beat = 0;
  bool ack = false;
};

bool entryName(const std::string& name) {
  return plainName(name, 120) && name.size() > 4 && name.compare(name.size() - 4, 4, kSuffix) == 0;
}

Parsed parseEntry(const std::string& text) {
  Parsed p;
  std::size_t pos = 0;
  int line = 0;
  bool hasHost = false, hasPid = false, hasBeat = false;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) return p;  // a cut entry
    const std::string l = text.substr(pos, end - pos);
    pos = end + 1;
    if (line++ == 0) {
      if (l != kMagic) return p;
      continue;
    }
    const auto eq = l.find('=');
    if (eq == std::string::npos) return p;
    const std::string key = l.substr(0, eq), value = l.substr(eq + 1);
    if (key == "host") {
      if (!plainName(value, 64)) return p;
      p.host = value;
      hasHost = true;
    } else if (key == "boot" || key == "ns" || key == "nonce") {
      if (!value.empty() && !plainName(value, 64)) return p;
      (key == "boot" ? p.boot : key == "ns" ? p.ns : p.nonce) = value;
    } else if (key == "entry") {
      if (!entryName(value)) return p;
      p.entry = value;
    } else if (key == "ack") {
      if (value != "0" && value != "1") return p;
      p.ack = value == "1";
    } else if (key == "pid" || key == "beat" || key == "time") {
      if (value.empty() || value.size() > 12 || value.find_first_not_of("0123456789") != std::string::npos) return p;
      const long long n = std::stoll(value);
      if (key == "pid") {
        if (n < 1 || n > 0x7fffffff) return p;
        p.pid = static_cast<long>(n);
        hasPid = true;
      } else if (key == "beat") {
        p.beat = n;
        hasBeat = true;
      }
    }
  }
  p.valid = line > 0 && hasHost && hasPid && hasBeat;
  return p;
}

std::string twelve(long long n) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%012lld", n < 0 ? 0 : n % 1000000000000LL);
  return buf;
}

// An entry: who, which beat, the time for people, and whether it knows of the mark.
std::string entryText(long long beat, bool ack) {
  return std::string(kMagic) + "\nhost=" + win::workstationName() + "\nboot=" + win::bootId() + "\nns=" + win::pidNamespace() +
         "\npid=" + std::to_string(::getpid()) + "\nbeat=" + twelve(beat) + "\ntime=" + twelve(wallNow()) +
         "\nack=" + (ack ? "1" : "0") + "\n";
}

[[nodiscard]] bool writeAll(int fd, const std::string& text) {
  if (!win::writeAllAt(fd, text, 0)) return false;
  // The text keeps its length from beat to beat; cut only what is longer (smbnetfs cannot truncate an open file).
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  return st.st_size <= static_cast<off_t>(text.size()) || ::ftruncate(fd, static_cast<off_t>(text.size())) == 0;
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

// Whether `content` of `key` changed (or was first seen) within the stale
// age as watched here; *unchanged how long it has stayed the same.
bool changedLately(const std::string& key, const std::string& content, Mono::duration* unchanged = nullptr) {
  const Mono::time_point now = monoNow();
  Watch& w = watch();
  std::lock_guard lock(w.mutex);
  auto it = w.seen.find(key);
  if (it == w.seen.end() || it->second.content != content) {
    if (w.seen.size() > 4096) w.seen.clear();  // a register that keeps growing: watch anew
    w.seen[key] = Sighting{content, now};
    if (unchanged) *unchanged = Mono::duration::zero();
    return true;
  }
  const Mono::duration d = now - it->second.since;
  if (unchanged) *unchanged = d;
  return d < std::chrono::seconds(staleSeconds.load());
}

// Whether the process `p` names has ended: only inside the same host, boot and PID namespace.
bool endedHere(const Parsed& p) {
  if (!p.valid || p.host != win::workstationName() || p.boot.empty() || p.boot != win::bootId() || p.ns.empty() ||
      p.ns != win::pidNamespace())
    return false;
  return win::processState(static_cast<pid_t>(p.pid)) == win::ProcessState::Ended;
}

// One entry of the register folder `dir` (of `folder`) as read and judged now.
struct Judged {
  bool found = false;      // there (a regular file, or not to be read just now)
  bool missing = false;    // the file does not exist
  bool gone = false;       // its program ended without leaving
  bool forgotten = false;  // stale for long: to be removed
  WorkstationEntry entry;
};

// What an entry that exists but cannot be opened or looked at just now
// counts as: active, its host unknown. Only a missing file may count as gone.
Judged heldUnread(const std::string& name) {
  Judged j;
  j.found = true;
  j.entry.file = name;
  j.entry.active = true;
  return j;
}

std::string readSmall(int fd, const struct stat& st) {
  std::string text;
  if (st.st_size >= 0 && static_cast<std::size_t>(st.st_size) <= kMaxEntryBytes) {
    text.resize(kMaxEntryBytes + 1);
    const ssize_t n = ::pread(fd, text.data(), text.size(), 0);
    text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  } else {
    text = "oversized:" + std::to_string(st.st_size);
  }
  return text;
}

Judged judgeEntry(const std::string& folder, int dir, const std::string& name) {
  Judged j;
  int fd = -1;
  if (win::failAt(failpoint::kRegisterOpen))
    errno = EIO;
  else
    fd = ::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // A network hiccup is no evidence that a workstation has gone.
    if (errno != ENOENT && errno != ELOOP) return heldUnread(name);
    j.missing = errno == ENOENT;
    return j;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return heldUnread(name);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return j;
  }
  const std::string text = readSmall(fd, st);
  ::close(fd);
  j.found = true;
  WorkstationEntry& e = j.entry;
  e.file = name;
  const Parsed p = text.size() <= kMaxEntryBytes ? parseEntry(text) : Parsed{};
  if (p.valid) {
    e.host = p.host;
    e.pid = p.pid;
    e.acknowledged = p.ack;
  }
  Mono::duration unchanged{};
  if (endedHere(p)) {
    j.gone = true;
  } else {
    e.active = changedLately(win::withSlash(folder) + name, text, &unchanged);
    j.forgotten = !e.active && unchanged > 12 * std::chrono::seconds(staleSeconds.load());
  }
  return j;
}

}  // namespace

Liveness judgeHolder(const std::string& key, const std::string& text) {
  const Parsed p = text.size() <= kMaxEntryBytes ? parseEntry(text) : Parsed{};
  if (endedHere(p)) return Liveness::Ended;
  return changedLately(key, text) ? Liveness::Active : Liveness::Stale;
}

void setMonotonicClock(MonotonicClock clock) {
  std::lock_guard lock(gClockMutex);
  monoClock() = std::move(clock);
}

void setWallClock(WallClock clock) {
  std::lock_guard lock(gClockMutex);
  wallClock() = std::move(clock);
}

namespace {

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
  const Parsed p = f.readable ? parseEntry(f.text) : Parsed{};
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
// the claim stands, so a lease made meanwhile is never moved.
bool removeLease(const std::string& folder, int dir, const Found& judged) {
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
  const bool written = writeAll(fd, text);
  ::close(fd);
  bool removed = false;
  if (!written)
    std::fprintf(stderr, "register: the claim %s%s/%s could not be written\n", folder.c_str(), kRegisterFolder,
                 claim.c_str());
  else if (look(dir, kWriterLease).identity != judged.identity)
    std::fprintf(stderr, "register: the writer lease of %s changed before it was removed\n", folder.c_str());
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

// This program's entry.
struct Own {
  std::mutex mutex;
  std::condition_variable wake;
  std::string folder;  // data folder, ends with '/'
  std::string name;    // file name in the register folder
  pid_t pid = 0;
  long long beats = 0;
  bool ack = false;    // the entry says that it knows of the mark
  bool stop = false;
  std::thread beat;
};

Own& own() {
  static Own* o = new Own;  // lives to the end: a heartbeat may still run at exit
  return *o;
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
long long fencePeriod() { return staleSeconds.load() * 750000000LL; }

// A beat that began at `at` changed the entry: a fence that stood then moves on.
void noteBeat(long long at) {
  Fence& f = fence();
  long long last = f.lastBeat.load();
  while (at > last && !f.lastBeat.compare_exchange_weak(last, at)) {
  }
  const long long to = at + fencePeriod();
  long long u = f.until.load();
  while (u != 0 && at < u && to > u && !f.until.compare_exchange_weak(u, to)) {
  }
}

// Whether writes may go on now.
bool fenceHolds() {
  const Fence& f = fence();
  return f.pid.load() != ::getpid() || !f.needed.load() || leaseGoodNow();
}

void lapseFence() { fence().until = 0; }

std::mutex gEntryWrite;  // one write of the entry at a time

// Writes the entry with the next beat; makes it anew (exclusively) when it is gone.
bool writeEntry(bool create) {
  std::lock_guard write(gEntryWrite);
  std::string folder, name, text;
  {
    Own& o = own();
    std::lock_guard lock(o.mutex);
    if (o.pid != ::getpid() || o.name.empty()) return false;
    folder = o.folder;
    name = o.name;
    text = entryText(++o.beats, o.ack);
  }
  const long long began = bootNow();
  const int dir = openRegisterFolder(folder, create);
  if (dir < 0) return false;
  int fd = ::openat(dir, name.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT && create)
    fd = win::openSharedAt(dir, name, O_WRONLY | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  bool ok = false;
  if (fd >= 0) {
    struct stat st {};
    ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && writeAll(fd, text);
    ok = (::close(fd) == 0) && ok;
  }
  ::close(dir);
  if (ok) noteBeat(began);
  return ok;
}

// The lease was taken, or found still this program's own after its fence
// lapsed: the fence stands again from the last beat (after one now, when
// that is long ago). False when no beat could be written.
bool raiseFence() {
  Fence& f = fence();
  const long long period = fencePeriod();
  long long last = f.lastBeat.load();
  if (last == 0 || last + period - bootNow() < period / 2) {
    if (!writeEntry(true)) return false;
    last = f.lastBeat.load();
  }
  f.until = last + period;
  f.needed = true;
  return bootNow() < last + period;
}

// The entry says from now on that this program knows of the mark.
void acknowledge() {
  {
    Own& o = own();
    std::lock_guard lock(o.mutex);
    if (o.pid != ::getpid() || o.ack) return;
    o.ack = true;
  }
  if (!writeEntry(true)) std::fprintf(stderr, "register: the entry could not take note of the mark\n");
}

bool acknowledged() {
  Own& o = own();
  std::lock_guard lock(o.mutex);
  return o.pid == ::getpid() && o.ack;
}

std::string newEntryName() {
  std::random_device rd;
  char n[20];
  std::snprintf(n, sizeof n, "%08x", rd());
  return win::workstationName().substr(0, 32) + "-" + std::to_string(::getpid()) + "-" + n + kSuffix;
}

// This program's entry in `folder` (its file name); empty when it has none there.
std::string ownEntryIn(const std::string& folder) {
  Own& o = own();
  std::lock_guard lock(o.mutex);
  return o.pid == ::getpid() && o.folder == folder ? o.name : std::string();
}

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
    l.folder.clear();
    l.needed = false;
    l.text.clear();
    l.refused = Refusal::None;
    l.holder.clear();
    l.passed = false;
    l.lapsed = false;
  }
  return l;
}

bool markThere(const std::string& folder) {
  struct stat st {};
  return ::lstat((folder + kRegisterFolder + "/" + kLeaseMark).c_str(), &st) == 0;
}

// Whether a writer lease stands in `folder` (or something under its name):
// some workstation writes only under it, so the folder needs the lease.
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
    (void)writeAll(fd, std::string("QXNOLOCKS 1\nhost=") + win::workstationName() + "\ntime=" + twelve(wallNow()) + "\n");
    ::close(fd);
  }
  ::close(dir);
}

// Whether the lease `f` is held by an active workstation; its host in *host.
bool heldByActive(const std::string& folder, int dir, const Found& f, std::string* host) {
  host->clear();
  if (f.unread) return true;  // a read error is no evidence that its holder has gone
  const Parsed p = f.readable ? parseEntry(f.text) : Parsed{};
  if (!p.valid || p.entry.empty())  // not a lease: held by nobody known until it stays the same long enough
    return changedLately(folder + kWriterLease, f.identity);
  if (endedHere(p)) return false;
  const Judged j = judgeEntry(folder, dir, p.entry);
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
      const Parsed p = f.readable ? parseEntry(f.text) : Parsed{};
      if (p.valid && p.entry == entry && p.pid == static_cast<long>(::getpid()) && p.host == win::workstationName() &&
          p.ns == win::pidNamespace()) {
        if (look(dir, claimName(f)).exists) break;  // another workstation judged it gone and takes it
        *text = f.text;  // this program's own
        result = Take::Taken;
        break;
      }
      if (heldByActive(folder, dir, f, host)) break;
      removeLease(folder, dir, f);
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
    const bool written = writeAll(fd, *text);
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
    if (!raiseFence()) {
      // Its entry cannot be written: nobody could tell it is alive.
      l.refused = Refusal::Register;
      return false;
    }
    l.refused = Refusal::None;
    l.lapsed = false;
    return true;
  }
  l.text.clear();
  lapseFence();
  l.refused = t == Take::NoRegister ? Refusal::Register : Refusal::Elsewhere;
  l.holder = host;
  return false;
}

bool passGate(const std::string& folder) {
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
  if (!l.text.empty() && !entry.empty() && leaseGoodNow()) return true;
  // Without an entry in the register nobody could judge this program's lease: no writes.
  if (!l.text.empty()) {
    const Ownership o = entry.empty() ? Ownership::Gone : stillOurs(folder, l.text);
    if (o == Ownership::Ours && fenceHolds()) return true;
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
    // Nobody took it meanwhile: it stands again from a new beat.
    if (!raiseFence()) {
      l.refused = Refusal::Register;
      return false;
    }
    l.lapsed = false;
    l.refused = Refusal::None;
    xbase::bumpWriteGateEpoch();
    return true;
  }
  return takeForWrite(l, folder, entry);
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
  l.folder.clear();
  l.needed = false;
  l.text.clear();
  l.refused = Refusal::None;
  l.holder.clear();
  l.passed = false;
  l.lapsed = false;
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
    xbase::setWriteGate(folder, [folder] { return passGate(folder); }, [] { return fenceHolds(); });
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

void stopHeartbeat(Own& o, std::unique_lock<std::mutex>& lock) {
  if (!o.beat.joinable()) return;
  if (o.pid != ::getpid()) {
    // A child of a fork has no such thread: only the parent's handle.
    o.beat.detach();
    return;
  }
  o.stop = true;
  o.wake.notify_all();
  std::thread t = std::move(o.beat);
  lock.unlock();
  t.join();
  lock.lock();
}

}  // namespace

std::chrono::seconds staleAge() { return std::chrono::seconds(staleSeconds.load()); }
void setStaleAge(std::chrono::seconds age) { staleSeconds = static_cast<long>(age.count()); }

std::chrono::milliseconds leaseIdleTime() { return std::chrono::milliseconds(idleMillis.load()); }
void setLeaseIdleTime(std::chrono::milliseconds idle) { idleMillis = idle.count(); }
void setMarkWait(std::chrono::milliseconds wait) { markWaitMillis = wait.count(); }

bool enterRegister(const std::string& dataFolder, std::chrono::seconds heartbeat) {
  leaveRegister();
  Own& o = own();
  std::unique_lock lock(o.mutex);
  const std::string folder = win::withSlash(dataFolder);
  std::string name;
  // A name is taken only by an exclusive create; a clash draws another one.
  for (int attempt = 0; attempt < 4 && name.empty(); ++attempt) {
    const std::string candidate = newEntryName();
    const int dir = openRegisterFolder(folder, true);
    if (dir < 0) break;
    const int fd = win::openSharedAt(dir, candidate, O_WRONLY | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    const int err = errno;
    ::close(dir);
    if (fd < 0) {
      if (err == EEXIST) continue;
      break;
    }
    ::close(fd);
    name = candidate;
  }
  if (name.empty()) return false;
  o.folder = folder;
  o.name = name;
  o.pid = ::getpid();
  // Beats of an entry before count for no lease of this one.
  fence().lastBeat = 0;
  lapseFence();
  o.beats = 0;
  o.ack = false;
  o.stop = false;
  lock.unlock();
  if (!writeEntry(false)) {
    lock.lock();
    if (const int dir = openRegisterFolder(folder, false); dir >= 0) {
      ::unlinkat(dir, name.c_str(), 0);
      ::close(dir);
    }
    o.folder.clear();
    o.name.clear();
    o.pid = 0;
    return false;
  }
  lock.lock();
  if (heartbeat.count() > 0) {
    o.beat = std::thread([&o, heartbeat] {
      std::unique_lock l(o.mutex);
      Mono::time_point lastBeat = Mono::now();
      const auto tick = std::min<Mono::duration>(heartbeat, kTickEvery);
      while (!o.wake.wait_for(l, tick, [&o] { return o.stop; })) {
        const bool beat = Mono::now() - lastBeat >= heartbeat;
        l.unlock();
        if (beat) {
          lastBeat = Mono::now();
          writeEntry(true);  // a failed beat is tried again at the next one
        }
        leaseTick();
        if (beat) win::atStep(failpoint::kBeat);
        l.lock();
      }
    });
  }
  return true;
}

void leaveRegister() {
  dropLease();
  Own& o = own();
  std::unique_lock lock(o.mutex);
  stopHeartbeat(o, lock);
  if (o.name.empty()) return;
  if (o.pid == ::getpid()) {
    const int dir = openRegisterFolder(o.folder, false);
    if (dir >= 0) {
      ::unlinkat(dir, o.name.c_str(), 0);
      ::close(dir);
    }
  }
  o.folder.clear();
  o.name.clear();
  o.pid = 0;
  o.ack = false;
}

std::string registeredFolder() {
  Own& o = own();
  std::lock_guard lock(o.mutex);
  return o.pid == ::getpid() ? o.folder : std::string();
}

std::vector<WorkstationEntry> otherWorkstations(const std::string& dataFolder) {
  std::vector<WorkstationEntry> out;
  const std::string folder = win::withSlash(dataFolder);
  const std::string ownName = ownEntryIn(folder);
  const int dir = openRegisterFolder(folder, false);
  if (dir < 0) return out;
  // A client that keeps folder listings for a while (sshfs) forgets the
  // listing of a folder in which it makes or removes a file itself.
  {
    char probe[48];
    std::snprintf(probe, sizeof probe, "~probe-%ld-%08x.tmp", static_cast<long>(::getpid()), std::random_device{}());
    const int fd = ::openat(dir, probe, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ::close(fd);
      ::unlinkat(dir, probe, 0);
    }
  }
  const int listFd = ::dup(dir);
  DIR* d = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
  if (!d) {
    if (listFd >= 0) ::close(listFd);
    ::close(dir);
    return out;
  }
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name.size() <= 4 || name.size() > 120 || name.compare(name.size() - 4, 4, kSuffix) != 0) continue;
    if (name == ownName) continue;
    names.push_back(name);
  }
  ::closedir(d);

  for (const std::string& name : names) {
    const Judged j = judgeEntry(folder, dir, name);
    if (!j.found) continue;  // a link, or gone meanwhile
    if (j.gone || j.forgotten) {
      ::unlinkat(dir, name.c_str(), 0);
      continue;
    }
    out.push_back(j.entry);
  }
  ::close(dir);
  return out;
}

int userCount(const std::string& dataFolder) {
  int n = 1;
  for (const WorkstationEntry& e : otherWorkstations(dataFolder))
    if (e.active) ++n;
  return n;
}

int GETBENUTZERZAHL() {
  QX_TRACE("GETBENUTZERZAHL");
  return userCount(globalDataFolder());
}

std::string othersActiveText(const std::string& what, const std::vector<WorkstationEntry>& others) {
  std::string hosts;
  for (const WorkstationEntry& e : others) {
    if (!e.active) continue;
    const std::string name = e.host.empty() ? std::string("unbekannt") : e.host;
    if (hosts.find("\u201E" + name + "\u201C") != std::string::npos) continue;
    hosts += (hosts.empty() ? "" : ", ") + std::string("\u201E") + name + "\u201C";
  }
  return std::string(kOthersActive) + "\r\n" + what + " im Moment nicht möglich!\r\n\r\n" +
         "Es wurde nichts verändert. QX-Projekt läuft noch an einem anderen Arbeitsplatz" +
         (hosts.empty() ? std::string() : " (" + hosts + ")") +
         ". Bitte beenden Sie das Programm dort und versuchen Sie es dann noch einmal.";
}

std::string othersActiveRefusal(const std::string& dataFolder, const std::string& what) {
  const std::vector<WorkstationEntry> others = otherWorkstations(dataFolder);
  for (const WorkstationEntry& e : others)
    if (e.active) return othersActiveText(what, others);
  return {};
}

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

std::string registerFolderProblem(const std::string& dataFolder) {
  const std::string dir = win::withSlash(dataFolder) + kRegisterFolder;
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) {
    if (errno != ENOENT) return "nicht lesbar";
    // Not there yet: it is made by the first entry, when the data folder takes it.
    return ::access(win::withSlash(dataFolder).c_str(), W_OK | X_OK) == 0 ? std::string()
                                                                          : "nicht vorhanden und kann nicht angelegt werden";
  }
  if (S_ISLNK(st.st_mode)) return "eine Verkn\u00FCpfung";
  if (!S_ISDIR(st.st_mode)) return "eine Datei";
  // What counts is whether a file can be made there (a share may answer access() either way).
  const int fd = openRegisterFolder(dataFolder, false);
  if (fd < 0) return "nicht lesbar";
  char probe[48];
  std::snprintf(probe, sizeof probe, "~probe-%ld-%08x.tmp", static_cast<long>(::getpid()), std::random_device{}());
  const int p = ::openat(fd, probe, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  const bool writable = p >= 0;
  if (p >= 0) {
    ::close(p);
    ::unlinkat(fd, probe, 0);
  }
  ::close(fd);
  return writable ? std::string() : "ein Ordner, in dem dieser Benutzer keine Dateien anlegen darf";
}

std::string registerFolderText(const std::string& dataFolder, const std::string& problem, bool writesRefused) {
  return "Der Ordner\r\n" + win::withSlash(dataFolder) + kRegisterFolder + "\r\nist " + problem +
         " und damit kein Ordner, den QX-Projekt benutzen kann. Darin meldet sich jeder Arbeitsplatz an, der mit "
         "diesen Daten arbeitet.\r\n\r\n" +
         (writesRefused ? std::string("Solange das so ist, kann an diesem Arbeitsplatz nichts gespeichert werden, "
                                      "denn im Datenverzeichnis wirken keine Dateisperren zwischen Arbeitspl\u00E4tzen.")
                        : std::string("Solange das so ist, kann QX-Projekt nicht erkennen, ob an anderen "
                                      "Arbeitspl\u00E4tzen mit diesen Daten gearbeitet wird.")) +
         "\r\nEs wurde nichts ver\u00E4ndert.\r\n\r\n"
         "Bitte lassen Sie den Administrator \u201E" + kRegisterFolder +
         "\u201C durch einen Ordner ersetzen, in dem alle Benutzer von QX-Projekt Dateien anlegen und \u00E4ndern "
         "d\u00FCrfen.";
}

}  // namespace qx::data
