// A table that an operation could not read, told in one box: what
// happened, what was not done, that nothing was changed and what the user
// can do; the engine's account of it goes to the error log.
//
// Callers read with the engine's error dialog held back (quietReads), so a
// table held exclusively elsewhere, damaged or missing comes back as a
// result, never as an empty table.
#pragma once

#include <string>

#include "platform/xbase/status.h"

namespace qx::data {

// Holds the engine's error dialog back for its life: failures come back as results.
class QuietReads {
 public:
  QuietReads();
  QuietReads(const QuietReads&) = delete;
  QuietReads& operator=(const QuietReads&) = delete;

 private:
  xbase::ScopedErrorHandler handler_;
};

// The box's text: `table` is the file's name, `consequence` what was not done.
std::string unreadableTableText(const std::string& table, const xbase::Status& why, const std::string& consequence);
// Puts the box's text and the engine's account of the failure into the error log.
void logUnreadable(const std::string& text, const xbase::Status& why);

}  // namespace qx::data
