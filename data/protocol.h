// Maintenance protocols: plain Windows-1252 text files with CR LF line
// ends in the settings folder, written anew at each run.
#pragma once

#include <ctime>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/xbase/status.h"

namespace qx::data {

inline constexpr std::string_view kStructProtocolTitle = "Protokollierung der DBF-Strukturprüfung";
inline constexpr std::string_view kReorgProtocolTitle = "Protokollierung der Reorganisation";
inline constexpr std::string_view kReorgProtocolName = "Protokoll_Reorganisation.txt";

inline constexpr std::string_view kResultOk = ": OK";
inline constexpr std::string_view kResultNew = ": Neu angelegt";
inline constexpr std::string_view kResultDiffers = ": Struktur nicht gleich";
inline constexpr std::string_view kResultDamaged = ": BESCHÄDIGT, nicht verändert";
inline constexpr std::string_view kResultNotAFile = ": KEINE DATEI, nicht verändert";
inline constexpr std::string_view kResultInUse = ": IN BENUTZUNG, nicht geprüft";
inline constexpr std::string_view kReorgOk = ":  OK";
inline constexpr std::string_view kReorgFailed = ":  FEHLER";

// "Protokoll_CheckDBFStruktur_1.txt" for mode 1, "..._2.txt" otherwise.
std::string structProtocolName(int mode);

// The five header lines (UTF-8, without line ends).
std::vector<std::string> protocolHeader(std::string_view title, const std::tm& when);

// The table name padded with blanks (or cut) to exactly 30 characters.
std::string protocolName30(std::string_view base);

// "Fehler bei der Umwandlung (Code n)".
std::string conversionFailureLine(int code);

// What the failure of that code means, in plain words for the box; with
// `why`, its Status, the reason the system gave (a full disk, ...) instead
// of a guess.
std::string conversionFailureText(int code, const xbase::Status& why = {});

// Writes a protocol; when the file cannot be created, every write does nothing.
class ProtocolFile {
 public:
  ProtocolFile(const std::string& path, std::string_view title, const std::tm& when);
  bool ok() const { return out_.is_open() && out_.good(); }
  void write(std::string_view utf8);      // no line end
  void writeLine(std::string_view utf8);  // text + CR LF
  void close();

 private:
  std::ofstream out_;
};

// Local time now, for the header.
std::tm localNow();

}  // namespace qx::data
