/*
 * Splits, measures and joins texts. splitLines cuts at LF and drops one CR before it. The UTF-8
 * helpers count characters by skipping continuation bytes (10xxxxxx), and joinLines puts CR LF
 * between lines.
 */
#include "foundation/text.h"

namespace qx {

std::vector<std::string> splitLines(std::string_view text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    auto nl = text.find('\n', start);
    std::string l(text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start));
    if (!l.empty() && l.back() == '\r') l.pop_back();
    out.push_back(std::move(l));
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return out;
}

std::size_t utf8Length(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// Stops at the lead byte of the (n+1)-th character, so a character's continuation bytes stay with
// it; e.g. "äb" with n = 1 gives both bytes of ä.
std::string utf8Left(std::string_view s, std::size_t n) {
  std::size_t i = 0, count = 0;
  while (i < s.size()) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      if (count == n) break;
      ++count;
    }
    ++i;
  }
  return std::string(s.substr(0, i));
}

std::string joinLines(std::initializer_list<std::string_view> lines) {
  std::string out;
  bool first = true;
  for (auto l : lines) {
    if (!first) out += "\r\n";
    out += l;
    first = false;
  }
  return out;
}

}  // namespace qx
