#include "data/userregister.h"
#include "data/userregister_testing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>

#include "data/liveness.h"
#include "data/writerlease.h"
#include "foundation/globals.h"
#include "foundation/trace.h"
#include "platform/win/failpoint.h"
#include "platform/win/files.h"
#include "platform/win/process.h"
#include "platform/win/text.h"

namespace qx::data {

namespace {

using Mono = std::chrono::steady_clock;

constexpr const char* kMagic = "QXUSER 1";
constexpr const char* kSuffix = ".qxu";
// How often the heartbeat thread looks at the mark and the lease.
constexpr std::chrono::seconds kTickEvery{2};

std::mutex gClockMutex;
WallClock& wallClock() {
  static auto* c = new WallClock;
  return *c;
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

bool entryName(const std::string& name) {
  return plainName(name, 120) && name.size() > 4 && name.compare(name.size() - 4, 4, kSuffix) == 0;
}

std::string twelve(long long n) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%012lld", n < 0 ? 0 : n % 1000000000000LL);
  return buf;
}

// What an entry that exists but cannot be opened or looked at just now
// counts as: active, its host unknown. Only a missing file may count as gone.
JudgedEntry heldUnread(const std::string& name) {
  JudgedEntry j;
  j.found = true;
  j.entry.file = name;
  j.entry.active = true;
  return j;
}

}  // namespace

std::string entryTextOf(int fd, const struct stat& st) {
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

namespace {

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

std::mutex gEntryWrite;  // one write of the entry at a time

std::string newEntryName() {
  std::random_device rd;
  char n[20];
  std::snprintf(n, sizeof n, "%08x", rd());
  return win::workstationName().substr(0, 32) + "-" + std::to_string(::getpid()) + "-" + n + kSuffix;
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

void setWallClock(WallClock clock) {
  std::lock_guard lock(gClockMutex);
  wallClock() = std::move(clock);
}

// The register folder of a data folder, as a descriptor; never through a link.
int openRegisterFolder(const std::string& dataFolder, bool create) {
  const std::string dir = win::withSlash(dataFolder) + kRegisterFolder;
  if (create && !win::makeRealFolder(dir, 0777)) return -1;  // shared where the data folder is
  return ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

EntryFields parseEntry(const std::string& text) {
  EntryFields p;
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

// An entry: who, which beat, the time for people, and whether it knows of the mark.
std::string entryText(long long beat, bool ack) {
  return std::string(kMagic) + "\nhost=" + win::workstationName() + "\nboot=" + win::bootId() + "\nns=" + win::pidNamespace() +
         "\npid=" + std::to_string(::getpid()) + "\nbeat=" + twelve(beat) + "\ntime=" + twelve(wallNow()) +
         "\nack=" + (ack ? "1" : "0") + "\n";
}

std::string entryTime() { return twelve(wallNow()); }

bool writeEntryFile(int fd, const std::string& text) {
  if (!win::writeAllAt(fd, text, 0)) return false;
  // The text keeps its length from beat to beat; cut only what is longer (smbnetfs cannot truncate an open file).
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  return st.st_size <= static_cast<off_t>(text.size()) || ::ftruncate(fd, static_cast<off_t>(text.size())) == 0;
}

JudgedEntry judgeEntry(const std::string& folder, int dir, const std::string& name) {
  JudgedEntry j;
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
  const std::string text = entryTextOf(fd, st);
  ::close(fd);
  j.found = true;
  WorkstationEntry& e = j.entry;
  e.file = name;
  const EntryFields p = text.size() <= kMaxEntryBytes ? parseEntry(text) : EntryFields{};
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
    j.forgotten = !e.active && unchanged > 12 * staleAge();
  }
  return j;
}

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
  const long long began = leaseClockNow();
  win::atStep(failpoint::kEntryWrite);
  const int dir = openRegisterFolder(folder, create);
  if (dir < 0) return false;
  int fd = ::openat(dir, name.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT && create)
    fd = win::openSharedAt(dir, name, O_WRONLY | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  bool ok = false;
  if (fd >= 0) {
    struct stat st {};
    ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && writeEntryFile(fd, text);
    ok = (::close(fd) == 0) && ok;
  }
  ::close(dir);
  if (ok) noteBeat(began);
  return ok;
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

// This program's entry in `folder` (its file name); empty when it has none there.
std::string ownEntryIn(const std::string& folder) {
  Own& o = own();
  std::lock_guard lock(o.mutex);
  return o.pid == ::getpid() && o.folder == folder ? o.name : std::string();
}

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
  forgetBeats();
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
  dropWriterLease();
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

std::vector<std::string> registerFolderNames(int dir) {
  std::vector<std::string> names;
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
    return names;
  }
  while (const dirent* e = ::readdir(d)) names.emplace_back(e->d_name);
  ::closedir(d);
  return names;
}

std::vector<WorkstationEntry> otherWorkstations(const std::string& dataFolder) {
  std::vector<WorkstationEntry> out;
  const std::string folder = win::withSlash(dataFolder);
  const std::string ownName = ownEntryIn(folder);
  const int dir = openRegisterFolder(folder, false);
  if (dir < 0) return out;
  std::vector<std::string> names;
  for (const std::string& name : registerFolderNames(dir)) {
    if (name.size() <= 4 || name.size() > 120 || name.compare(name.size() - 4, 4, kSuffix) != 0) continue;
    if (name == ownName) continue;
    names.push_back(name);
  }

  for (const std::string& name : names) {
    const JudgedEntry j = judgeEntry(folder, dir, name);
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

