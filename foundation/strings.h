// Splitting texts. Positions and parts as the callers rely on them;
// a delimiter is one character (given as text, so it may be any UTF-8
// character).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qx {

// n delimiters give n + 1 parts, each without blanks on both sides;
// an empty text gives one empty part.
std::vector<std::string> STRING2ARRAY(std::string_view text, std::string_view delimiter = ",");

// Parts between delimiters, empty ones kept; a last part that is empty or
// only blanks is dropped; an empty text gives no parts.
std::vector<std::string> SPLITSTRING(std::string_view text, std::string_view delimiter);

// The n-th part (1-based), untrimmed; "" when n exceeds the number of parts.
std::string TOKEN2(std::string_view text, std::string_view delimiter = ",", long n = 1);

// True when SPLITSTRING (text, ",") gives exactly ten parts.
bool CHECKWINDOWPLACEMENT(std::string_view text);

}  // namespace qx
