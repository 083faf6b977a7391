#include "online/core/updatecheck.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "foundation/folderroutines.h"
#include "foundation/strings.h"
#include "foundation/text.h"
#include "platform/win/files.h"
#include "platform/win/process.h"
#include "platform/win/text.h"

extern char** environ;

namespace fs = std::filesystem;

namespace qx::online::update {

bool readWholeFile(const std::string& path, std::string& out) {
  auto bytes = win::readFile(path, kInfoFileLimit);
  if (!bytes) return false;
  out = std::move(*bytes);
  return true;
}

namespace {

// Key and signature texts come from settings and files: blanks and a line end around them are allowed.
bool decodeBase64(std::string_view in, std::size_t expected, std::string& out) {
  std::string t = ALLTRIM(in);
  while (!t.empty() && (t.back() == '\n' || t.back() == '\r' || t.back() == ' ')) t.pop_back();
  std::optional<std::string> bytes = qx::decodeBase64(t);
  if (!bytes || bytes->size() != expected) return false;
  out = std::move(*bytes);
  return true;
}

bool isHex64(std::string_view h) {
  if (h.size() != 64) return false;
  for (char c : h)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// A regular file of exactly the size the list gives (as written there).
bool sizeMatches(const std::string& path, const std::string& listed) {
  const auto size = win::fileSize(path);
  return size && std::to_string(*size) == listed;
}

// A package ("*.pck") the download removes once it has arrived, as it is
// meant to: no longer there at all.
bool removedPackage(const std::string& path) {
  struct stat st{};
  return isPackageName(path) && ::lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

}  // namespace

bool isPackageName(std::string_view name) {
  return win::hasExtension(name, ".pck");
}

std::vector<ListEntry> readEntries(std::string_view fileList) {
  std::vector<ListEntry> out;
  for (const auto& l : splitLines(fileList)) {
    auto p = l.find(';');
    if (p == std::string::npos || l.find(';', p + 1) != std::string::npos) continue;
    out.push_back({ALLTRIM(l.substr(0, p)), ALLTRIM(l.substr(p + 1))});
  }
  return out;
}

std::vector<HashLine> readHashLines(std::string_view fileList) {
  std::vector<HashLine> out;
  for (const auto& raw : splitLines(fileList)) {
    std::string l = ALLTRIM(raw);
    if (l.rfind("SHA256 (", 0) != 0) continue;
    auto close = l.rfind(") = ");
    if (close == std::string::npos || close < 8) continue;
    std::string name = l.substr(8, close - 8);
    std::string hex = ALLTRIM(l.substr(close + 4));
    if (!isHex64(hex)) continue;
    out.push_back({name, win::asciiLower(hex)});
  }
  return out;
}

bool isPlainName(std::string_view name) {
  if (name.empty() || name.size() > 255 || name == "." || name == "..") return false;
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == ':') return false;
  return true;
}

std::string sha256Hex(const std::string& path, std::uint64_t maxBytes) {
  int fd = win::openRegularFile(path);
  if (fd < 0) return {};
  struct stat st{};
  if (::fstat(fd, &st) != 0 || static_cast<std::uint64_t>(st.st_size) > maxBytes) {
    ::close(fd);
    return {};
  }
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  bool ok = ctx && EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) == 1;
  std::uint64_t total = 0;
  char buf[65536];
  while (ok) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    total += static_cast<std::uint64_t>(n);
    ok = total <= maxBytes && EVP_DigestUpdate(ctx, buf, static_cast<std::size_t>(n)) == 1;
  }
  ::close(fd);
  unsigned char md[32];
  unsigned int len = 0;
  ok = ok && EVP_DigestFinal_ex(ctx, md, &len) == 1 && len == 32;
  EVP_MD_CTX_free(ctx);
  if (!ok) return {};
  static const char* digits = "0123456789abcdef";
  std::string hex;
  for (unsigned char b : md) {
    hex += digits[b >> 4];
    hex += digits[b & 15];
  }
  return hex;
}

