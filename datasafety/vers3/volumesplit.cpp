/*
 * Writes a compressed archive across as many diskettes as it needs, and maps backup results to box
 * texts. splitVolumes reads the archive's size once and checks each medium through the
 * SplitPrompts callbacks. It then erases this program's own earlier files, writes the
 * first-diskette marker on volume 1, and fills one volume file up to the medium's free space.
 * Files written on a medium are listed so that a failed or refused pass can delete them, and the
 * byte counter is wound back so that the refused part is written again on the next medium.
 */
#include "datasafety/vers3/volumesplit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <regex>
#include <vector>

#include "datasafety/vers3/vers3.h"
#include "platform/win/files.h"

namespace qx::datasafety {

namespace fs = std::filesystem;

std::string backupResultText(int result) {
  switch (result) {
    case kBackupCancelled: return "Abbruch durch Anwender";
    case kBackupNoTempName: return "Fehlender temporärer Dateiname im Aufruf.";
    case kBackupOpenFailed: return "Kann komprimierte Datei nicht öffnen.";
    case kBackupZipFailed: return "Fehler während der Komprimierung.";
    case kBackupReadFailed: return "Kann Quelldatei nicht lesen.";
    case kBackupOldTempStays: return "Cannot suppress existing Temp File.";
    case kBackupTempStays: return "Cannot suppress Temp File.";
    case kBackupNoTempRoom:
      return "Für die temporäre Datei der Sicherung ist nicht genügend Platz vorhanden.\r\nEs wurde nichts gesichert.";
    // Positive results show the success text; other negative results show only Fehler.
    default: return result > 0 ? "Backup erfolgreich beendet!" : "Fehler";
  }
}

bool isOwnDisketteFile(const std::string& name) {
  // The whole name must match; a volume extension may be any three digits.
  static const std::regex own("(qxp_[0-9]{8}\\.[0-9]{3})|(disk1_[0-9]{1,20}_\\.001)", std::regex::icase);
  return std::regex_match(name, own);
}

namespace {

// Erases this program's files in the medium's root: regular files only.
void eraseOwnFiles(const std::string& folder) {
  for (const std::string& name : win::plainFiles(folder))
    if (isOwnDisketteFile(name)) ::unlink((folder + name).c_str());
}

std::string volumeName(const std::string& base, int volume) {
  char ext[16];
  std::snprintf(ext, sizeof ext, ".%03d", volume);
  return base + ext;
}

}  // namespace

SplitOutcome splitVolumes(const std::string& archive, const std::string& base, SplitPrompts& p) {
  SplitOutcome out;
  const int in = ::open(archive.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (in < 0 || ::fstat(in, &st) != 0) {
    if (in >= 0) ::close(in);
    out.result = kBackupOpenFailed;
    return out;
  }
  out.total = static_cast<std::uint64_t>(st.st_size);
  std::vector<char> buffer(kSplitBlock);
  std::uint64_t remaining = out.total;
  std::uint32_t storedSerial = 0;
  int volume = 1;
  auto percent = [&] {
    const auto total32 = static_cast<std::uint32_t>(std::min<std::uint64_t>(out.total, 0xFFFFFFFFu));
    const auto done32 = static_cast<std::uint32_t>(std::min<std::uint64_t>(out.total - remaining, 0xFFFFFFFFu));
    return GETPERCENT(done32, total32);
  };
  // A refused medium: false when the user gave up.
  auto refused = [&](const std::string& text) {
    // refused only sets cancelled, and the loop condition ends the run; a user who agrees gets
    // another pass with the same volume number.
    if (!p.refuse(text)) out.cancelled = true;
  };

  while (remaining > 0 && !out.cancelled && out.result == 0) {
    // This is called at the top of every pass, so the display keeps working while the run waits
    // for a medium; true stops the run.
    if (p.progress(percent())) {
      out.cancelled = true;
      break;
    }
    const std::string folder = p.driveRoot();
    const std::optional<std::uint32_t> serial = folder.empty() ? std::nullopt : p.serial(folder);
    if (!serial) {
      if (!p.insertDisk(volume)) out.cancelled = true;
      continue;
    }
    // Serial 0 is no diskette of its own; the medium of the last volume must be changed.
    if (*serial == storedSerial) {
      refused("Bitte Diskette wechseln.");
      continue;
    }
    if (!p.writable(folder)) {
      refused("Diskette nicht beschreibbar.\r\nBitte Diskette wechseln.");
      continue;
    }
    // Erasing first keeps stale volumes or markers of an earlier run from mixing with the new set.
    eraseOwnFiles(folder);
    std::vector<std::string> written;  // this run's files on this medium
    auto removeWritten = [&] {
      for (const std::string& f : written) ::unlink(f.c_str());
      written.clear();
    };
    const int flags = O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC;
    if (volume == 1) {
      // The marker is empty; its name carries the archive size, which findVolumeSet later reads
      // back as the total.
      const std::string marker = folder + "Disk1_" + std::to_string(out.total) + "_.001";
      const int m = ::open(marker.c_str(), flags, 0644);
      if (m < 0) {
        refused("Fehler beim Erstellen der Datei\r\nBitte Diskette aus Laufwerk nehmen.");
        continue;
      }
      written.push_back(marker);
      const bool ok = ::fsync(m) == 0;
      ::close(m);
      if (!ok) {
        removeWritten();
        refused("Diskette nicht beschreibbar.\r\nBitte Diskette wechseln.");
        continue;
      }
    }
    const std::string file = folder + volumeName(base, volume);
    const int fd = ::open(file.c_str(), flags, 0644);
    if (fd < 0) {
      removeWritten();
      refused("Fehler beim Erstellen der Datei\r\nBitte Diskette aus Laufwerk nehmen.");
      continue;
    }
    written.push_back(file);
    std::uint64_t free = p.freeSpace(folder);
    const std::uint64_t start = remaining;
    std::uint64_t onVolume = 0;
    bool writeError = false;
    // Seeking to the first unwritten byte lets a pass that was wound back after a refused medium
    // write the same bytes again.
    if (::lseek(in, static_cast<off_t>(out.total - remaining), SEEK_SET) < 0) out.result = kBackupReadFailed;
    while (free > 0 && remaining > 0 && !out.cancelled && out.result == 0) {
      // Each block is bounded by the free space: with 50,000 bytes free and 100,000 left, blocks
      // of 32,000 and 18,000 fill the medium, and the rest goes to the next volume.
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>({kSplitBlock, remaining, free}));
      ssize_t r;
      do r = ::read(in, buffer.data(), n);
      while (r < 0 && errno == EINTR);
      if (r <= 0) {
        p.alert("Quelldatei kann nicht gelesen werden.\r\nOperation abgebrochen.");
        out.result = kBackupReadFailed;
        break;
      }
      if (!win::writeAll(fd, {buffer.data(), static_cast<std::size_t>(r)})) {
        // A medium that is full before its free space said so ends the
        // volume at the last whole block; other errors refuse the medium.
        if (!(errno == ENOSPC && onVolume > 0 && ::ftruncate(fd, static_cast<off_t>(onVolume)) == 0))
          writeError = true;
        // remaining was not reduced for the failed block, and ftruncate cut off whatever part of
        // it landed, so those bytes go to the next medium.
        break;
      }
      remaining -= static_cast<std::uint64_t>(r);
      free -= static_cast<std::uint64_t>(r);
      onVolume += static_cast<std::uint64_t>(r);
      if (p.progress(percent())) out.cancelled = true;
    }
    if (!writeError && out.result == 0 && !out.cancelled && ::fsync(fd) != 0) writeError = true;
    ::close(fd);
    if (out.result != 0 || out.cancelled) {
      removeWritten();
      break;
    }
    // A medium that took no byte is refused like a write error, but with the text asking for an
    // empty diskette.
    if (writeError || onVolume == 0) {
      removeWritten();
      remaining = start;
      refused(writeError ? "Diskette nicht beschreibbar.\r\nBitte Diskette wechseln."
                         : "Auf der Diskette ist kein Platz frei.\r\nBitte eine leere Diskette einlegen.");
      continue;
    }
    ++out.volumes;
    // Remembering the serial makes the next pass refuse this same medium for the following volume.
    storedSerial = *serial;
    if (remaining > 0) {
      ++volume;
      p.nextDisk(volume);
    }
  }
  ::close(in);
  return out;
}

}  // namespace qx::datasafety
