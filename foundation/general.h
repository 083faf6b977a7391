// Small general routines: dates, numbers, fixed lists, temporary table
// files, the table driver of a file, a single-file copy.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "foundation/value.h"

namespace qx {

// "" (or blanks only) -> true; a text that is no date "DD.MM.YYYY" -> the
// box "Datumseingabe" / "Bitte korrektes Datum eingeben !" and false.
bool DATUM_OK(std::string_view dateText);

// Whole years from the date to `today`, right-aligned in 2 characters
// (" 9"); " 0" for a date in the current year or later and for the empty date.
std::string DATEASAGE(const Date& date, const Date& today = Date::today());

// Cuts a number to one decimal: trunc(round(n * 1000) / 100) / 10
// (2.37 -> 2.3, 0.25 -> 0.2, 9.9996 -> 10.0).
double KORREKT(double n);

// The value as text, left-padded with "0" to 7 characters.
std::string MAKEBARCODES(const Value& v);

// Same length and every element equal under the non-exact comparison
// (a text equals another that it begins with).
bool ARRAYVERGLEICH(const Array& a, const Array& b);

// Fixed lists of the maker's other programs.
std::vector<std::string> FACHARRAY();
std::vector<std::string> FELDANMELDUNG();
std::vector<std::string> BUCHSORTIERUNG();
std::vector<std::string> GETDBARRAY();

// Shows the information box "log_Anl"; true.
bool LOG_ANL();

// Makes the program folder (named value CPRGPFAD) the current folder.
void DIRPROGRAMM();

// Erases X.DBF, X.FPT and X.TMP for a name X.ext (names matched without
// regard to case; missing files and anything but regular files are skipped).
void KILLTEMPS(std::string_view fileName);

// Table driver for the first byte of a table file: 0x03 and 0xF5 "DBFCDX",
// 0x07 and 0x83 "DBFNTX", 0x8B "DBFMDX"; "" for anything else or an
// unreadable file.
std::string GETRDD(std::string_view tableFile);

// Copies exactly one regular file over the target (never a folder, no
// wildcards); false on any failure.
[[nodiscard]] bool _SHCOPY(const std::string& source, const std::string& target);

// Readers of the settings files of the maker's other programs. Each
// program names its file differently, so the caller names the file (a
// bare name is taken in the current folder). A missing value counts as empty.
// GETFACH: the subject (FachN of [Fächer]) whose short form KurzN begins
// the three characters after the first "_" of the name (upper case); else
// those three characters. Empty short forms match nothing.
std::string GETFACH(std::string_view name, std::string_view iniFile);
// The non-empty [Klassen] "Klasse1" .. "Klasse16", in this order.
std::vector<std::string> GETKLASSEN(std::string_view iniFile);
// The non-empty [Fächer] "Kurz1" .. "Kurz6".
std::vector<std::string> GETFAECHER(std::string_view iniFile);

// Start-up folders from the registry (Shell Folders "Startup" of the
// current user, "Common Startup" of all users); "" when not recorded.
std::string CHECKAUTOSTART();
std::string CHECKAUTOSTART2();

}  // namespace qx
