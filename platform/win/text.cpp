/*
 * Locale-free helpers for names: the three trims share one helper and return views into the
 * caller's text, and the case maps change only the letters a to z.
 */
#include "platform/win/text.h"

namespace qx::win {

namespace {

// The last kept byte is found first, so an empty text or one made only of `what` bytes gives an
// empty view; with `left` false the start stays. Example: "  ab " with " " gives e=3, b=2, so
// "ab".
std::string_view trimOf(std::string_view s, std::string_view what, bool left) {
  const auto e = s.find_last_not_of(what);
  if (e == std::string_view::npos) return {};
  const auto b = left ? s.find_first_not_of(what) : 0;
  return s.substr(b, e - b + 1);
}

}  // namespace

std::string_view trimBlanks(std::string_view s) { return trimOf(s, " ", true); }
std::string_view trimBlanksRight(std::string_view s) { return trimOf(s, " ", false); }
std::string_view trimBlanksAndTabs(std::string_view s) { return trimOf(s, " \t", true); }

char asciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAsciiLetterOrDigit(char c) { return isAsciiLetter(c) || (c >= '0' && c <= '9'); }

std::string asciiUpper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = asciiUpper(c);
  return out;
}

bool hasExtension(std::string_view name, std::string_view ext) {
  // The size check comes first, so a name shorter than `ext` is false rather than a bad substr;
  // "DATA.DBF" with ".dbf" compares ".dbf" with ".dbf".
  return name.size() >= ext.size() && asciiLower(name.substr(name.size() - ext.size())) == asciiLower(ext);
}

std::string asciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = asciiLower(c);
  return out;
}

}  // namespace qx::win
