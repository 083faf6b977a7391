/*
 * Converts between Windows-1252 bytes and UTF-8 text, and maps upper and lower case within that
 * code page. Decoding takes each byte to a code point (toCode, which reads the 32-entry kHigh
 * table for 0x80..0x9F) and writes it as UTF-8 (appendUtf8). Encoding reads one UTF-8 character at
 * a time (nextUtf8) and looks for its byte (toByte). Case mapping works on single bytes; the UTF-8
 * variants and equalNoCase send each character through its byte and back, and leave characters
 * that have no byte as they were.
 */
#include "platform/win/cp1252.h"

#include <array>
#include <cstdint>

#include "platform/win/text.h"

namespace qx::cp1252 {
namespace {

// 0x80..0x9F; undefined positions keep the C1 code point.
constexpr std::array<char32_t, 32> kHigh = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Only 0x80..0x9F need the table; every other byte is its own code point. For example, 0x41 gives
// 0x41 and 0x85 gives kHigh[5].
char32_t toCode(unsigned char b) {
  if (b >= 0x80 && b <= 0x9F) return kHigh[b - 0x80];
  return b;
}

// Returns -1 when the code point has no byte.
int toByte(char32_t c) {
  // Code points below 0x80 and from 0xA0 to 0xFF are their own byte. Any other code point is
  // searched for in kHigh, so the kept C1 positions map back to their bytes. A code point not in
  // the table, such as 0x80, gives -1.
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<int>(c);
  for (int i = 0; i < 32; ++i)
    if (kHigh[i] == c) return 0x80 + i;
  return -1;
}

// Writes standard UTF-8 of 1 to 4 bytes. For example, 0xE9 becomes 0xC3 (0xC0 | 0xE9>>6) followed
// by 0xA9 (0x80 | 0x29).
void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Decodes one UTF-8 character at s[i]; advances i. Returns 0xFFFFFFFF on a bad sequence.
char32_t nextUtf8(std::string_view s, size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  // On every error path below, only the lead byte is consumed, so each later byte is judged again.
  // A stray continuation byte (0x80..0xBF) falls into the final else, so each one counts as its
  // own bad character.
  int len = 0;
  char32_t c = 0;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2;
    c = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3;
    c = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4;
    c = b0 & 0x07;
  } else {
    ++i;
    return 0xFFFFFFFF;
  }
  // A sequence cut off at the end of the text, such as a lone 0xE2 0x82, gives two bad characters:
  // the lead byte, then the orphaned continuation byte.
  if (i + len > s.size()) {
    ++i;
    return 0xFFFFFFFF;
  }
  for (int k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) {
      ++i;
      return 0xFFFFFFFF;
    }
    c = (c << 6) | (b & 0x3F);
  }
  // Reject overlong forms and surrogates.
  if ((len == 2 && c < 0x80) || (len == 3 && c < 0x800) || (len == 4 && (c < 0x10000 || c > 0x10FFFF)) ||
      (c >= 0xD800 && c <= 0xDFFF)) {
    ++i;
    return 0xFFFFFFFF;
  }
  i += len;
  return c;
}

}  // namespace

std::string toUtf8(std::string_view bytes) {
  std::string out;
  // Each byte becomes 1 to 3 UTF-8 bytes, because every kHigh value is below 0x10000; the reserve
  // is only a first size, and the string grows past it when needed.
  out.reserve(bytes.size() + bytes.size() / 8);
  for (unsigned char b : bytes) appendUtf8(out, toCode(b));
  return out;
}

std::string fromUtf8(std::string_view utf8, char replacement, bool* lossless) {
  std::string out;
  out.reserve(utf8.size());
  bool ok = true;
  for (size_t i = 0; i < utf8.size();) {
    const char32_t c = nextUtf8(utf8, i);
    // Both invalid sequences and valid characters outside the code page take the replacement path.
    const int b = c == 0xFFFFFFFF ? -1 : toByte(c);
    if (b < 0) {
      ok = false;
      out += replacement;
    } else {
      out += static_cast<char>(b);
    }
  }
  if (lossless) *lossless = ok;
  return out;
}

// Runs the full conversion and keeps only the lossless flag.
bool representable(std::string_view utf8) {
  bool ok = true;
  fromUtf8(utf8, '?', &ok);
  return ok;
}

unsigned char upper(unsigned char c) {
  if (c < 0x80) return static_cast<unsigned char>(win::asciiUpper(static_cast<char>(c)));
  // 0xE0..0xFE maps down by 32 to 0xC0..0xDE, for example 0xE4 to 0xC4. 0xF7 is skipped, and 0xDF
  // is outside the range, so it stays as it is.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<unsigned char>(c - 32);
  if (c == 0x9A) return 0x8A;  // š
  if (c == 0x9C) return 0x8C;  // œ
  if (c == 0x9E) return 0x8E;  // ž
  if (c == 0xFF) return 0x9F;  // ÿ
  return c;
}

unsigned char lower(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c + 32);
  // Mirrors upper: 0xC0..0xDE goes up by 32, except 0xD7.
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<unsigned char>(c + 32);
  if (c == 0x8A) return 0x9A;
  if (c == 0x8C) return 0x9C;
  if (c == 0x8E) return 0x9E;
  if (c == 0x9F) return 0xFF;
  return c;
}

std::string upper(std::string_view bytes) {
  std::string out(bytes);
  for (auto& ch : out) ch = static_cast<char>(upper(static_cast<unsigned char>(ch)));
  return out;
}

std::string lower(std::string_view bytes) {
  std::string out(bytes);
  for (auto& ch : out) ch = static_cast<char>(lower(static_cast<unsigned char>(ch)));
  return out;
}

namespace {
// Map is a byte case function (upper or lower). Example: "é" (0xC3 0xA9) decodes to 0xE9, becomes
// byte 0xE9, upper gives 0xC9, and it is written back as 0xC3 0x89. Bad sequences and characters
// without a byte are copied as their original bytes.
template <unsigned char (*Map)(unsigned char)>
std::string mapUtf8(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    const size_t start = i;
    const char32_t c = nextUtf8(utf8, i);
    const int b = c == 0xFFFFFFFF ? -1 : toByte(c);
    if (b < 0) {
      out.append(utf8.substr(start, i - start));
    } else {
      appendUtf8(out, toCode(Map(static_cast<unsigned char>(b))));
    }
  }
  return out;
}
}  // namespace

std::string upperUtf8(std::string_view utf8) { return mapUtf8<upper>(utf8); }
std::string lowerUtf8(std::string_view utf8) { return mapUtf8<lower>(utf8); }

bool equalNoCase(std::string_view a, std::string_view b) {
  // Fast path: equal lengths and pure ASCII are compared byte by byte through lower. At the first
  // byte at or above 0x80 it falls through to comparing both texts after upperUtf8, which also
  // handles texts of different byte lengths.
  if (a.size() == b.size()) {
    bool plain = true;
    for (size_t i = 0; i < a.size(); ++i) {
      const auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
      if (x >= 0x80 || y >= 0x80) {
        plain = false;
        break;
      }
      if (lower(x) != lower(y)) return false;
    }
    if (plain) return true;
  }
  return upperUtf8(a) == upperUtf8(b);
}

}  // namespace qx::cp1252
