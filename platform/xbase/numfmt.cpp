/*
 * Formats a double into a fixed-width, right-aligned decimal field and reads such text back.
 * formatNumber takes the shortest fixed digits from to_chars, keeps dec fraction digits, rounds by
 * carrying through the joined digits, then pads with leading blanks. parseNumber trims blanks and
 * NULs, takes one sign, and returns 0 for anything else.
 */
#include "platform/xbase/numfmt.h"

#include <charconv>
#include <cmath>

namespace qx::xbase {

bool formatNumber(double value, int len, int dec, std::string* out) {
  out->clear();
  if (!std::isfinite(value) || len < 1 || len > 255 || dec < 0 || dec > 30) return false;
  if (std::fabs(value) >= 1e30) return false;
  char buf[128];
  const auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::fixed);
  // A fixed form longer than buf, as for 1e-200, fails here.
  if (r.ec != std::errc()) return false;
  std::string digits(buf, r.ptr);
  std::string intPart = digits, frac;
  if (const auto dot = digits.find('.'); dot != std::string::npos) {
    intPart = digits.substr(0, dot);
    frac = digits.substr(dot + 1);
  }
  // Only the first dropped digit decides: 12.345 with dec 2 keeps "34", sees '5', rounds up.
  bool roundUp = frac.size() > static_cast<std::size_t>(dec) && frac[static_cast<std::size_t>(dec)] >= '5';
  frac.resize(static_cast<std::size_t>(dec), '0');
  std::string all = intPart + frac;
  if (roundUp) {
    // The carry runs over integer and fraction digits together: 9.96 with dec 1 gives "99", then
    // "00", then "100".
    int i = static_cast<int>(all.size()) - 1;
    for (; i >= 0; --i) {
      if (all[static_cast<std::size_t>(i)] == '9') {
        all[static_cast<std::size_t>(i)] = '0';
      } else {
        ++all[static_cast<std::size_t>(i)];
        break;
      }
    }
    if (i < 0) all.insert(all.begin(), '1');
  }
  std::string ip = all.substr(0, all.size() - static_cast<std::size_t>(dec));
  const std::string fp = all.substr(all.size() - static_cast<std::size_t>(dec));
  std::size_t nz = ip.find_first_not_of('0');
  ip = nz == std::string::npos ? "0" : ip.substr(nz);
  // A negative that rounds to zero, such as -0.004 with dec 2, prints "0.00" with no sign.
  bool zero = ip == "0" && fp.find_first_not_of('0') == std::string::npos;
  std::string text = (value < 0 && !zero ? "-" : "") + ip;
  if (dec > 0) text += "." + fp;
  // 123.4 with len 4 needs five characters and fails.
  if (text.size() > static_cast<std::size_t>(len)) return false;
  out->assign(static_cast<std::size_t>(len) - text.size(), ' ');
  *out += text;
  return true;
}

double parseNumber(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\0')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.remove_suffix(1);
  if (s.empty()) return 0;
  bool neg = false;
  if (s.front() == '+' || s.front() == '-') {
    neg = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty() || s.front() == '-' || s.front() == '+') return 0;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || c == '.')) return 0;
  double v = 0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::fixed);
  // Stray dots end the parse early, so "1.2.3" reads 0.
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return 0;
  return neg ? -v : v;
}

}  // namespace qx::xbase
