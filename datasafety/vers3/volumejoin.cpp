/*
 * Copies a diskette volume set, one volume after another, into a single temporary archive, with
 * every user interaction going through the JoinPrompts callbacks. On the first diskette it checks
 * for the marker that gives the total size, for enough temporary room, for the first volume and
 * for the user's consent. Each volume is then read in blocks of kJoinBlock until the total is
 * taken, and the next diskette is asked for whenever a volume ends early. restoreResultText maps
 * the results to box texts.
 */
#include "datasafety/vers3/volumejoin.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "datasafety/vers3/vers3.h"
#include "platform/win/files.h"
#include "platform/win/text.h"

namespace qx::datasafety {

std::string restoreResultText(int result) {
  switch (result) {
    case kRestoreCancelled: return "Abbruch";
    case kRestoreNoSpace: return "Nicht genug Speicher auf temporärem Laufwerk.";
    case kRestoreOpenFailed: return "Kann Quelldatei nicht öffnen.";
    case kRestoreReadFailed: return "Fehler beim Lesen der Quelldatei.";
    case kRestoreWriteFailed: return "Fehler beim Schreiben der temporären Datei.";
    case kRestoreUnpackFailed: return "Fehler während der Dekomprimierung.";
    case kRestoreNoTempName: return "Fehlender temporärer Dateiname im Aufruf.";
    // Positive results count as success; negative ones without a text of their own, such as
    // kRestoreNotPlaced, show only Fehler.
    default: return result > 0 ? "Restore erfolgreich beendet!" : "Fehler";
  }
}

namespace {

std::string upper(std::string_view text) {
  std::string s = win::asciiUpper(text);
  for (const auto& [from, to] : {std::pair<std::string, std::string>{"ä", "Ä"}, {"ö", "Ö"}, {"ü", "Ü"}})
    for (std::size_t p; (p = s.find(from)) != std::string::npos;) s.replace(p, from.size(), to);
  return s;
}

}  // namespace

JoinOutcome joinVolumes(const std::string& tempFile, JoinPrompts& p) {
  JoinOutcome out;
  // This open is not checked here: a negative fd turns into kRestoreWriteFailed at the first write
  // or at the end.
  const int fd = ::open(tempFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  std::vector<char> buffer(kJoinBlock);
  int volume = 1;
  // Starting at 1 only enters the loop; the marker of volume 1 sets the real byte count.
  std::uint64_t remaining = 1;
  std::string base;
  std::string folder;
  while (remaining > 0) {
    folder = p.driveRoot();
    if (folder.empty()) {
      if (!p.insertDisk(volume)) {
        out.cancelled = true;
        break;
      }
      continue;
    }
    if (volume == 1) {
      const VolumeSet set = findVolumeSet(folder);
      if (!set.hasMarker) {
        if (!p.wrongDisk("Falsche Diskette!\r\nBitte Diskette wechseln.")) {
          out.cancelled = true;
          break;
        }
        continue;
      }
      out.total = remaining = set.total;
      if (p.tempFree() <= out.total) {
        p.errorBox("Nicht genug Platz zum Speichern der Datei!\r\nVorgang abgebrochen.", true);
        out.result = kRestoreNoSpace;
        break;
      }
      if (!set.hasFirst) {
        if (!p.wrongDisk("Ungültige Backup-Diskette\r\nBitte Diskette wechseln.")) {
          out.cancelled = true;
          break;
        }
        continue;
      }
      base = set.base;
      out.date = set.date;
      if (!p.confirm("Diese Sicherheitskopie vom \r\n" + set.date + " (=" + upper(weekdayOfDate(set.date)) +
                     ") einlesen?")) {
        out.cancelled = true;
        break;
      }
      if (remaining == 0) break;  // an empty set: nothing to read
    }
    const std::string file = volumeFile(folder, base, volume);
    const int in = file.empty() ? -1 : ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
      p.errorBox("Fehler beim Öffnen der Datei!\r\nVorgang abgebrochen.", true);
      out.result = kRestoreOpenFailed;
      break;
    }
    for (;;) {
      // Bounding by remaining keeps the last volume from being read past the total; once remaining
      // is 0, the read of 0 bytes leads to the end-of-volume check.
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kJoinBlock, remaining));
      ssize_t n = want == 0 ? 0 : ::read(in, buffer.data(), want);
      if (n < 0) {
        p.errorBox("Kann Quelldatei nicht lesen.\r\nVorgang abgebrochen.", false);
        out.result = kRestoreReadFailed;
        break;
      }
      if (n == 0) {
        // All bytes taken: the volume must end here.
        char extra;
        if (remaining == 0 && ::read(in, &extra, 1) != 0) {
          p.errorBox("Kann Quelldatei nicht lesen.\r\nVorgang abgebrochen.", false);
          out.result = kRestoreReadFailed;
        }
        break;
      }
      if (fd < 0 || !win::writeAll(fd, {buffer.data(), static_cast<std::size_t>(n)})) {
        out.result = kRestoreWriteFailed;
        break;
      }
      remaining -= static_cast<std::uint64_t>(n);
      // Both counts are clamped to 32 bits for GETPERCENT; with a total of 100,000 and one block
      // of 32,000 taken, the bar shows 32.
      const auto total32 = static_cast<std::uint32_t>(std::min<std::uint64_t>(out.total, 0xFFFFFFFFu));
      const auto done32 = static_cast<std::uint32_t>(std::min<std::uint64_t>(out.total - remaining, 0xFFFFFFFFu));
      if (p.progress(GETPERCENT(done32, total32))) {
        out.cancelled = true;
        break;
      }
    }
    ::close(in);
    if (out.cancelled || out.result != 0) break;
    // A volume that ends before the total is reached means another diskette is needed. The drive
    // is read again only after nextDisk returns, so the next volume must be in place by then, or
    // its open fails.
    if (remaining > 0) {
      ++volume;
      p.nextDisk(volume);
    } else if (!volumeFile(folder, base, volume + 1).empty()) {
      // A further volume of the same set: the volumes do not belong together.
      p.errorBox("Kann Quelldatei nicht lesen.\r\nVorgang abgebrochen.", false);
      out.result = kRestoreReadFailed;
    }
  }
  // An fsync failure counts only when nothing else went wrong, and a file that never opened is a
  // write error even for an empty set.
  if (fd >= 0) {
    if (::fsync(fd) != 0 && out.result == 0 && !out.cancelled) out.result = kRestoreWriteFailed;
    ::close(fd);
  } else if (!out.cancelled && out.result == 0) {
    out.result = kRestoreWriteFailed;
  }
  return out;
}

}  // namespace qx::datasafety
