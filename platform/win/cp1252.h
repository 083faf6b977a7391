// Windows-1252 <-> UTF-8 at the file boundary.
//
// Texts are UTF-8 in memory. Files that Windows wrote in code page 1252
// (DBF character fields, memos, INI files, protocols, the error log) are
// converted here and nowhere else.
#pragma once

#include <string>
#include <string_view>

namespace qx::cp1252 {

// Every byte maps to a character; the five bytes Windows leaves undefined
// (0x81 0x8D 0x8F 0x90 0x9D) map to the C1 control of the same value.
std::string toUtf8(std::string_view bytes);

// Characters outside the code page become `replacement` (default '?').
// Invalid UTF-8 sequences are treated as one unmappable character each.
// `lossless`, when given, is set to false if anything was replaced.
std::string fromUtf8(std::string_view utf8, char replacement = '?', bool* lossless = nullptr);

// True if every character of `utf8` has a Windows-1252 byte.
bool representable(std::string_view utf8);

// Upper/lower case of one Windows-1252 byte, as the German locale does it
// (ä<->Ä, ö<->Ö, ü<->Ü, à..þ<->À..Þ except ×/÷; ß and ÿ have no single-byte upper case).
unsigned char upper(unsigned char c);
unsigned char lower(unsigned char c);
std::string upper(std::string_view bytes);
std::string lower(std::string_view bytes);

// Case-insensitive comparison of UTF-8 texts by their 1252 case mapping
// (used for INI sections and keys, and file-name look-ups).
bool equalNoCase(std::string_view a, std::string_view b);

// UTF-8 upper/lower via the code page where possible; other characters unchanged.
std::string upperUtf8(std::string_view utf8);
std::string lowerUtf8(std::string_view utf8);

}  // namespace qx::cp1252
