// Append by field name: the table class `MYDBSERVER` with `MYAPPENDDB`,
// and the foundation routine `APPFROM`.
//
// `MYAPPENDDB` matches fields by their whole name without regard to case
// (a source "KLASSENLEH" never fills "KLASSE"); `APPFROM` fills each target
// field from the first source field whose name begins with the target
// field's name. Texts are read in the source table's code page (see
// codepage.h) and written in Windows-1252; a source whose code page is not
// known is not read at all. A value whose type or width does not
// suit the target field is converted, never written as bytes the field
// cannot hold: text -> number takes the leading number (else 0), number ->
// text is formatted, logical and date -> text ("T"/"F", dd.mm.yyyy), a text
// too long is cut, a number too large for its field becomes 0 and is counted.
// A source null leaves the target field empty.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "datasafety/import/codepage.h"
#include "platform/xbase/server.h"

namespace qx::gui {
class Window;
}

namespace qx::datasafety {

// What an append did.
struct AppendResult {
  std::uint32_t appended = 0;  // records added
  std::uint32_t zeroed = 0;    // numbers that did not fit their field and became 0
  std::uint32_t replaced = 0;  // records with a character Windows-1252 lacks (written as "?")
  bool ok = true;              // false: a write or a read failed; the records of this run are marked deleted
  bool readFailed = false;     // a record of the source could not be read
  bool unknownCodePage = false;  // the source was not read: its code-page mark is not known
  std::uint8_t mark = 0;         // the source's code-page mark
};

// `value` converted for a field of `target` type, width and decimals.
// `zeroed` is set when a number did not fit and 0 is given instead.
xbase::Value convertForField(const xbase::Value& value, const xbase::Field& target, bool* zeroed);

// A value the engine read from a field of a table in code page `cp`, for a
// field of `target`, whatever the source field's type letter: a text is
// read in `cp`, then converted as above. `replaced` is set when the target
// field keeps a character that Windows-1252 lacks.
xbase::Value carryValue(const xbase::Value& value, CodePage cp, const xbase::Field& target, bool* zeroed,
                        bool* replaced);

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

// The table server's own append by field name (no progress box): every
// visible record of `source`, names matched as `MYAPPENDDB` does, all or none.
AppendResult appendByName(xbase::DBSERVER& source, xbase::DBSERVER& target);

// The records appended so far in a run that are in the table are marked deleted again.
void undoAppends(xbase::DBSERVER& target, std::uint32_t firstRecno, std::uint32_t count);

// Appends the records of the table file `sourceFile` (opened exclusively,
// in stored order, deleted records left out) to `target` while `condition`
// holds (none: always): each target field takes the value of the first
// source field whose name begins with the target field's name. False when
// the source cannot be opened, its code page is not known, or a write
// fails (the records of this run are then marked deleted again).
// `result`, when given, receives the counts.
[[nodiscard]] bool APPFROM(const std::string& sourceFile, xbase::DBSERVER& target,
                           const std::function<bool()>& condition = {}, AppendResult* result = nullptr);

}  // namespace qx::datasafety
