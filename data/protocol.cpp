/*
 * Builds the maintenance protocols: file names, the five header lines, padded table names and the
 * texts for a failed conversion. ProtocolFile makes the file shared, truncates it and writes the
 * header. Each later write converts UTF-8 to Windows-1252 and flushes, so the text written so far
 * has been handed to the system even if the run stops early. localNow gives the local time the
 * header is stamped with.
 */
#include "data/protocol.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "data/systemcause.h"
#include "platform/win/cp1252.h"
#include "platform/win/files.h"

namespace qx::data {

std::string structProtocolName(int mode) {
  // Every mode other than 1, including 0 or negative values, gives the "_2" name.
  return mode == 1 ? "Protokoll_CheckDBFStruktur_1.txt" : "Protokoll_CheckDBFStruktur_2.txt";
}

std::vector<std::string> protocolHeader(std::string_view title, const std::tm& when) {
  char stamp[64];
  // tm_mon counts from 0 and tm_year from 1900, hence the +1 and +1900; the day comes first,
  // separated by dots.
  std::snprintf(stamp, sizeof stamp, "%02d.%02d.%04d   %02d:%02d:%02d", when.tm_mday, when.tm_mon + 1,
                when.tm_year + 1900, when.tm_hour, when.tm_min, when.tm_sec);
  const std::string rule(80, '=');
  // The fifth line is a single blank, so the header ends with a line that is not empty.
  return {rule, std::string(title), rule, std::string("Ausgeführt am: ") + stamp, " "};
}

std::string protocolName30(std::string_view base) {
  // Counted in characters of the file's code page, so encode first.
  std::string bytes = cp1252::fromUtf8(base);
  // Windows-1252 has one byte per character, so padding or cutting here never splits a character.
  // A 12-character name gets 18 blanks, and a 35-character name loses its last 5.
  bytes.resize(30, ' ');
  return cp1252::toUtf8(bytes);
}

std::string conversionFailureLine(int code) {
  return "Fehler bei der Umwandlung (Code " + std::to_string(code) + ")";
}

std::string conversionFailureText(int code, const xbase::Status& why) {
  std::string what = "Die Überprüfung der Datenbanken ist fehlgeschlagen";
  const char* guess = "";  // the likely cause when the system named none
  // The cases follow the CheckCode values. Codes 1, 9, 10, 11 and any unknown code keep the
  // general text and offer no guess.
  switch (code) {
    case 2: what = "Eine fehlende Tabelle konnte nicht angelegt werden"; break;
    case 3:
      what = "Eine Tabelle konnte vor der Umwandlung nicht gesichert werden";
      guess = "; vielleicht wird sie an einem anderen Arbeitsplatz benutzt";
      break;
    case 4: what = "Die Memodatei einer Tabelle konnte vor der Umwandlung nicht gesichert werden"; break;
    case 5: what = "Die neue Tabelle für die Umwandlung konnte nicht angelegt werden"; break;
    case 6: what = "Die Datensätze konnten nicht vollständig in die neue Tabellenstruktur übernommen werden"; break;
    case 7:
      what = "Die umgewandelte Tabelle konnte die alte nicht ersetzen";
      guess = "; vielleicht wird sie an einem anderen Arbeitsplatz benutzt";
      break;
    case 8: what = "Eine Tabelle ist beschädigt"; break;
    default: break;
  }
  const std::string unchanged = " Die betroffene Tabelle wurde nicht verändert.";
  // A cause the system named replaces the guess, and its advice follows after a CR LF.
  if (const SystemCause cause = systemCause(why)) return what + ". " + cause.cause + unchanged + "\r\n" + cause.todo;
  return what + guess + "." + unchanged;
}

ProtocolFile::ProtocolFile(const std::string& path, std::string_view title, const std::tm& when) {
  // Made where none was, it is shared as its folder is: every login's start writes it.
  if (const int fd = win::openShared(path, O_WRONLY | O_CLOEXEC, 0666); fd >= 0) ::close(fd);
  // Truncated because each run writes the protocol anew; binary mode keeps the CR LF exactly as
  // written.
  out_.open(path, std::ios::binary | std::ios::trunc);
  for (const std::string& line : protocolHeader(title, when)) writeLine(line);
}

void ProtocolFile::write(std::string_view utf8) {
  // When the file could not be opened, every write is silently dropped.
  if (!out_.is_open()) return;
  out_ << cp1252::fromUtf8(utf8);
  // Flushed after each piece, so a run that stops early leaves what it wrote so far.
  out_.flush();
}

void ProtocolFile::writeLine(std::string_view utf8) {
  write(utf8);
  write("\r\n");
}

void ProtocolFile::close() {
  if (out_.is_open()) out_.close();
}

std::tm localNow() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  // localtime_r fills a local struct rather than shared static storage.
  localtime_r(&t, &tm);
  return tm;
}

}  // namespace qx::data