bool verifySignature(std::string_view data, std::string_view signature, std::string_view publicKeyBase64) {
  std::string key, sig;
  if (!decodeBase64(publicKeyBase64, 32, key)) return false;
  if (signature.size() == 64)
    sig = std::string(signature);
  else if (!decodeBase64(signature, 64, sig))
    return false;
  EVP_PKEY* pkey = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                               reinterpret_cast<const unsigned char*>(key.data()), key.size());
  if (!pkey) return false;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  bool ok = ctx && EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, pkey) == 1 &&
            EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(sig.data()), sig.size(),
                             reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1;
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(pkey);
  return ok;
}

Verdict verifyUpdateFolder(const std::string& updateFolder, std::string_view publicKeyBase64) {
  Verdict v;
  std::string dir = win::withSlash(updateFolder);
  if (!win::isRealFolder(dir)) {
    v.reason = "update folder is no real folder";
    return v;
  }
  if (ALLTRIM(publicKeyBase64).empty()) {
    v.reason = "no key";
    return v;
  }
  std::string list, sig;
  if (!readWholeFile(win::resolveIn(dir, kFileList), list)) {
    v.reason = "no file list";
    return v;
  }
  if (!readWholeFile(win::resolveIn(dir, kSignature), sig) || !verifySignature(list, sig, publicKeyBase64)) {
    v.reason = "signature";
    return v;
  }
  auto hashes = readHashLines(list);
  const auto entries = readEntries(list);
  std::set<std::string> hashed;
  for (const auto& h : hashes) {
    if (!isPlainName(h.name)) {
      v.reason = "name " + h.name;
      return v;
    }
    std::string path = win::resolveIn(dir, h.name);
    if (removedPackage(path)) {
      hashed.insert(win::asciiLower(h.name));
      continue;
    }
    // The listed size first: a huge file of a listed name is never read through.
    for (const auto& e : entries)
      if (win::asciiLower(e.name) == win::asciiLower(h.name) && !sizeMatches(path, e.size)) {
        v.reason = "size " + e.name;
        return v;
      }
    if (sha256Hex(path) != h.hex) {
      v.reason = "hash " + h.name;
      return v;
    }
    hashed.insert(win::asciiLower(h.name));
    if (win::asciiLower(h.name) == kUpdater) {
      v.updater = path;
      v.updaterHash = h.hex;
    }
  }
  for (const auto& e : entries) {
    if (!isPlainName(e.name) || !hashed.count(win::asciiLower(e.name))) {
      v.reason = "unhashed " + e.name;
      return v;
    }
    const std::string path = win::resolveIn(dir, e.name);
    if (!removedPackage(path) && !sizeMatches(path, e.size)) {
      v.reason = "size " + e.name;
      return v;
    }
  }
  if (v.updater.empty()) {
    v.reason = "updater not listed";
    return v;
  }
  // The version file decides the hand-over: only a signed one counts.
  if (!hashed.count(kVersionFile)) {
    v.reason = "version.inf not listed";
    return v;
  }
  v.trusted = true;
  return v;
}

void removeStagedFiles(const std::string& updateFolder) {
  std::string dir = win::withSlash(updateFolder);
  if (!win::isRealFolder(dir)) return;  // never through a link
  std::set<std::string> names = {kVersionFile, kFileList, kSignature, kUpdater};
  std::string list;
  if (readWholeFile(win::resolveIn(dir, kFileList), list)) {
    for (const auto& e : readEntries(list))
      if (isPlainName(e.name)) names.insert(e.name);
    for (const auto& h : readHashLines(list))
      if (isPlainName(h.name)) names.insert(h.name);
  }
  for (const auto& n : names) {
    const std::string path = win::resolveIn(dir, n);
    if (win::entryExists(path) && !win::isRealFolder(path)) ::unlink(path.c_str());
  }
}

std::string makePrivateCopy(const std::string& updater, const std::string& expectedHex) {
  std::string tmpl = win::tempFolder() + "qxupdate.XXXXXX";
  if (!::mkdtemp(tmpl.data())) return {};
  const std::string copy = tmpl + "/" + kUpdater;
  if (win::copyFileSafely(updater, copy) && ::chmod(copy.c_str(), 0700) == 0 && sha256Hex(copy) == expectedHex)
    return copy;
  ::unlink(copy.c_str());
  ::rmdir(tmpl.c_str());
  return {};
}

