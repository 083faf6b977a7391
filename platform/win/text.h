// Blanks around texts. The xBase trim functions (ALLTRIM, RTRIM) take off
// blanks (" ") only, never tabs or line ends; the profile functions of
// Windows and the HTTP header and address syntax skip blanks and tabs.
// Above platform/ the xBase names in foundation/strings.h are used.
// And the one upper and lower case for names (a to z only), whatever the
// locale: std::toupper and std::tolower follow the C locale, which may map
// "i" to the Turkish dotted capital I.
#pragma once

#include <string>
#include <string_view>

namespace qx::win {

// Without blanks on both sides.
std::string_view trimBlanks(std::string_view s);
// Without blanks on the right.
std::string_view trimBlanksRight(std::string_view s);
// Without blanks and tabs on both sides.
std::string_view trimBlanksAndTabs(std::string_view s);

// The letters a to z as A to Z; every other byte as it is, whatever the
// locale (file names and their extensions, drive letters).
std::string asciiUpper(std::string_view s);
char asciiUpper(char c);
// The letters A to Z as a to z; every other byte as it is.
std::string asciiLower(std::string_view s);
char asciiLower(char c);
// One of the letters A to Z or a to z.
bool isAsciiLetter(char c);
// One of those letters or a digit 0 to 9, whatever the locale (host and
// entry names: std::isalnum takes "ä" for a letter in a Latin-1 locale).
bool isAsciiLetterOrDigit(char c);
// Whether the name ends in `ext` (with its dot: ".dbf"), the letters a to
// z without regard to case.
bool hasExtension(std::string_view name, std::string_view ext);

}  // namespace qx::win
