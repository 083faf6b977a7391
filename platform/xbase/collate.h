// The German order of character keys and text comparisons.
//
// Windows-1252 byte order, except that Ä Ö Ü sort directly after A O U,
// ä ö ü directly after a o u, and ß directly after s. Upper case still
// comes before all lower case; every other byte keeps its place.
// Key bytes are stored unchanged; only their order follows this rule.
#pragma once

#include <cstdint>
#include <string_view>

namespace qx::xbase {

// Sort weight of one byte; distinct bytes have distinct weights.
inline constexpr std::uint16_t collateWeight(unsigned char b) {
  switch (b) {
    case 0xC4: return 'A' * 4 + 1;  // Ä
    case 0xD6: return 'O' * 4 + 1;  // Ö
    case 0xDC: return 'U' * 4 + 1;  // Ü
    case 0xE4: return 'a' * 4 + 1;  // ä
    case 0xF6: return 'o' * 4 + 1;  // ö
    case 0xFC: return 'u' * 4 + 1;  // ü
    case 0xDF: return 's' * 4 + 1;  // ß
    default: return static_cast<std::uint16_t>(b * 4);
  }
}

// <0, 0, >0 like memcmp; a proper prefix sorts first.
int collateCompare(std::string_view a, std::string_view b);

}  // namespace qx::xbase
