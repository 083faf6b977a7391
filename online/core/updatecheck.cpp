#include "online/core/updatecheck.h"

#include <sys/stat.h>

#include <cerrno>
#include <set>

#include "foundation/strings.h"
#include "online/core/updatelist.h"
#include "online/core/updatesignature.h"
#include "platform/win/files.h"
#include "platform/win/text.h"

namespace qx::online::update {

namespace {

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

}  // namespace qx::online::update
