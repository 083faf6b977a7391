// The disk-space rule of the start: warn below 30 MB, end below 10 MB.
#pragma once

#include <functional>
#include <string>

namespace qx::app {

// Free megabytes (fractional) of the file system holding the path; a
// negative value when it cannot be measured.
double freeMegabytes(const std::string& path);

// The number as the run time writes it: two decimals, decimal comma.
std::string formatMegabytes(double mb);

// The warning text below 30 MB.
std::string lowDiskText(double mb, const std::string& programName);

inline constexpr double kWarnBelowMb = 30.0;
inline constexpr double kEndBelowMb = 10.0;

}  // namespace qx::app
