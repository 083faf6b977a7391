// The counting stand-ins of the C library's file functions (filecount.h).
// No system header that declares them is included here, so that they can
// be defined with their C library signatures; the constants are Linux's.
#include "bench/filecount.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdarg>
#include <cstring>
#include <mutex>

// These are declared but not defined; the functions below only pass pointers to them through to
// the C library.
struct stat;
struct statx;
struct __dirstream;

namespace qx::bench {

namespace {

// The `dir` value for a path relative to the working directory; kindAt sends such paths to
// kindOfPath, which gives None to any path not starting with '/'.
constexpr int kAtFdCwd = -100;
// Used only in takesMode to decide whether open and openat must read a third argument.
constexpr int kCreate = 0100;
constexpr int kTmpFile = 020200000;
// Name of the register folder directly below the data folder.
constexpr const char* kRegister = "QXUser";

// What a descriptor of this process stands for.
enum Kind : std::uint8_t { None, TableFile, RegisterFile, DataDir, RegisterDir, Above };

// One atomic kind byte per descriptor number; descriptors of 65,536 and above are never recorded
// and always count as None.
constexpr int kMaxFd = 1 << 16;
std::atomic<std::uint8_t> kinds[kMaxFd];

// `watching` gates path classification and `counting` gates increments; both start off.
std::atomic<bool> watching{false}, counting{false};
std::mutex folderMutex;
// Guarded by folderMutex; watchFilesBelow rejects folders that do not fit with their terminator.
char folder[4096];  // with a trailing slash
std::size_t folderLength = 0;

struct Counters {
  std::atomic<std::uint64_t> opens{0}, reads{0}, stats{0};
};
// Tables, register folder and folders above, chosen by count from a call's Kind.
Counters tables, registerFolder, above;

// `rest` is the path after the data folder. For example, "QXUser" and "QXUser/" give RegisterDir,
// "QXUser/a.dbf" gives RegisterFile, and "QXUserB.dbf" or "Schueler.dbf" give TableFile.
Kind kindOfName(const char* rest) {
  const std::size_t n = std::strlen(kRegister);
  if (std::strncmp(rest, kRegister, n) != 0) return TableFile;
  if (rest[n] == 0) return RegisterDir;
  return rest[n] == '/' ? (rest[n + 1] == 0 ? RegisterDir : RegisterFile) : TableFile;
}

// The kind of an absolute path: None outside the watched folder and the folders above it.
Kind kindOfPath(const char* path) {
  if (!watching.load(std::memory_order_relaxed) || !path || path[0] != '/') return None;
  std::lock_guard lock(folderMutex);
  if (folderLength == 0) return None;
  const std::size_t n = std::strlen(path);
  // This is the folder without its trailing slash: "/tmp/a" against "/tmp/a/".
  if (n + 1 == folderLength && std::strncmp(path, folder, n) == 0) return DataDir;
  // "/", "/tmp", "/tmp/" above "/tmp/a/"
  if (n < folderLength && std::strncmp(path, folder, n) == 0 && (path[n - 1] == '/' || folder[n] == '/'))
    return Above;
  // From here the path must contain the whole folder, trailing slash included.
  if (n < folderLength || std::strncmp(path, folder, folderLength) != 0) return None;
  if (path[folderLength] == 0) return DataDir;
  return kindOfName(path + folderLength);
}

Kind kindOfFd(int fd) { return fd >= 0 && fd < kMaxFd ? static_cast<Kind>(kinds[fd].load()) : None; }

// The kind of `path` relative to the folder descriptor `dir`.
Kind kindAt(int dir, const char* path) {
  // Absolute or working-directory paths are classified by name. Paths relative to a descriptor get
  // a kind only when that descriptor was opened as the data or register folder, and an empty path
  // names that descriptor itself.
  if (!path) return None;
  if (path[0] == '/' || dir == kAtFdCwd) return kindOfPath(path);
  if (!watching.load(std::memory_order_relaxed)) return None;
  switch (kindOfFd(dir)) {
    case DataDir: return path[0] == 0 ? DataDir : kindOfName(path);
    // Anything below the register folder counts as one of its files.
    case RegisterDir: return path[0] == 0 ? RegisterDir : RegisterFile;
    default: return None;
  }
}

// `what` selects which counter of the chosen set to increment.
void count(Kind k, std::atomic<std::uint64_t> Counters::*what) {
  if (k == None || !counting.load(std::memory_order_relaxed)) return;
  Counters& c = (k == RegisterFile || k == RegisterDir) ? registerFolder : k == Above ? above : tables;
  ++(c.*what);
}

// The kind is stored even while counting is off, so descriptors opened between watchFilesBelow and
// startCounting still count their reads and stats later. A failed open still counts as an open.
int opened(int fd, Kind k) {
  if (fd >= 0 && fd < kMaxFd) kinds[fd] = k;
  count(k, &Counters::opens);
  return fd;
}

template <typename F>
F next(const char* name) {
  // RTLD_NEXT looks the name up in the objects loaded after this one, so the call reaches the C
  // library's own function rather than the one defined here.
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

// Every bit of kTmpFile must be present, not just one of them.
bool takesMode(int flags) { return (flags & kCreate) != 0 || (flags & kTmpFile) == kTmpFile; }

}  // namespace

// Both flags go off before the folder changes. An empty or too long folder leaves folderLength 0
// and watching off, and counting must be started again after any call. Kinds already stored for
// open descriptors are kept.
void watchFilesBelow(const std::string& dataFolder) {
  std::lock_guard lock(folderMutex);
  counting = false;
  watching = false;
  std::string f = dataFolder;
  if (!f.empty() && f.back() != '/') f += '/';
  if (f.empty() || f.size() >= sizeof folder) {
    folderLength = 0;
    return;
  }
  std::memcpy(folder, f.c_str(), f.size() + 1);
  folderLength = f.size();
  watching = true;
}

// Counters are zeroed while counting is off, then counting resumes.
void startCounting() {
  counting = false;
  for (Counters* c : {&tables, &registerFolder, &above}) c->opens = c->reads = c->stats = 0;
  counting = true;
}

// Each counter is loaded separately, so the snapshot is not taken at a single instant while calls
// continue.
FileCounts fileCounts() {
  FileCounts out;
  out.tables = {tables.opens.load(), tables.reads.load(), tables.stats.load()};
  out.register_ = {registerFolder.opens.load(), registerFolder.reads.load(), registerFolder.stats.load()};
  out.above = {above.opens.load(), above.reads.load(), above.stats.load()};
  return out;
}

std::string describe(const FileCalls& c) {
  return std::to_string(c.opens) + " opens, " + std::to_string(c.reads) + " reads, " + std::to_string(c.stats) +
         " stats";
}

}  // namespace qx::bench

using namespace qx::bench;
using ssize_t = long;
using off_t = long;

// `mode`: the third argument of an open that creates a file, else 0.
#define QX_MODE_ARGUMENT(flags)                   \
  unsigned mode = 0;                              \
  if (takesMode(flags)) {                         \
    va_list ap;                                   \
    va_start(ap, flags);                          \
    mode = va_arg(ap, unsigned);                  \
    va_end(ap);                                   \
  }

extern "C" {

// The path is classified after the real open and recorded against the returned descriptor.
int open(const char* path, int flags, ...) {
  QX_MODE_ARGUMENT(flags);
  static auto real = next<int (*)(const char*, int, ...)>("open");
  return opened(real(path, flags, mode), kindOfPath(path));
}

// The kind is taken from the directory descriptor's stored kind before the real call.
int openat(int dir, const char* path, int flags, ...) {
  QX_MODE_ARGUMENT(flags);
  static auto real = next<int (*)(int, const char*, int, ...)>("openat");
  const Kind k = kindAt(dir, path);
  return opened(real(dir, path, flags, mode), k);
}

// Only the open is counted; no descriptor kind is stored for the directory stream.
__dirstream* opendir(const char* path) {
  static auto real = next<__dirstream* (*)(const char*)>("opendir");
  count(kindOfPath(path), &Counters::opens);
  return real(path);
}

// The kind is cleared first, so a descriptor number the system reuses does not inherit it.
int close(int fd) {
  static auto real = next<int (*)(int)>("close");
  if (fd >= 0 && fd < kMaxFd) kinds[fd] = None;
  return real(fd);
}

// Each call counts as one read, whatever its size or result.
ssize_t read(int fd, void* buf, unsigned long n) {
  static auto real = next<ssize_t (*)(int, void*, unsigned long)>("read");
  count(kindOfFd(fd), &Counters::reads);
  return real(fd, buf, n);
}

ssize_t pread(int fd, void* buf, unsigned long n, off_t at) {
  static auto real = next<ssize_t (*)(int, void*, unsigned long, off_t)>("pread");
  count(kindOfFd(fd), &Counters::reads);
  return real(fd, buf, n, at);
}

// stat, lstat, fstat, fstatat, statx and access all count as stats.
int stat(const char* path, struct stat* st) noexcept {
  static auto real = next<int (*)(const char*, struct stat*)>("stat");
  count(kindOfPath(path), &Counters::stats);
  return real(path, st);
}

int lstat(const char* path, struct stat* st) noexcept {
  static auto real = next<int (*)(const char*, struct stat*)>("lstat");
  count(kindOfPath(path), &Counters::stats);
  return real(path, st);
}

// Classified by the stored descriptor kind, like read.
int fstat(int fd, struct stat* st) noexcept {
  static auto real = next<int (*)(int, struct stat*)>("fstat");
  count(kindOfFd(fd), &Counters::stats);
  return real(fd, st);
}

int fstatat(int dir, const char* path, struct stat* st, int flags) noexcept {
  static auto real = next<int (*)(int, const char*, struct stat*, int)>("fstatat");
  count(kindAt(dir, path), &Counters::stats);
  return real(dir, path, st, flags);
}

int statx(int dir, const char* path, int flags, unsigned mask, struct statx* st) noexcept {
  static auto real = next<int (*)(int, const char*, int, unsigned, struct statx*)>("statx");
  count(kindAt(dir, path), &Counters::stats);
  return real(dir, path, flags, mask, st);
}

// A permission check counts as a stat too.
int access(const char* path, int mode) noexcept {
  static auto real = next<int (*)(const char*, int)>("access");
  count(kindOfPath(path), &Counters::stats);
  return real(path, mode);
}

}  // extern "C"
