/*
 * Keeps, per folder, the gate, fence and replace marks the layer above installs, and answers the
 * engine's questions before writes: may this process lock, does the fence hold, was a file
 * replaced. The installed callbacks live in one map under one mutex; lookups copy a folder's entry
 * out so the callbacks run without the mutex held. NamedFile and WriteRight compare against a
 * process-wide gate epoch to notice that writing was granted anew. writeLocksHeld combines the
 * WriteRights counted here with the locks the kernel shows on this process's open files.
 */
#include "platform/xbase/writegate.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "platform/win/cp1252.h"
#include "platform/xbase/lock.h"

namespace qx::xbase {

namespace {

std::mutex gMutex;
// Set while any folder has a gate, so gatedFor skips the mutex and the map lookup where no gate is
// installed.
std::atomic<bool> gAny{false};
std::atomic<std::uint64_t> gEpoch{0};

struct Gated {
  WriteGate gate;
  WriteFence fence;
  ReplaceMarks marks;
};

std::map<std::string, Gated>& gates() {
  static auto* map = new std::map<std::string, Gated>;  // outlives static destructors
  return *map;
}

// WriteRights taken, by folder key.
std::map<std::string, int>& rights() {
  static auto* map = new std::map<std::string, int>;
  return *map;
}

// A folder as a key: lexically normal, without a trailing slash.
std::string folderKey(const std::string& folder) {
  // Example: "/data/./db/" normalises to "/data/db/" and then loses its trailing slash; "/" stays
  // "/".
  std::string key = std::filesystem::path(folder).lexically_normal().string();
  while (key.size() > 1 && key.back() == '/') key.pop_back();
  return key;
}

// Whether the lock lines of one descriptor's /proc fdinfo hold a lock for a write.
bool holdsForWrite(const std::string& fdinfo) {
  std::ifstream in(fdinfo);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("lock:", 0) != 0) continue;
    // "lock:\t1: OFDLCK ADVISORY  WRITE -1 fe:00:123 2147483392 2147483392"
    std::istringstream words(line.substr(5));
    std::string number, kind, advisory, mode, pid, dev;
    long long start = -1;
    words >> number >> kind >> advisory >> mode >> pid >> dev >> start;
    if (mode == "WRITE") return true;
    // A read lock on the run byte is the lock of a single edit; other read locks are shared opens
    // and do not count.
    if (mode == "READ" && start == static_cast<long long>(lockbytes::kRunByte)) return true;
  }
  return false;
}

}  // namespace

void setWriteGate(const std::string& folder, WriteGate gate, WriteFence fence, ReplaceMarks marks) {
  std::lock_guard lock(gMutex);
  if (gate)
    gates()[folderKey(folder)] = Gated{std::move(gate), std::move(fence), std::move(marks)};
  else
    gates().erase(folderKey(folder));
  gAny = !gates().empty();
}

namespace {

std::string folderOfFile(const std::string& path) {
  return folderKey(std::filesystem::path(path).parent_path().string());
}

// The gate and fence set for the file's folder; empty ones where none is
// set. Copied, so that they are called unlocked.
Gated gatedFor(const std::string& path) {
  if (!gAny.load()) return {};
  std::lock_guard lock(gMutex);
  const auto it = gates().find(folderOfFile(path));
  return it == gates().end() ? Gated{} : it->second;
}

// The name a file's mark goes by.
std::string markName(const std::string& path) {
  return cp1252::lowerUtf8(std::filesystem::path(path).filename().string());
}

}  // namespace

bool writeGateOpen(const std::string& path) {
  const WriteGate gate = gatedFor(path).gate;
  return !gate || gate();
}

bool writeFenceHolds(const std::string& path) {
  const WriteFence fence = gatedFor(path).fence;
  return !fence || fence();
}

std::optional<std::string> replaceMarkOf(const std::string& path) {
  const ReplaceMarks marks = gatedFor(path).marks;
  if (!marks.read) return std::string();
  return marks.read(markName(path));
}

