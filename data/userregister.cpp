#include "data/userregister.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <mutex>
#include <random>
#include <thread>

#include "foundation/globals.h"
#include "foundation/trace.h"
#include "platform/xbase/writegate.h"
#include "platform/win/files.h"

namespace qx::data {

namespace {

constexpr std::size_t kMaxEntryBytes = 512;
constexpr const char* kMagic = "QXUSER 1";
constexpr const char* kSuffix = ".qxu";

std::atomic<long> staleSeconds{300};

bool plainName(const std::string& s, std::size_t max) {
  if (s.empty() || s.size() > max) return false;
  for (unsigned char c : s)
    if (!(std::isalnum(c) || c == '.' || c == '-' || c == '_')) return false;
  return true;
}

std::string sanitized(std::string s, std::size_t max) {
  for (char& c : s)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_')) c = '_';
  if (s.size() > max) s.resize(max);
  return s.empty() ? std::string("pc") : s;
}

std::string hostName() {
  char buf[256] = {};
  if (::gethostname(buf, sizeof buf - 1) != 0) return "pc";
  return sanitized(buf, 64);
}

// Tells this boot of this computer from any other one of the same name.
std::string bootId() {
  static const std::string id = [] {
    std::ifstream in("/proc/sys/kernel/random/boot_id");
    std::string line;
    std::getline(in, line);
    return plainName(line, 64) ? line : std::string();
  }();
  return id;
}

// The register folder of a data folder, as a descriptor; never through a link.
int openRegisterFolder(const std::string& dataFolder, bool create) {
  const std::string dir = win::withSlash(dataFolder) + kRegisterFolder;
  if (create && ::mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) return -1;
  return ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

struct Parsed {
  bool valid = false;
  std::string host, boot;
  std::string entry;  // a lease: the register entry of its holder
  long pid = 0;
  long long beat = 0;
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
    } else if (key == "boot") {
      if (!value.empty() && !plainName(value, 64)) return p;
      p.boot = value;
    } else if (key == "entry") {
      if (!entryName(value)) return p;
      p.entry = value;
    } else if (key == "pid" || key == "beat") {
      if (value.empty() || value.size() > 12 || value.find_first_not_of("0123456789") != std::string::npos) return p;
      const long long n = std::stoll(value);
      if (key == "pid") {
        if (n < 1 || n > 0x7fffffff) return p;
        p.pid = static_cast<long>(n);
        hasPid = true;
      } else {
        p.beat = n;
        hasBeat = true;
      }
    }
  }
  p.valid = line > 0 && hasHost && hasPid && hasBeat;
  return p;
}

std::string entryText(const std::string& host, const std::string& boot, long pid, long long beat) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%012lld", beat);
  return std::string(kMagic) + "\nhost=" + host + "\nboot=" + boot + "\npid=" + std::to_string(pid) + "\nbeat=" +
         buf + "\n";
}

bool writeAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::pwrite(fd, text.data() + done, text.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  // The text keeps its length from beat to beat; cut only what is longer (smbnetfs cannot truncate an open file).
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  return st.st_size <= static_cast<off_t>(text.size()) || ::ftruncate(fd, static_cast<off_t>(text.size())) == 0;
}

bool fresh(long long t) { return std::time(nullptr) - t < staleSeconds.load(); }

// One entry of the register folder `dir` as read and judged now.
struct Judged {
  bool found = false;      // a regular file of that name
  bool gone = false;       // its program (of this computer) ended without leaving
  bool forgotten = false;  // stale for long: to be removed
  WorkstationEntry entry;
};

