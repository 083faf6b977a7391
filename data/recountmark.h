// The mark of an assignment that may have been cut between its writes.
//
// The automatic assignment writes the pupils' assignments and then the
// projects' counters, each in a batch of its own. Before its first write it
// makes a mark of its own in the register folder ("recount-*.qxm" in
// "QXUser"), and takes it away only once both batches are written (or
// nothing was). A mark that stays says that the counters may not agree
// with the pupils: the next recount, at the latest at the next start,
// counts them again and takes the marks that stood when it began away.
//
// Each run makes its own mark (an exclusive create, never through a link,
// shared as the folder wants), so a run never takes away the mark of a run
// that began after it. Marks are outside input: only regular files of
// such a name count, and a mark is read only up to the size of an entry.
#pragma once

#include <string>
#include <vector>

namespace qx::data {

// The names of the marks in the register folder: prefix, maker, suffix.
inline constexpr const char* kRecountMarkPrefix = "recount-";
inline constexpr const char* kRecountMarkSuffix = ".qxm";

// Makes a new mark in the register folder of `dataFolder` (ends with '/'),
// written and flushed to the disk; its file name, or empty when it could
// not be made.
[[nodiscard]] std::string makeRecountMark(const std::string& dataFolder);

// The marks that stand in the register folder of `dataFolder` (file
// names, sorted); empty when there are none or no register folder.
std::vector<std::string> recountMarks(const std::string& dataFolder);

// The workstations that made the marks `names`, as they name themselves
// (each once, in order); a mark that names none is left out.
std::vector<std::string> recountMarkHosts(const std::string& dataFolder, const std::vector<std::string>& names);

// Takes the marks `names` away once the counters they stand for agree with
// the pupils: the pupils and projects tables are flushed to the disk first.
// False when one of them is still there (nothing is taken away when the
// tables cannot be flushed).
[[nodiscard]] bool clearRecountMarks(const std::string& dataFolder, const std::vector<std::string>& names);

// Takes away the mark `name` of a run that wrote nothing; false when it is still there.
[[nodiscard]] bool dropRecountMark(const std::string& dataFolder, const std::string& name);

// Fail points of the mark (see platform/win/failpoint.h).
namespace failpoint {
inline constexpr char kRecountMarkMake[] = "recount.mark.make";  // making a mark (EIO)
}  // namespace failpoint

}  // namespace qx::data
