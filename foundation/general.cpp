/*
 * Small routines used across the program: date checks and ages, a one-decimal cut, barcode
 * padding, fixed lists, removal of temporary table files, reading a table file's first byte and a
 * guarded file copy. It also reads other programs' settings files through INIFILE and looks up
 * start-up folders in the registry. The settings readers share iniValue, which turns the " " that
 * INIFILE returns for a missing value into an empty string. The routines keep no state of their
 * own.
 */
#include "foundation/general.h"

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "foundation/boxes.h"
#include "foundation/globals.h"
#include "foundation/inifile.h"
#include "foundation/registry.h"
#include "foundation/strings.h"
#include "platform/win/cp1252.h"
#include "foundation/trace.h"
#include "platform/win/files.h"

namespace qx {

namespace fs = std::filesystem;

namespace {

// Only lengthens: a text as long as n or longer comes back unchanged.
std::string padRight(std::string s, size_t n) {
  if (s.size() < n) s.append(n - s.size(), ' ');
  return s;
}

}  // namespace

bool DATUM_OK(std::string_view dateText) {
  QX_TRACE("DATUM_OK");
  // Blank input is accepted without a message; the box appears only for non-blank text that
  // Date::fromText cannot read as a date.
  if (ALLTRIM(dateText).empty()) return true;
  if (Date::fromText(dateText).isEmpty()) {
    showTextBox("Datumseingabe", "Bitte korrektes Datum eingeben !");
    return false;
  }
  return true;
}

std::string DATEASAGE(const Date& date, const Date& today) {
  QX_TRACE("DATEASAGE");
  int years = 0;
  if (!date.isEmpty() && date.year < today.year) {
    years = today.year - date.year;
    // Date 10.06.2015 and today 01.03.2024 give 9 years, less one because March comes before June,
    // so " 8". A date in today's year or later is not counted and stays 0.
    if (today.month < date.month || (today.month == date.month && today.day < date.day)) --years;
  }
  char buf[16];
  std::snprintf(buf, sizeof buf, "%2d", years);
  return buf;
}

double KORREKT(double n) {
  QX_TRACE("KORREKT");
  // Values beyond 1e15, and values that are not finite, come back unchanged; this keeps n * 1000
  // well inside the range of llround.
  if (!std::isfinite(n) || std::fabs(n) > 1e15) return n;
  long long thousandths = std::llround(n * 1000.0);
  // 2.37 gives 2370 and then 23, so 2.3; -2.37 gives -23, so -2.3; 9.9996 rounds to 10000 first,
  // so 10.0.
  long long tenths = thousandths / 100;  // truncates toward zero
  return static_cast<double>(tenths) / 10.0;
}

std::string MAKEBARCODES(const Value& v) {
  QX_TRACE("MAKEBARCODES");
  std::string s = v.isText() ? v.text() : v.asText();
  // The value 123 becomes "0000123"; texts of 7 or more characters are not cut.
  if (s.size() < 7) s.insert(0, 7 - s.size(), '0');
  return s;
}

bool ARRAYVERGLEICH(const Array& a, const Array& b) {
  QX_TRACE("ARRAYVERGLEICH");
  // Arrays of different length never match, even when one begins with the other.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (!equalNonExact(a[i], b[i])) return false;
  return true;
}

std::vector<std::string> FACHARRAY() {
  QX_TRACE("FACHARRAY");
  static const std::pair<const char*, size_t> subjects[] = {
      {"Religionslehre", 14},
      {"Ethik", 5},
      {"Deutsch", 23},
      {"Erdkunde", 23},
      {"Geschichte / Gemeinschaftskunde", 32},
      {"Wirtschaftslehre/Informatik", 32},
      {"Englisch", 23},
      {"Mathematik", 23},
      {"Physik", 23},
      {"Biologie / Chemie", 17},
      {"Sport", 23},
      {"Musik", 23},
      {"Bildende Kunst", 23},
      {"Technik", 13},
      {"Hauswirtschaft/Textiles Werken", 30},
      {"Pflichtfach aus Klasse 8", 24},
  };
  std::vector<std::string> out;
  // Each name is padded with blanks to its length, so "Deutsch" grows to 23 characters; where the
  // length equals the name's, as for "Ethik", the name is kept as is.
  for (const auto& [name, len] : subjects) out.push_back(padRight(name, len));
  return out;
}

std::vector<std::string> FELDANMELDUNG() {
  QX_TRACE("FELDANMELDUNG");
  return {"RelJ", "EthJ", "DeuJ", "ErdJ", "GesJ", "WilJ", "EngJ", "MatJ",
          "PhyJ", "BioJ", "SpoJ", "MusJ", "BilJ", "TecJ", "HauJ", "Note_Kl8"};
}

std::vector<std::string> BUCHSORTIERUNG() { QX_TRACE("BUCHSORTIERUNG"); return {"Titel", "Fach", "Buch-Barcode", "Zustand"}; }

std::vector<std::string> GETDBARRAY() {
  QX_TRACE("GETDBARRAY");
  return {"Schueler.dbf", "Buch.dbf", "Buecher.dbf", "Verlag.dbf", "Lieferant.dbf", "Fach.dbf"};
}

bool LOG_ANL() {
  QX_TRACE("LOG_ANL");
  showInfoBox("log_Anl");
  return true;
}

void DIRPROGRAMM() {
  QX_TRACE("DIRPROGRAMM");
  std::string folder = globalText("CPRGPFAD");
  // A failed chdir is ignored, and an empty CPRGPFAD makes no call at all.
  if (!folder.empty() && ::chdir(folder.c_str()) != 0) {
    // The current folder stays as it was.
  }
}

void KILLTEMPS(std::string_view fileName) {
  QX_TRACE("KILLTEMPS");
  std::string name = ALLTRIM(fileName);
  if (name.empty()) return;
  size_t slash = name.find_last_of('/');
  size_t dot = name.find_last_of('.');
  // The stem runs up to and including the last dot of the file name, so "/d/KL5.dbf" gives
  // "/d/KL5.". In "/d.v/KL5" that dot belongs to a folder, so "." is appended instead.
  std::string stem = (dot == std::string::npos || (slash != std::string::npos && dot < slash))
                         ? name + "."
                         : name.substr(0, dot + 1);
  for (const char* ext : {"DBF", "FPT", "TMP"}) {
    // resolveCase lets "KL5.DBF" find a file stored as "kl5.dbf"; only regular files are removed,
    // and removal errors are absorbed by ec.
    std::string path = win::resolveCase(stem + ext);
    std::error_code ec;
    if (win::isPlainFile(path)) fs::remove(path, ec);
  }
}

std::string GETRDD(std::string_view tableFile) {
  QX_TRACE("GETRDD");
  std::string name = ALLTRIM(tableFile);
  if (name.empty()) return {};
  std::string path = win::resolveCase(name);
  if (!win::isRegularFile(path)) return {};
  // O_CLOEXEC keeps the descriptor out of child processes; only one byte is ever read.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  unsigned char b = 0;
  ssize_t n = ::read(fd, &b, 1);
  ::close(fd);
  // An empty file or a failed read gives "", the same as an unknown first byte.
  if (n != 1) return {};
  switch (b) {
    case 0x03:
    case 0xF5: return "DBFCDX";
    case 0x07:
    case 0x83: return "DBFNTX";
    case 0x8B: return "DBFMDX";
    default: return {};
  }
}

bool _SHCOPY(const std::string& source, const std::string& target) {
  QX_TRACE("_SHCOPY");
  if (source.empty() || target.empty()) return false;
  const std::string from = win::resolveCase(source);
  const std::string to = win::resolveCase(target);
  std::error_code ec;
  // fs::equivalent is asked only when the target exists. Copying a file onto itself is refused,
  // even when the two names are spelt differently.
  if (win::pathExists(to) && fs::equivalent(from, to, ec)) return false;  // not onto itself
  return win::copyFileSafely(from, to);
}

namespace {

// A value of another program's settings file; the missing value " " is empty.
std::string iniValue(const INIFILE& ini, std::string_view section, const std::string& entry) {
  std::string v = ini.GETSTRING(section, entry);
  return ALLTRIM(v);
}

}  // namespace

std::string GETFACH(std::string_view name, std::string_view iniFile) {
  QX_TRACE("GETFACH");
  size_t under = name.find('_');
  std::string_view rest = under == std::string_view::npos ? name : name.substr(under + 1);
  // Three characters (not bytes) of UTF-8 text.
  size_t end = 0;
  // Counts characters, not bytes: each step takes one lead byte plus every following continuation
  // byte (10xxxxxx), so "Mäthe" yields "Mät", which is four bytes.
  for (int chars = 0; chars < 3 && end < rest.size(); ++chars) {
    ++end;
    while (end < rest.size() && (static_cast<unsigned char>(rest[end]) & 0xC0) == 0x80) ++end;
  }
  const std::string three(rest.substr(0, end));
  const std::string upper = cp1252::upperUtf8(three);
  INIFILE ini(iniFile);
  for (int n = 1; n <= 6; ++n) {
    std::string kurz = iniValue(ini, "Fächer", "Kurz" + std::to_string(n));
    // The short form must be a prefix of the upper-cased three, so Kurz "MA" matches "MAT" while
    // "MATH" never can; the first match among Kurz1..Kurz6 wins.
    if (!kurz.empty() && upper.compare(0, kurz.size(), kurz) == 0)
      return iniValue(ini, "Fächer", "Fach" + std::to_string(n));
  }
  // Without a match, the three characters are returned in their original case.
  return three;
}

std::vector<std::string> GETKLASSEN(std::string_view iniFile) {
  QX_TRACE("GETKLASSEN");
  INIFILE ini(iniFile);
  std::vector<std::string> out;
  // Gaps are skipped, so values in only Klasse1 and Klasse3 give a list of two.
  for (int n = 1; n <= 16; ++n) {
    std::string v = iniValue(ini, "Klassen", "Klasse" + std::to_string(n));
    if (!v.empty()) out.push_back(v);
  }
  return out;
}

std::vector<std::string> GETFAECHER(std::string_view iniFile) {
  QX_TRACE("GETFAECHER");
  INIFILE ini(iniFile);
  std::vector<std::string> out;
  for (int n = 1; n <= 6; ++n) {
    std::string v = iniValue(ini, "Fächer", "Kurz" + std::to_string(n));
    if (!v.empty()) out.push_back(v);
  }
  return out;
}

namespace {

const char* const kShellFolders = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

std::string shellFolder(_CLASS_REGISTRY& reg, std::string_view valueName) {
  // Both start-up lookups read this same key; only the registry class and the value name differ.
  reg.CREATEKEY(kShellFolders);
  reg.WORKING_SUBKEY(kShellFolders);
  return reg.GETSTRING("", valueName);
}

}  // namespace

std::string CHECKAUTOSTART() {
  QX_TRACE("CHECKAUTOSTART");
  CLASS_HKCU reg;
  return shellFolder(reg, "Startup");
}

std::string CHECKAUTOSTART2() {
  QX_TRACE("CHECKAUTOSTART2");
  CLASS_HKLM reg;
  return shellFolder(reg, "Common Startup");
}

}  // namespace qx
