// Trimming and splitting texts. Positions and parts as the callers rely on them;
// a delimiter is one character (given as text, so it may be any UTF-8
// character).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qx {

// The text without blanks (" ") on both sides; tabs and line ends stay.
std::string ALLTRIM(std::string_view text);
// The text without blanks on the right.
std::string RTRIM(std::string_view text);

// The bytes of base64 text (RFC 4648, "+" and "/", padded to a multiple of
// four characters with "="); nullopt for any other character, a wrong length
// or padding, or pad bits that are not zero. Nothing is skipped: the caller
// takes off what may surround the text.
std::optional<std::string> decodeBase64(std::string_view text);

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
