// The language of the report layer's own windows: the preview with its
// tool bar and the print and page set-up dialogs. Their texts come from a
// Qt translation catalog (".qm"); the one in force answers for those
// windows only, before the program's general catalog.
#pragma once

#include <cstdint>
#include <string>

namespace qx::report {

// The German catalog of those texts.
inline constexpr const char* kGermanLanguageFile = "qtbase_de.qm";
// A catalog larger than this is not read.
inline constexpr std::int64_t kLanguageFileLimit = std::int64_t{8} << 20;

// Puts the catalog in force, in place of one before it. A bare name is
// looked for in the program's folder, then among Qt's installed
// translations. False, with the texts as they were, for a name that finds
// no regular file, a file over the limit or one that is no catalog; the
// reason is in `why` when given.
[[nodiscard]] bool setRunLanguageFile(const std::string& file, std::string* why = nullptr);
// The full path of the catalog in force; empty when none.
std::string runLanguageFile();

}  // namespace qx::report