bool removePrivateCopy(const std::string& folder) {
  std::string f = folder;
  while (f.size() > 1 && f.back() == '/') f.pop_back();
  const std::string parent = win::tempFolder();
  const std::string prefix = parent + "qxupdate.";
  if (f.size() != prefix.size() + 6 || f.compare(0, prefix.size(), prefix) != 0 ||
      f.find('/', prefix.size()) != std::string::npos || f.find("..", parent.size()) != std::string::npos)
    return false;
  struct stat st{};
  if (::lstat(f.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
  return win::removeTree(f);
}

namespace {

// The fields of /proc/<pid>/stat after the command name (state first);
// empty when it cannot be read.
std::vector<std::string> statFields(pid_t pid) {
  auto bytes = win::readFile("/proc/" + std::to_string(pid) + "/stat", 4096);
  if (!bytes) return {};
  auto close = bytes->rfind(')');
  if (close == std::string::npos) return {};
  std::vector<std::string> out;
  std::string cur;
  for (char c : bytes->substr(close + 1)) {
    if (c == ' ' || c == '\n') {
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

}  // namespace

std::string processStart(pid_t pid) {
  if (pid <= 0) return {};
  auto f = statFields(pid);
  return f.size() > 19 ? f[19] : std::string();  // field 22: start time
}

UpdaterProcess describeProcess(pid_t pid) { return {pid, processStart(pid), win::bootId(), win::workstationName()}; }

bool updaterRuns(const UpdaterProcess& r) {
  if (r.pid <= 0) return false;
  if (!r.host.empty() && r.host != win::workstationName()) return false;
  const std::string boot = win::bootId();
  if (!r.boot.empty() && !boot.empty() && r.boot != boot) return false;
  if (win::processState(r.pid) != win::ProcessState::Runs) return false;
  const auto fields = statFields(r.pid);
  if (fields.empty()) return true;  // cannot tell: alive counts
  if (fields[0] == "Z" || fields[0] == "X") return false;  // ended, waits to be reaped
  if (r.start.empty() || fields.size() <= 19) return true;
  return fields[19] == r.start;
}

HeldStart::HeldStart(const std::string& program) : program_(program) {
  int gate[2];
  int status[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, gate) != 0) return;
  if (::pipe2(status, O_CLOEXEC) != 0) {
    ::close(gate[0]);
    ::close(gate[1]);
    return;
  }
  char* argv[] = {program_.data(), nullptr};
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Only calls that are safe after a fork.
    ::close(gate[1]);
    ::close(status[0]);
    char c = 0;
    ssize_t n = 0;
    do n = ::read(gate[0], &c, 1);
    while (n < 0 && errno == EINTR);
    if (n != 1) ::_exit(0);  // not released: ends without running anything
    ::execve(argv[0], argv, environ);
    const int e = errno;
    (void)win::writeAll(status[1], {reinterpret_cast<const char*>(&e), sizeof e});  // untold, the parent sees a start
    ::_exit(127);
  }
  ::close(gate[0]);
  ::close(status[1]);
  if (pid < 0) {
    ::close(gate[1]);
    ::close(status[0]);
    return;
  }
  pid_ = pid;
  gate_ = gate[1];
  status_ = status[0];
}

HeldStart::~HeldStart() { cancel(); }

bool HeldStart::release() {
  if (pid_ <= 0 || gate_ < 0) return false;
  const bool sent = ::send(gate_, "x", 1, MSG_NOSIGNAL) == 1;
  ::close(gate_);
  gate_ = -1;
  int e = 0;
  ssize_t n = 0;
  do n = ::read(status_, &e, sizeof e);
  while (n < 0 && errno == EINTR);
  ::close(status_);
  status_ = -1;
  if (sent && n == 0) return true;  // the exec closed the pipe: the program runs
  while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  return false;
}

void HeldStart::cancel() {
  if (gate_ < 0) return;  // released or never made
  ::close(gate_);
  gate_ = -1;
  if (status_ >= 0) ::close(status_);
  status_ = -1;
  while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

pid_t startWithoutShell(const std::string& program) {
  pid_t pid = -1;
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) return -1;
  return pid;
}

}  // namespace qx::online::update
