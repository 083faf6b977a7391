/*
 * Reads the number a typed text begins with: leading spaces and one sign are skipped, digits are
 * collected with the first comma or point turned into a point, and the result is parsed by
 * from_chars, so the process locale plays no part; any other character ends the number.
 */
#include "projectdays/core/numbertext.h"

#include <cctype>
#include <charconv>
#include <string>

namespace qx::projectdays {

double leadingNumber(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  // Example: " -8,50x" gives -8.5: the space is skipped, '-' sets negative, "8.50" is collected
  // and 'x' stops the loop.
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  std::string number;
  bool digits = false, separator = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (std::isdigit(static_cast<unsigned char>(c))) {
      number += c;
      digits = true;
    } else if ((c == ',' || c == '.') && !separator) {
      number += '.';
      separator = true;
    } else {
      break;
    }
  }
  // A sign or separator without digits, such as "-," or ",", gives 0.
  if (!digits) return 0.0;
  double value = 0.0;
  // from_chars ignores the locale; the digits alone cannot fail to parse.
  std::from_chars(number.data(), number.data() + number.size(), value, std::chars_format::fixed);
  return negative ? -value : value;
}

}  // namespace qx::projectdays
