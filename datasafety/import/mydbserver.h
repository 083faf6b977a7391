// Append by field name: the table class `MYDBSERVER` with `MYAPPENDDB`,
// and the foundation routine `APPFROM`.
//
// Fields are matched by their whole name without regard to case (a source
// "KLASSENLEH" never fills "KLASSE"). A value whose type or width does not
// suit the target field is converted, never written as bytes the field
// cannot hold: text -> number takes the leading number (else 0), number ->
// text is formatted, logical and date -> text ("T"/"F", dd.mm.yyyy), a text
// too long is cut, a number too large for its field becomes 0 and is counted.
// A source null leaves the target field empty.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/xbase/server.h"

namespace qx::gui {
class Window;
}

namespace qx::datasafety {

// What an append did.
struct AppendResult {
  std::uint32_t appended = 0;  // records added
  std::uint32_t zeroed = 0;    // numbers that did not fit their field and became 0
  bool ok = true;              // false: a write failed; the records of this run are marked deleted
};

// `value` converted for a field of `target` type, width and decimals.
// `zeroed` is set when a number did not fit and 0 is given instead.
xbase::Value convertForField(const xbase::Value& value, const xbase::Field& target, bool* zeroed);

class MYDBSERVER : public xbase::DBSERVER {
 public:
  MYDBSERVER() = default;
  explicit MYDBSERVER(const std::string& file, bool shared = true, bool readOnly = false)
      : DBSERVER(file, shared, readOnly) {}

  // Appends every visible record of `source` (after `filter`, when not
  // empty) by field name, with the progress box `caption` ("Lese Daten
  // ein..." when empty; no cancel). Returns this table.
  MYDBSERVER& MYAPPENDDB(xbase::DBSERVER& source, const std::string& filter = {}, const std::string& caption = {},
                         gui::Window* owner = nullptr);
  const AppendResult& lastAppend() const { return last_; }

 private:
  AppendResult last_;
};

// The records appended so far in a run are marked deleted again.
void undoAppends(xbase::DBSERVER& target, std::uint32_t firstRecno, std::uint32_t count);

// Appends the records of the table file `sourceFile` (opened exclusively,
// in stored order) to `target` by field name while `condition` holds
// (none: always). False when the source cannot be opened or a write fails.
bool APPFROM(const std::string& sourceFile, xbase::DBSERVER& target, const std::function<bool()>& condition = {});

}  // namespace qx::datasafety
