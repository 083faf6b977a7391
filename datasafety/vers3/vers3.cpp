/*
 * Small routines of the version-3 backups and restores: percentages, private temporary files, the
 * weekday of a dd.mm.yyyy text, and the 20-byte marker and INI registration that together make the
 * slot-restore question. They also build slot and marker paths below a drive root and recognise
 * diskette volume sets. Volume files are recognised only by name, using regular expressions that
 * ignore case, and paths are looked up through win::resolveCase. The volume routines are the ones
 * joinVolumes relies on.
 */
#include "datasafety/vers3/vers3.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <regex>

#include "foundation/inifile.h"
#include "foundation/trace.h"
#include "platform/win/files.h"

namespace qx::datasafety {

namespace fs = std::filesystem;

std::uint32_t GETPERCENT(std::uint32_t part, std::uint32_t whole) {
  QX_TRACE("GETPERCENT");
  // Shifting both by 3 keeps part * 100 within 32 bits (at most 10,000,000 * 100) and keeps the
  // ratio roughly; part 80,000,000 and whole 160,000,000 become 10,000,000 and 20,000,000, giving
  // 50.
  while (part > 10'000'000u) {
    part >>= 3;
    whole >>= 3;
  }
  if (whole == 0) return 0;
  return part * 100u / whole;
}

bool GETTEMPPATH(std::string& path) {
  QX_TRACE("GETTEMPPATH");
  const std::string t = win::tempFolder();
  if (t.empty() || t.size() >= 260) return false;
  path = t;
  return true;
}

bool MAKETEMPFILE(std::string& name, const std::string& prefix, const std::string& folder) {
  QX_TRACE("MAKETEMPFILE");
  std::string base = folder;
  QX_LINE();
  if (base.empty() && !GETTEMPPATH(base)) return false;
  base = win::withSlash(base);
  if (prefix.find('/') != std::string::npos) return false;
  std::string templ = base + "qx" + prefix + "-XXXXXX";
  // mkdtemp fills in the six X's and creates the folder; the file name inside it is only composed
  // here, not created.
  if (!::mkdtemp(templ.data())) return false;  // mode 0700, ours alone
  name = templ + "/" + (prefix.empty() ? "temp" : prefix) + ".tmp";
  return true;
}

void REMOVETEMPFILE(const std::string& name) {
  if (name.empty()) return;
  std::error_code ec;
  const fs::path p(name);
  fs::remove(p, ec);
  fs::remove(p.parent_path(), ec);  // only when empty
}

std::string weekdayOfDate(const std::string& text) {
  if (text.size() != 10 || text[2] != '.' || text[5] != '.') return {};
  for (int i : {0, 1, 3, 4, 6, 7, 8, 9})
    if (!std::isdigit(static_cast<unsigned char>(text[static_cast<std::size_t>(i)]))) return {};
  const int d = std::stoi(text.substr(0, 2)), m = std::stoi(text.substr(3, 2)), y = std::stoi(text.substr(6, 4));
  if (y < 1 || m < 1 || m > 12 || d < 1) return {};
  static const int mdays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  if (d > mdays[m - 1] + (m == 2 && leap ? 1 : 0)) return {};
  // Days since 1970-01-01 (a Thursday), proleptic Gregorian.
  const int yy = m <= 2 ? y - 1 : y;
  // Years are counted from March, with yy one less for January and February, so a leap day falls
  // at the end of the counted year; era splits them into 400-year cycles of 146097 days.
  const int era = (yy >= 0 ? yy : yy - 399) / 400;
  const int yoe = yy - era * 400;
  const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const long days = static_cast<long>(era) * 146097 + doe - 719468;
  // Adding 3 moves the epoch's Thursday to index 3 of a Monday-first week, and the double % 7
  // keeps negative day counts in 0..6; the epoch day itself gives days 0 and index 3.
  const int monday0 = static_cast<int>(((days + 3) % 7 + 7) % 7);  // 0 = Monday
  return weekdayName(monday0 + 1);
}

std::optional<Marker> readMarker(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  // A file shorter than 20 bytes leaves the remaining blanks in place, so its fields come back
  // padded rather than failing; only a file that cannot be opened gives nullopt.
  std::string buf(20, ' ');
  in.read(buf.data(), 20);
  return Marker{buf.substr(0, 10), buf.substr(10, 8), buf.substr(18, 1)};
}

Registration readRegistration(const std::string& iniFile) {
  INIFILE ini(iniFile);
  return {ini.GETSTRING("Sicherheitskopie", "Datum"), ini.GETSTRING("Sicherheitskopie", "Uhrzeit"),
          ini.GETSTRING("Sicherheitskopie", "Laufwerk")};
}

std::string slotQuestion(const Marker& m, const Registration& r) {
  std::string t = "Diese Sicherheitskopie ist vom:\r\n" + m.date + "  -  " + m.time + "\r\n" + "(" +
                  weekdayOfDate(m.date) + ")" + "\r\n" + "\r\n" + "Letzte registrierte Sicherheitskopie:" + "\r\n" +
                  r.date + "  -  " + r.time + "\r\n" + "(" + weekdayOfDate(r.date) + ")" + "\r\n" + "Laufwerk " +
                  r.drive + ":\\";
  // The note for the current backup needs all three fields to match exactly as stored, padding
  // included.
  if (m.date == r.date && m.time == r.time && m.drive == r.drive)
    t += "\r\n\r\nDies ist die aktuelle Sicherheitskopie!";
  t += "\r\n\r\nDiese Sicherheitskopie tatsächlich einlesen?";
  return t;
}

std::string volumeDateText(const std::string& date, const std::string& time, const Registration& r) {
  return "Diese Sicherheitskopie ist vom:\r\n" + date + "  -  " + time + "\r\n" + "(" + weekdayOfDate(date) + ")" +
         "\r\n" + "\r\n" + "Letzte registrierte Sicherheitskopie:" + "\r\n" + r.date + "  -  " + r.time + "\r\n" + "(" +
         weekdayOfDate(r.date) + ")" + "\r\n" + "Laufwerk " + r.drive + ":\\";
}

std::string vers3SlotFolder(const std::string& driveRoot, const std::string& weekday) {
  return win::resolveCase(win::withSlash(driveRoot) + "QX-Backups/QXProjekt/" + weekday + ".QXPR") + "/";
}

std::string vers3MarkerFile(const std::string& slotFolder) {
  const std::string p = win::resolveCase(slotFolder + "__Backup.qxpr");
  return win::isRegularFile(p) ? p : std::string();
}

std::uint64_t plainFilesBytes(const std::string& folder) {
  std::uint64_t total = 0;
  for (const std::string& f : win::plainFiles(folder)) total += win::fileSize(folder + f).value_or(0);
  return total;
}

namespace {

std::vector<std::string> matching(const std::string& folder, const std::regex& re) {
  std::vector<std::string> out;
  for (const std::string& n : win::plainFiles(folder))
    if (std::regex_match(n, re)) out.push_back(n);
  return out;
}

}  // namespace

VolumeSet findVolumeSet(const std::string& folder) {
  VolumeSet v;
  static const std::regex marker("disk1_([0-9]{1,18})_\\.001", std::regex::icase);
  static const std::regex first("(qxp_([0-9]{8}))\\.001", std::regex::icase);
  for (const std::string& n : win::plainFiles(folder)) {
    std::smatch m;
    // Only the first marker and the first first-volume name found count; later matches are
    // ignored, and a name is tested against the first-volume pattern only when it was not taken as
    // a marker.
    if (!v.hasMarker && std::regex_match(n, m, marker)) {
      v.hasMarker = true;
      v.total = std::stoull(m[1].str());
    } else if (!v.hasFirst && std::regex_match(n, m, first)) {
      v.hasFirst = true;
      v.base = m[1].str();
      const std::string d = m[2].str();
      // The eight digits yyyymmdd are rearranged into dd.mm.yyyy, the form weekdayOfDate expects.
      v.date = d.substr(6, 2) + "." + d.substr(4, 2) + "." + d.substr(0, 4);
    }
  }
  return v;
}

std::string volumeFile(const std::string& folder, const std::string& base, int n) {
  char ext[8];
  std::snprintf(ext, sizeof ext, ".%03d", n);
  const std::string p = win::resolveCase(folder + base + ext);
  return win::isPlainFile(p) ? p : std::string();
}

std::string firstVolumeFile(const std::string& folder) {
  static const std::regex re("qxp_[0-9]{8}\\.[0-9]{3}", std::regex::icase);
  const auto all = matching(folder, re);
  // With several matches, the one listed first by win::plainFiles is taken; the pattern accepts
  // any three-digit extension, not only 001.
  return all.empty() ? std::string() : folder + all.front();
}

}  // namespace qx::datasafety