Judged judgeEntry(int dir, const std::string& name) {
  Judged j;
  const int fd = ::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return j;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return j;
  }
  std::string text;
  if (st.st_size >= 0 && static_cast<std::size_t>(st.st_size) <= kMaxEntryBytes) {
    text.resize(kMaxEntryBytes + 1);
    const ssize_t n = ::pread(fd, text.data(), text.size(), 0);
    text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  }
  ::close(fd);
  j.found = true;
  WorkstationEntry& e = j.entry;
  e.file = name;
  const Parsed p = text.size() <= kMaxEntryBytes ? parseEntry(text) : Parsed{};
  const long long mtime = st.st_mtime;
  if (!p.valid) {
    // Not an entry we can read (being written, or foreign): only its own age speaks.
    e.active = fresh(mtime);
  } else {
    e.host = p.host;
    e.pid = p.pid;
    const bool here = p.host == hostName() && !p.boot.empty() && p.boot == bootId();
    if (here && ::kill(static_cast<pid_t>(p.pid), 0) != 0 && errno == ESRCH)
      j.gone = true;  // its program ended without leaving
    else
      e.active = fresh(p.beat) || fresh(mtime);
  }
  const long long last = p.valid && p.beat > mtime ? p.beat : mtime;
  j.forgotten = !e.active && std::time(nullptr) - last > 12 * staleSeconds.load();
  return j;
}


// --- the writer lease ----------------------------------------------------------------

// What stands at a name of the register folder, never followed: its kind,
// size and bytes (a link's target) tell one file from another.
struct Found {
  bool exists = false;
  bool readable = false;  // a regular file within the size limit
  std::string identity;   // kind, size and content
  std::string text;       // the content of a readable file
  long long mtime = 0;
};

Found look(int dir, const std::string& name) {
  Found f;
  struct stat st {};
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return f;
    f.exists = true;  // there, but not to be read: taken as fresh
    f.mtime = std::time(nullptr);
    f.identity = "?";
    return f;
  }
  f.exists = true;
  f.mtime = st.st_mtime;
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
    bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    ::close(fd);
  }
  f.identity = "file:" + std::to_string(st.st_size) + ":" + bytes;
  f.readable = fd >= 0 && bytes.size() <= kMaxEntryBytes && static_cast<std::size_t>(st.st_size) == bytes.size();
  if (f.readable) f.text = std::move(bytes);
  return f;
}

std::string nonce() {
  char buf[20];
  std::snprintf(buf, sizeof buf, "%08x%08x", std::random_device{}(), std::random_device{}());
  return buf;
}

// Takes `name` away when it is still what `judged` saw: moved aside under
// a name of this program's own first, so that of several takers only one
// moves it, then looked at. Something else moved aside (a lease made
// meanwhile) goes back where it was, never over a newer one.
bool removeIfSame(int dir, const std::string& name, const Found& judged) {
  const std::string aside = name + "." + hostName().substr(0, 32) + "-" + std::to_string(::getpid()) + "-" + nonce() + ".old";
  if (::renameat(dir, name.c_str(), dir, aside.c_str()) != 0) return false;
  const Found moved = look(dir, aside);
  if (moved.identity == judged.identity) {
    if (::unlinkat(dir, aside.c_str(), 0) != 0) ::unlinkat(dir, aside.c_str(), AT_REMOVEDIR);
    return true;
  }
  if (::linkat(dir, aside.c_str(), dir, name.c_str(), 0) == 0) {
    ::unlinkat(dir, aside.c_str(), 0);
  } else if (errno != EEXIST && look(dir, name).identity.empty()) {
    ::renameat(dir, aside.c_str(), dir, name.c_str());  // no hard links on this file system
  }
  return false;
}

struct Lease {
  std::mutex mutex;
  std::string folder;  // the data folder whose writes need it; empty: none
  pid_t pid = 0;       // the process these values belong to
  std::string text;    // the lease as written while this program holds it
  bool refused = false;
  std::string holder;  // host of the workstation that held it at the last refusal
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
    l.text.clear();
    l.refused = false;
    l.holder.clear();
  }
  return l;
}

// Whether the lease `f` is held by an active workstation; its host in *host.
bool heldByActive(int dir, const Found& f, std::string* host) {
  host->clear();
  const Parsed p = f.readable ? parseEntry(f.text) : Parsed{};
  if (!p.valid || p.entry.empty()) return fresh(f.mtime);  // unreadable: held while fresh, by nobody known
  const Judged j = judgeEntry(dir, p.entry);
  if (!j.found || j.gone || !j.entry.active) return false;
  *host = j.entry.host.empty() ? p.host : j.entry.host;
  return true;
}

