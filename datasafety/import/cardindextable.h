// The card-index program's main table "Bestand.dbf" turned into a pupils
// table: the current pupils (field DATEI beginning with "2") with every
// field the pupils table has under the same name, a value of another type
// letter converted as the medium import converts it (carryValue,
// mydbserver.h); the others (wishes, project) stay empty. Texts are
// converted from the table's code page to Windows-1252. The card-index
// table is only read.
#pragma once

#include <cstdint>
#include <string>

#include "platform/xbase/status.h"

namespace qx::datasafety {

struct CardIndexStage {
  enum Kind {
    Ok,
    Unreadable,       // not a table this engine reads, encrypted, damaged header
    Truncated,        // fewer records in the file than its header counts
    Damaged,          // the file does not fit its header, or a value cannot be read (damage says what is wrong)
    NoDatei,          // no character field DATEI
    UnknownCodePage,  // a code-page mark that is not known (see codepage.h)
    WriteFailed,      // the new table could not be written or indexed
    ReadFailed,       // a record or a value could not be read on the way (the folder's connection lost)
  };
  Kind kind = Ok;
  std::string detail;       // for the log
  xbase::Status why;        // the failure's Status, when known (a write's may name a full disk)
  std::string damage;       // plain German, for Damaged and Truncated
  std::uint32_t read = 0;   // live records of the card-index table
  std::uint32_t kept = 0;   // pupils in the new table
  std::uint32_t zeroed = 0; // numbers that did not fit and became 0
  std::uint32_t replaced = 0;  // pupils with a character Windows-1252 lacks (written as "?")
  std::uint8_t mark = 0;       // the card-index table's code-page mark
};

// Whether a DATEI value marks a current pupil: it begins with "2".
bool isCurrentPupil(std::string_view datei);

// The card-index table's header and its size against the header, read
// where the table lies, before anything is copied: Unreadable when it is no
// table (an encrypted one), Truncated or Damaged when the file does not fit
// its header, Ok otherwise (also when it cannot be opened: the copy will
// tell). The file is only read.
CardIndexStage checkCardIndexTable(const std::string& bestand);

// Writes a new pupils table `target` (with its index orders) from the
// card-index table `bestand`. Any failure leaves no `target` behind.
CardIndexStage buildPupilsTable(const std::string& bestand, const std::string& target);

// Fail points of the card index import (see platform/win/failpoint.h).
namespace failpoint {
inline constexpr char kCardIndexWrite[] = "cardindex.write";  // writing the pupils table
}  // namespace failpoint

}  // namespace qx::datasafety
