// Small text helpers: lines, UTF-8 character counts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qx {

// The lines of a file's text: "\r\n" or "\n" ends a line; no empty line
// after a final line end.
std::vector<std::string> splitLines(std::string_view text);
std::size_t utf8Length(std::string_view s);   // characters, not bytes
// The first n characters of s (never cuts a character in two).
std::string utf8Left(std::string_view s, std::size_t n);
// Joins lines with CR LF, as the message texts are written.
std::string joinLines(std::initializer_list<std::string_view> lines);

}  // namespace qx
