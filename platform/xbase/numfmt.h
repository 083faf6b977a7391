// Number formatting as numeric fields and STR() store numbers.
#pragma once

#include <string>
#include <string_view>

namespace qx::xbase {

// Right-aligned in `len` characters with `dec` decimals and '.' (whatever the
// locale), rounded half away from zero on the number's shortest decimal form
// (so 12.345 gives "12.35"). False when it does not fit or is not finite.
[[nodiscard]] bool formatNumber(double value, int len, int dec, std::string* out);

// Lenient read of a numeric field or VAL(): blanks, an optional sign, digits
// and one '.'; anything else ("***", letters) reads as 0.
double parseNumber(std::string_view text);

}  // namespace qx::xbase