// Takes the lease of `folder` for this program (entered as `entry`) unless
// an active workstation holds it; *text what was written, *host the holder.
bool takeLease(const std::string& folder, const std::string& entry, std::string* text, std::string* host) {
  const int dir = openRegisterFolder(folder, true);
  if (dir < 0) return false;
  bool taken = false;
  for (int attempt = 0; attempt < 4 && !taken; ++attempt) {
    const Found f = look(dir, kWriterLease);
    if (f.exists) {
      const Parsed p = f.readable ? parseEntry(f.text) : Parsed{};
      if (p.valid && p.entry == entry && p.pid == static_cast<long>(::getpid()) && p.host == hostName()) {
        *text = f.text;  // this program's own
        taken = true;
        break;
      }
      if (heldByActive(dir, f, host)) break;
      removeIfSame(dir, kWriterLease, f);
      continue;  // looked at again: gone, or somebody else's now
    }
    const int fd = ::openat(dir, kWriterLease, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      break;
    }
    *text = entryText(hostName(), bootId(), static_cast<long>(::getpid()), std::time(nullptr)) + "entry=" + entry +
            "\nnonce=" + nonce() + "\n";
    taken = writeAll(fd, *text);
    taken = (::close(fd) == 0) && taken;
    if (!taken) ::unlinkat(dir, kWriterLease, 0);
  }
  ::close(dir);
  return taken;
}

// Whether the lease of `folder` still is the one this program wrote.
bool stillOurs(const std::string& folder, const std::string& text) {
  const int dir = openRegisterFolder(folder, false);
  if (dir < 0) return false;
  const Found f = look(dir, kWriterLease);
  ::close(dir);
  return f.readable && f.text == text;
}

void releaseLease(const std::string& folder, const std::string& text) {
  const int dir = openRegisterFolder(folder, false);
  if (dir < 0) return;
  Found mine;
  mine.identity = "file:" + std::to_string(text.size()) + ":" + text;
  removeIfSame(dir, kWriterLease, mine);
  ::close(dir);
}

// This program's entry.
struct Own {
  std::mutex mutex;
  std::condition_variable wake;
  std::string folder;  // data folder, ends with '/'
  std::string name;    // file name in the register folder
  pid_t pid = 0;
  bool stop = false;
  std::thread beat;
  std::function<void()> hook;
};

Own& own() {
  static Own* o = new Own;  // lives to the end: a heartbeat may still run at exit
  return *o;
}

// Writes the entry; makes it anew (exclusively) when it is gone.
bool writeEntry(const std::string& folder, const std::string& name, bool create) {
  const int dir = openRegisterFolder(folder, create);
  if (dir < 0) return false;
  const std::string text = entryText(hostName(), bootId(), static_cast<long>(::getpid()), std::time(nullptr));
  int fd = ::openat(dir, name.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT)
    fd = ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  bool ok = false;
  if (fd >= 0) {
    struct stat st {};
    ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && writeAll(fd, text);
    ok = (::close(fd) == 0) && ok;
  }
  ::close(dir);
  return ok;
}

std::string newEntryName() {
  std::random_device rd;
  char nonce[20];
  std::snprintf(nonce, sizeof nonce, "%08x", rd());
  return hostName().substr(0, 32) + "-" + std::to_string(::getpid()) + "-" + nonce + kSuffix;
}

// This program's entry in `folder` (its file name); empty when it has none there.
std::string ownEntryIn(const std::string& folder) {
  Own& o = own();
  std::lock_guard lock(o.mutex);
  return o.pid == ::getpid() && o.folder == folder ? o.name : std::string();
}

// Looks at the lease this program holds: taken over meanwhile (this
// program was judged gone), it is no longer held.
void checkLease() {
  std::unique_lock<std::mutex> lock;
  Lease& l = ownLease(lock);
  if (!l.text.empty() && !stillOurs(l.folder, l.text)) l.text.clear();
}

void dropLease() {
  std::unique_lock<std::mutex> lock;
  Lease& l = ownLease(lock);
  if (l.folder.empty()) return;
  if (!l.text.empty()) releaseLease(l.folder, l.text);
  xbase::setWriteGate(l.folder, {});
  l.folder.clear();
  l.text.clear();
  l.refused = false;
  l.holder.clear();
}

