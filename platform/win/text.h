// Blanks around texts. The xBase trim functions (ALLTRIM, RTRIM) take off
// blanks (" ") only, never tabs or line ends; the profile functions of
// Windows and the HTTP header and address syntax skip blanks and tabs.
// Above platform/ the xBase names in foundation/strings.h are used.
// And the one upper case for names (a to z only).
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

}  // namespace qx::win
