// Version comparison of the update hand-over.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace qx::online {

// True when the first version is newer than the second. Both split at "."
// into parts compared as numbers; only the first three parts count; a
// missing or non-numeric part counts as 0.
bool CHECKVERSION(std::string_view newVersion, std::string_view currentVersion);

// True when a text from a version file names a version: its first
// character after blanks is a digit.
bool isVersion(std::string_view version);

// The first three parts of a version as numbers: each the number of its
// leading digits after blanks, 0 when missing or without digits.
std::array<long, 3> versionParts(std::string_view version);

// A version from a file as a box shows it: its digits and dots (blanks left
// out, up to the first other character), at most kShownVersionChars.
inline constexpr std::size_t kShownVersionChars = 20;
std::string shownVersion(std::string_view version);

}  // namespace qx::online