bool changeReplaceMark(const std::string& path) {
  const ReplaceMarks marks = gatedFor(path).marks;
  return !marks.change || marks.change(markName(path));
}

void NamedFile::note(const std::string& path) {
  epoch_ = writeGateEpoch();
  mark_ = replaceMarkOf(path);
}

Status NamedFile::still(const std::string& path) {
  const std::uint64_t epoch = writeGateEpoch();
  // Same epoch as at the last look: no gate was granted anew since, so the mark is not read again.
  if (epoch == epoch_) return Status();
  const std::optional<std::string> now = replaceMarkOf(path);
  if (!now) return Status(Code::Io, path, "the file's replace mark cannot be read just now; not written");
  // A mark that could not be read at note() cannot be vouched for and counts as replaced; on a
  // match the new epoch is kept so later writes skip the read.
  if (!mark_ || *now != *mark_) return Status(Code::Replaced, path, "replaced by another workstation while open");
  epoch_ = epoch;
  return Status();
}

Status NamedFile::mayWrite(const std::string& path) {
  if (!writeFenceHolds(path)) return Status(Code::Fenced, path, kFencedText);
  return still(path);
}

WriteRight::~WriteRight() { release(); }

Status WriteRight::take(const std::string& path) {
  // Taking again first gives up an earlier right, which keeps the per-folder count balanced.
  release();
  if (!writeGateOpen(path)) return Status(Code::LockRefused, path, "the data folder is held by another workstation");
  if (!writeFenceHolds(path)) return Status(Code::Fenced, path, kFencedText);
  epoch_ = writeGateEpoch();
  folder_ = folderOfFile(path);
  taken_ = true;
  std::lock_guard lock(gMutex);
  ++rights()[folder_];
  return Status();
}

Status WriteRight::holds() const {
  if (!taken_) return Status(Code::Fenced, folder_, kFencedText);
  // Any name inside folder_ works here: folderOfFile strips the last part and gives folder_ back.
  const Gated g = gatedFor(folder_ + "/x");
  if (g.fence && !g.fence()) return Status(Code::Fenced, folder_, kFencedText);
  // Let write anew meanwhile: others may have written in between.
  if (g.gate && writeGateEpoch() != epoch_)
    return Status(Code::Fenced, folder_, "the right to write in the folder was taken anew meanwhile; not written");
  return Status();
}

void WriteRight::release() {
  if (!taken_) return;
  taken_ = false;
  std::lock_guard lock(gMutex);
  // A folder leaves the map when its count reaches zero, so writeLocksHeld sees only folders with
  // a right still taken.
  if (--rights()[folder_] <= 0) rights().erase(folder_);
}

std::uint64_t writeGateEpoch() { return gEpoch.load(); }
void bumpWriteGateEpoch() { ++gEpoch; }

bool writeLocksHeld(const std::string& folder) {
  const std::string key = folderKey(folder);
  {
    std::lock_guard lock(gMutex);
    if (rights().count(key) != 0) return true;
  }
  // Descriptor links name resolved paths, so the folder is compared both resolved and as given.
  char* realFolder = ::realpath(key.c_str(), nullptr);
  const std::string real = realFolder ? realFolder : key;
  std::free(realFolder);
  DIR* d = ::opendir("/proc/self/fd");
  if (!d) return false;
  bool held = false;
  while (const dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.') continue;
    const std::string fd = e->d_name;
    char target[4096];
    const ssize_t n = ::readlink(("/proc/self/fd/" + fd).c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    const std::string path(target, static_cast<std::size_t>(n));
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) continue;
    // A file directly under "/" has the parent "/"; only descriptors whose parent is the folder
    // itself count, not files in its subfolders.
    const std::string parent = slash == 0 ? std::string("/") : path.substr(0, slash);
    if (parent != real && parent != key) continue;
    if (holdsForWrite("/proc/self/fdinfo/" + fd)) {
      held = true;
      break;
    }
  }
  ::closedir(d);
  return held;
}

}  // namespace qx::xbase