bool passGate(const std::string& folder) {
  const std::string entry = ownEntryIn(folder);
  std::unique_lock<std::mutex> lock;
  Lease& l = ownLease(lock);
  if (l.folder != folder) return true;
  if (!l.text.empty()) return true;
  std::string host;
  // Without an entry in the register nobody could judge this program's lease: no writes.
  if (!entry.empty() && takeLease(folder, entry, &l.text, &host)) {
    l.refused = false;
    return true;
  }
  l.refused = true;
  l.holder = host;
  return false;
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

void setBeatHook(std::function<void()> hook) {
  Own& o = own();
  std::lock_guard lock(o.mutex);
  o.hook = std::move(hook);
}

std::chrono::seconds staleAge() { return std::chrono::seconds(staleSeconds.load()); }
void setStaleAge(std::chrono::seconds age) { staleSeconds = static_cast<long>(age.count()); }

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
    const int fd = ::openat(dir, candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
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
  if (!writeEntry(folder, name, false)) {
    if (const int dir = openRegisterFolder(folder, false); dir >= 0) {
      ::unlinkat(dir, name.c_str(), 0);
      ::close(dir);
    }
    return false;
  }
  o.folder = folder;
  o.name = name;
  o.pid = ::getpid();
  o.stop = false;
  if (heartbeat.count() > 0) {
    o.beat = std::thread([&o, heartbeat] {
      std::unique_lock l(o.mutex);
      while (!o.wake.wait_for(l, heartbeat, [&o] { return o.stop; })) {
        const std::string f = o.folder, n = o.name;
        const std::function<void()> hook = o.hook;
        l.unlock();
        writeEntry(f, n, true);  // a failed beat is tried again at the next one
        checkLease();
        if (hook) hook();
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
}

std::string registeredFolder() {
  Own& o = own();
  std::lock_guard lock(o.mutex);
  return o.pid == ::getpid() ? o.folder : std::string();
}

std::vector<WorkstationEntry> otherWorkstations(const std::string& dataFolder) {
  std::vector<WorkstationEntry> out;
  std::string ownName;
  {
    Own& o = own();
    std::lock_guard lock(o.mutex);
    if (o.pid == ::getpid() && o.folder == win::withSlash(dataFolder)) ownName = o.name;
  }
  const int dir = openRegisterFolder(dataFolder, false);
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
    const Judged j = judgeEntry(dir, name);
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
  return userCount(globalText("CDATPFAD"));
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
  const std::string folder = win::withSlash(dataFolder);
  {
    std::unique_lock<std::mutex> lock;
    Lease& l = ownLease(lock);
    if (l.folder == folder) return;
  }
  dropLease();
  std::unique_lock<std::mutex> lock;
  Lease& l = ownLease(lock);
  l.folder = folder;
  xbase::setWriteGate(folder, [folder] { return passGate(folder); });
}

bool holdsWriterLease() {
  std::unique_lock<std::mutex> lock;
  return !ownLease(lock).text.empty();
}

std::optional<std::string> writerLeaseRefusal(const std::string& dataFolder) {
  std::unique_lock<std::mutex> lock;
  const Lease& l = ownLease(lock);
  if (l.folder != win::withSlash(dataFolder) || !l.refused || !l.text.empty()) return std::nullopt;
  return l.holder;
}

std::string heldElsewhereText(const std::string& host) {
  const std::string where = host.empty()           ? std::string("an einem anderen Arbeitsplatz")
                            : host == hostName() ? "in einem anderen Fenster dieses Computers (\u201E" + host + "\u201C)"
                                                 : "am Arbeitsplatz \u201E" + host + "\u201C";
  return "Mit diesen Daten arbeitet gerade QX-Projekt " + where +
         ".\r\nDas Datenverzeichnis kennt keine Dateisperren zwischen Arbeitspl\u00E4tzen; darum kann dort immer nur "
         "ein Arbeitsplatz zur Zeit Daten \u00E4ndern.\r\n\r\nEs wurde nichts gespeichert.\r\n"
         "Bitte beenden Sie QX-Projekt dort und versuchen Sie es dann noch einmal.";
}

}  // namespace qx::data
