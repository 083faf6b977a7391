/*
 * Reads the update's two information files into an UPDATEINFO and checks a staged folder against
 * them. READFILELIST stores the entries, counters and name-hash pairs that CHECKFILES, hashOf and
 * unhashedNames use. READUPDATEINFO stores the AKTVERSION that CHECKVERSION compares, so the reads
 * come first. Failures go to the owner's protocol callback, which may be empty.
 */
#include "online/core/updateinfo.h"


#include "foundation/folderroutines.h"
#include "foundation/strings.h"
#include "foundation/text.h"
#include "foundation/trace.h"
#include "online/core/updatelist.h"
#include "online/core/version.h"
#include "platform/win/cp1252.h"
#include "platform/win/files.h"

namespace qx::online {
namespace {

std::string upper(std::string_view s) { return cp1252::upper(s); }

}  // namespace

// Reads digits only up to the first other character: '12kB' gives 12, and '' or 'kB' gives 0.
std::uint64_t sizeValue(std::string_view text) {
  std::uint64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    // Saturates instead of wrapping: (UINT64_MAX - 9) / 10 is the largest n for which n * 10 + 9
    // still fits.
    if (n > (UINT64_MAX - 9) / 10) return UINT64_MAX;
    n = n * 10 + static_cast<unsigned>(c - '0');
  }
  return n;
}

bool isUpdateFileName(std::string_view name) {
  if (!update::isPlainName(name)) return false;
  // The comparison ignores case, so 'VERSION.INF' is refused too. CheckUpdate.inf is refused
  // because version.inf is also fetched under that name.
  for (const char* reserved : {update::kVersionFile, update::kFileList, update::kSignature,
                               "CheckUpdate.inf"})
    if (cp1252::equalNoCase(name, reserved)) return false;
  return true;
}

UPDATEINFO::UPDATEINFO(Protocol owner) : owner_(std::move(owner)) {
  QX_TRACE("UPDATEINFO:INIT");
}

bool UPDATEINFO::READUPDATEINFO(const std::string& path) {
  QX_TRACE("UPDATEINFO:READUPDATEINFO");
  AKTVERSION.clear();
  NEEDVERSION.clear();
  VERSIONREADME.clear();
  std::string bytes;
  if (!win::isRegularFile(path) || !update::readWholeFile(path, bytes)) {
    protocol("Datei " + path + " nicht gefunden.");
    return false;
  }
  auto lines = splitLines(bytes);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string line = cp1252::toUtf8(lines[i]);
    if (i == 0) {
      if (upper(ALLTRIM(lines[0])) != "[VERSIONINFO]") {
        protocol("Keine Versionsinformationen gefunden.");
        return false;
      }
      continue;
    }
    // Only the first 11 raw bytes are the key: 'ThisVersion=2.1.0' gives AKTVERSION '2.1.0', and a
    // line without '=' becomes the whole value.
    std::string key = upper(lines[i].substr(0, 11));
    if (key == "THISVERSION" || key == "MINREQUIRED") {
      auto eq = line.find('=');
      (key == "THISVERSION" ? AKTVERSION : NEEDVERSION) = eq == std::string::npos ? line : line.substr(eq + 1);
    } else {
      VERSIONREADME += line + "\r\n";
    }
  }
  return true;
}

bool UPDATEINFO::READFILELIST(const std::string& path) {
  QX_TRACE("UPDATEINFO:READFILELIST");
  TOTALFILESIZE = 0;
  FILECOUNT = 0;
  refused_.reset();
  std::string bytes;
  if (!win::isRegularFile(path) || !update::readWholeFile(path, bytes)) {
    protocol("Datei " + path + " nicht gefunden.");
    return false;
  }
  for (const auto& raw : splitLines(bytes)) {
    auto semi = raw.find(';');
    if (semi == std::string::npos || raw.find(';', semi + 1) != std::string::npos) continue;
    UpdateFile f{cp1252::toUtf8(ALLTRIM(raw.substr(0, semi))), ALLTRIM(raw.substr(semi + 1))};
    // One bad name empties the entries, hashes and counters, so no partial list is used; refused_
    // keeps the name for the caller's message.
    if (!isUpdateFileName(f.name)) {
      protocol("Datei " + f.name + " konnte nicht gelesen werden");
      refused_ = f.name;
      files_.clear();
      hashes_.clear();
      TOTALFILESIZE = 0;
      FILECOUNT = 0;
      return false;
    }
    // A size text '12x' adds 12 here; CHECKFILES rejects that text later because it is not all
    // digits.
    TOTALFILESIZE += sizeValue(f.size);
    ++FILECOUNT;
    files_.push_back(std::move(f));
  }
  for (auto& h : update::readHashLines(bytes)) hashes_.emplace_back(cp1252::toUtf8(h.name), h.hex);
  return true;
}

bool UPDATEINFO::CHECKFILES(const std::string& folder) {
  QX_TRACE("UPDATEINFO:CHECKFILES");
  for (const auto& f : files_) {
    std::string path = win::resolveIn(win::withSlash(folder), f.name);
    const auto size = win::fileSize(path);
    if (!size) {
      protocol("Datei " + f.name + " nicht gefunden.");
      return false;
    }
    // The listed size must be non-empty digits and equal the file size exactly; an empty fileSize
    // result counts as missing.
    bool digits = !f.size.empty() && f.size.find_first_not_of("0123456789") == std::string::npos;
    if (!digits || *size != sizeValue(f.size)) {
      protocol("Datei " + f.name + " hat nicht die korrekte Größe.");
      return false;
    }
  }
  return true;
}

bool UPDATEINFO::CHECKVERSION(std::string_view current) const {
  QX_TRACE("UPDATEINFO:CHECKVERSION");
  auto u = online::versionParts(AKTVERSION);
  auto c = online::versionParts(current);
  if (u[0] != c[0]) return false;  // a higher major version is refused, a lower one too
  // 3.2.0 over 3.1.9 is true at the minor part; 4.0.0 over 3.9.9 is false because the majors
  // differ.
  if (u[1] != c[1]) return u[1] > c[1];
  return u[2] > c[2];
}

std::string UPDATEINFO::hashOf(std::string_view name) const {
  for (const auto& h : hashes_)
    if (cp1252::equalNoCase(h.first, name)) return h.second;
  return {};
}

std::vector<std::string> UPDATEINFO::unhashedNames() const {
  std::vector<std::string> out;
  // version.inf is not an entry, yet it is trusted only through its hash line, so it is always
  // checked.
  if (hashOf(update::kVersionFile).empty()) out.push_back(update::kVersionFile);
  for (const auto& f : files_)
    if (hashOf(f.name).empty()) out.push_back(f.name);
  return out;
}

}  // namespace qx::online
