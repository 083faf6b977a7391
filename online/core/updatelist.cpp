/*
 * Parses filelist.inf and clears a staged update. readEntries and readHashLines read the two kinds
 * of line from the same text independently. isPlainName is the name rule applied before any listed
 * name becomes a path. Every information file is read whole, capped at kInfoFileLimit.
 */
#include "online/core/updatelist.h"

#include <unistd.h>

#include <cctype>
#include <set>

#include "foundation/strings.h"
#include "foundation/text.h"
#include "platform/win/files.h"
#include "platform/win/text.h"

namespace qx::online::update {

bool readWholeFile(const std::string& path, std::string& out) {
  auto bytes = win::readFile(path, kInfoFileLimit);
  if (!bytes) return false;
  out = std::move(*bytes);
  return true;
}

namespace {

// 64 hex digits of either case, the length of a SHA-256 in hex.
bool isHex64(std::string_view h) {
  if (h.size() != 64) return false;
  for (char c : h)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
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
    // The last ') = ' ends the name, so 'SHA256 (a) = b) = <hex>' gives the name 'a) = b'.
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

void removeStagedFiles(const std::string& updateFolder) {
  std::string dir = win::withSlash(updateFolder);
  if (!win::isRealFolder(dir)) return;  // never through a link
  // The fixed names are removed even when the list cannot be read; the set drops names the list
  // repeats.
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
    // Only non-folders are unlinked, so a link is removed itself and a folder with a listed name
    // stays.
    if (win::entryExists(path) && !win::isRealFolder(path)) ::unlink(path.c_str());
  }
}

}  // namespace qx::online::update
