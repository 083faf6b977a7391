/*
 * Takes this process's counted byte-range lock on the data folder's projects table: a run in write
 * mode, an edit in read mode. The constructor first asks the write gate. It then resolves the
 * table's real path as the registry key. It either joins an entry this process already holds,
 * raising its depth, or opens its own descriptor and polls for the lock, checking that the locked
 * file is still the one on disk. release lowers the depth and unlocks and closes at zero; gMutex
 * guards every registry access.
 */
#include "data/worklock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

#include "data/worklock_testing.h"
#include "data/writerlease.h"
#include "platform/win/files.h"
#include "platform/xbase/files.h"
#include "platform/xbase/lock.h"
#include "platform/xbase/writegate.h"

namespace qx::data {

namespace lb = qx::xbase::lockbytes;

const char* const kRunBusyText =
    "An einem anderen Arbeitsplatz werden gerade die Projekte zugeordnet, neu gezählt oder Schüler gelöscht.\r\n"
    "Es wurde nichts geändert.\r\n"
    "Bitte versuchen Sie es in einem Augenblick noch einmal.";
const char* const kEditBusyText =
    "An einem anderen Arbeitsplatz werden gerade die Projekte zugeordnet, neu gezählt oder Schüler gelöscht.\r\n"
    "Die Eingabe wurde nicht gespeichert.\r\n"
    "Bitte geben Sie sie in einem Augenblick noch einmal ein.";
const char* const kBusyCaption = "Hinweis";
const char* const kPupilsClosedText =
    "Die Schülerdaten konnten beim Öffnen des Fensters nicht gelesen werden\r\n"
    "(sie wurden gerade an einem anderen Arbeitsplatz bearbeitet oder sind beschädigt).\r\n"
    "Es wurde nichts geändert.\r\n"
    "Bitte schließen Sie das Fenster und öffnen Sie es in einem Augenblick noch einmal.";
const char* const kTableBusyText =
    "Die Projektdaten werden gerade an einem anderen Arbeitsplatz bearbeitet (z. B. reorganisiert)\r\n"
    "und können im Moment nicht geöffnet werden.\r\n"
    "Es wurde nichts geändert.\r\n"
    "Bitte versuchen Sie es in einem Augenblick noch einmal.";

namespace {

// One per locked table path: fd carries the byte lock, and depth counts the WorkLock objects
// sharing it.
struct Entry {
  int fd = -1;
  LockKind kind = LockKind::Edit;
  int depth = 0;
};

std::mutex gMutex;
// A function-local static, so the map exists on first use; it is only touched under gMutex.
std::map<std::string, Entry>& registry() {
  static std::map<std::string, Entry> map;
  return map;
}
// Wait budgets in milliseconds, swapped by setWorkLockWait.
std::atomic<int> gRunWait{5000};
std::atomic<int> gEditWait{3000};

// Polls every 5 ms until the deadline, so an edit's 3000 ms allows about 600 tries. On timeout
// errno still holds the last tryLock's EAGAIN or EACCES, which the constructor reads to tell Busy
// from failure.
bool waitForLock(int fd, LockKind kind) {
  const int ms = kind == LockKind::Run ? gRunWait.load() : gEditWait.load();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  // Write mode excludes every other holder; read mode shares with edits but not with a run.
  const lb::Mode mode = kind == LockKind::Run ? lb::Mode::Write : lb::Mode::Read;
  for (;;) {
    if (lb::tryLock(fd, lb::kRunByte, mode)) return true;
    if (errno != EAGAIN && errno != EACCES) return false;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace

WorkLock::WorkLock(const std::string& dataFolder, LockKind kind) {
  const std::string path = win::resolveCase(dataFolder + "Projekte.dbf");
  // Where another workstation holds the data folder, no lock is to be had here.
  if (!xbase::writeGateOpen(path)) {
    state_ = State::Busy;
    return;
  }
  // Aliases of one file share a registry key; on failure state_ stays NoTable.
  char* real = ::realpath(path.c_str(), nullptr);
  if (!real) return;
  key_ = real;
  std::free(real);

  std::lock_guard<std::mutex> guard(gMutex);
  auto it = registry().find(key_);
  if (it != registry().end()) {
    // Held here already: a run covers everything, an edit covers edits.
    if (it->second.kind == LockKind::Run || kind == LockKind::Edit) {
      ++it->second.depth;
      counted_ = true;
      state_ = State::Held;
    } else {
      state_ = State::Busy;
    }
    return;
  }
  int fd = -1;
  // A table replaced meanwhile (pack, restore) is a new file: its lock is
  // the one that counts, so the lock is taken again on that.
  for (int attempt = 0; attempt < 5; ++attempt) {
    fd = ::open(key_.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    // Only an edit falls back to a read-only descriptor; a run gets no such retry.
    if (fd < 0 && kind == LockKind::Edit) fd = ::open(key_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    // The table cannot be opened: state_ stays NoTable.
    if (fd < 0) return;
    if (!waitForLock(fd, kind)) {
      const int e = errno;
      ::close(fd);
      state_ = (e == EAGAIN || e == EACCES) ? State::Busy : State::NoTable;
      return;
    }
    // Compares inode and device; on a mismatch the lock is dropped and taken on the new file, and
    // five mismatches in a row end as Busy.
    struct stat mine {}, onDisk {};
    if (::fstat(fd, &mine) == 0 && ::stat(key_.c_str(), &onDisk) == 0 && mine.st_ino == onDisk.st_ino &&
        mine.st_dev == onDisk.st_dev)
      break;
    lb::unlock(fd, lb::kRunByte);
    ::close(fd);
    fd = -1;
  }
  if (fd < 0) {
    state_ = State::Busy;
    return;
  }
  // A new entry starts at depth 1.
  registry()[key_] = Entry{fd, kind, 1};
  counted_ = true;
  state_ = State::Held;
}

WorkLock::~WorkLock() { release(); }

void WorkLock::release() {
  // counted_ makes release run once, so the destructor after an explicit release does nothing.
  if (!counted_) return;
  counted_ = false;
  std::lock_guard<std::mutex> guard(gMutex);
  auto it = registry().find(key_);
  if (it == registry().end()) return;
  if (--it->second.depth > 0) return;
  lb::unlock(it->second.fd, lb::kRunByte);
  ::close(it->second.fd);
  registry().erase(it);
}

int setWorkLockWait(LockKind kind, int ms) {
  // Negative values become 0, which still allows one try because the deadline is checked only
  // after it.
  return (kind == LockKind::Run ? gRunWait : gEditWait).exchange(ms < 0 ? 0 : ms);
}

std::string busyText(const std::string& dataFolder, const char* usual) {
  if (const auto refused = data::writeRefusalText(dataFolder)) return *refused;
  return usual;
}

bool underEditLock(const std::string& dataFolder, const std::function<void()>& write, std::string* refusal) {
  WorkLock lock(dataFolder, LockKind::Edit);
  // Only Busy refuses; with NoTable the write still runs, without a lock.
  if (lock.state() == WorkLock::State::Busy) {
    if (refusal) *refusal = busyText(dataFolder, kEditBusyText);
    return false;
  }
  write();
  return true;
}

EditResult writePupilField(xbase::DBSERVER& pupils, const std::string& dataFolder, int pos,
                           const xbase::Value& value) {
  bool wrote = false;
  // Written or Refused follows FIELDPUT's result once the lock allowed the write.
  if (!underEditLock(dataFolder, [&] { wrote = pupils.FIELDPUT(pos, value); }, nullptr)) return EditResult::Busy;
  return wrote ? EditResult::Written : EditResult::Refused;
}

}  // namespace qx::data
