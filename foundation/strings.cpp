/*
 * Text helpers: trimming, three ways of splitting on a delimiter that differ in trimming and in
 * how they treat empty parts, strict base64 decoding, and a shape check for a stored window
 * placement.
 */
#include "foundation/strings.h"
#include "foundation/trace.h"

#include "platform/win/text.h"

namespace qx {

std::string ALLTRIM(std::string_view text) { return std::string(win::trimBlanks(text)); }

std::string RTRIM(std::string_view text) { return std::string(win::trimBlanksRight(text)); }

// Every part is trimmed and empty parts are kept: "a, ,b" gives "a", "", "b". An empty delimiter
// gives the whole text, trimmed, as one part.
std::vector<std::string> STRING2ARRAY(std::string_view text, std::string_view delimiter) {
  QX_TRACE("STRING2ARRAY");
  std::vector<std::string> parts;
  if (delimiter.empty()) {
    parts.push_back(ALLTRIM(text));
    return parts;
  }
  std::size_t pos = 0;
  for (;;) {
    std::size_t d = text.find(delimiter, pos);
    if (d == std::string_view::npos) {
      parts.push_back(ALLTRIM(text.substr(pos)));
      return parts;
    }
    parts.push_back(ALLTRIM(text.substr(pos, d - pos)));
    pos = d + delimiter.size();
  }
}

// Parts keep their blanks and empty middle parts stay. An empty text gives no parts, and a blank
// final remainder is dropped: "a,,b, " gives "a", "", "b".
std::vector<std::string> SPLITSTRING(std::string_view text, std::string_view delimiter) {
  QX_TRACE("SPLITSTRING");
  std::vector<std::string> parts;
  if (text.empty()) return parts;
  if (!delimiter.empty()) {
    for (std::size_t d; (d = text.find(delimiter)) != std::string_view::npos;) {
      parts.emplace_back(text.substr(0, d));
      text.remove_prefix(d + delimiter.size());
    }
  }
  if (text.find_first_not_of(' ') != std::string_view::npos) parts.emplace_back(text);
  return parts;
}

std::string TOKEN2(std::string_view text, std::string_view delimiter, long n) {
  QX_TRACE("TOKEN2");
  // With no delimiter the whole text is part 1. With a delimiter, an n of 1 or less gives the text
  // up to the first delimiter.
  if (delimiter.empty()) return n <= 1 ? std::string(text) : std::string();
  // Parts: the length the text loses when every delimiter is removed, plus one.
  std::size_t occurrences = 0;
  for (std::size_t p = text.find(delimiter); p != std::string_view::npos;
       p = text.find(delimiter, p + delimiter.size()))
    ++occurrences;
  const long count = static_cast<long>(occurrences * delimiter.size()) + 1;
  if (n > count) return "";
  for (long i = 1; i < n; ++i) {
    std::size_t d = text.find(delimiter);
    if (d == std::string_view::npos) return "";
    text.remove_prefix(d + 1);
  }
  return std::string(text.substr(0, text.find(delimiter)));
}

std::optional<std::string> decodeBase64(std::string_view text) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  // Only whole groups of four characters are accepted, and at most two trailing "=" are removed.
  // Any other character, including an inner "=" or whitespace, fails. "TWE=" decodes to "Ma": its
  // 18 bits give two bytes, and the 2 leftover bits are zero.
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t pad = 0;
  while (pad < 2 && pad < text.size() && text[text.size() - 1 - pad] == '=') ++pad;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  unsigned bits = 0;
  int count = 0;
  for (std::size_t i = 0; i < text.size() - pad; ++i) {
    const int v = value(text[i]);
    if (v < 0) return std::nullopt;
    bits = (bits << 6) | static_cast<unsigned>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  // What the padding leaves over must be zero bits only.
  if ((bits & ((1u << count) - 1)) != 0) return std::nullopt;
  return out;
}

// The text needs exactly ten parts as SPLITSTRING counts them, so a trailing comma with nothing
// after it adds no part.
bool CHECKWINDOWPLACEMENT(std::string_view text) { QX_TRACE("CHECKWINDOWPLACEMENT"); return SPLITSTRING(text, ",").size() == 10; }

}  // namespace qx
