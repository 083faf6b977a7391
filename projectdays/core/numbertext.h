// Numbers typed by the user: the leading number of a text, read the same
// way whatever the process's C locale is (a German LC_NUMERIC must not turn
// "8,50" into 8).
#pragma once

#include <string_view>

namespace qx::projectdays {

// The number with which a text begins (blanks skipped, sign and decimal
// comma or point accepted); 0 when it begins with none.
double leadingNumber(std::string_view text);

}  // namespace qx::projectdays
