// Hands an error record of a lower layer (for instance the table engine's
// own record type) to the program's error handler.
//
//   qx::xbase::setErrorHandler([](qx::xbase::ErrorRecord& r) {
//     return qx::raiseRecord(r) == qx::ErrorAction::Retry ? qx::xbase::ErrorAnswer::Retry
//                                                         : qx::xbase::ErrorAnswer::Default;
//   });
//
// The fields are copied by name; fields the record lacks stay empty. What
// the handler writes back (SEVERITY, CANRETRY) goes back into the record.
// An abort throws BreakToRecover through the lower layer, or ends the process.
#pragma once

#include <memory>

#include "foundation/error.h"

namespace qx {

template <class Record>
ErrorRef errorFromRecord(const Record& r) {
  auto e = std::make_shared<ERROR>();
#define QX_COPY_FIELD(F) \
  if constexpr (requires { r.F; }) e->F = r.F;
  QX_COPY_FIELD(GENCODE)
  QX_COPY_FIELD(OSCODE)
  QX_COPY_FIELD(SUBSYSTEM)
  QX_COPY_FIELD(SUBCODE)
  QX_COPY_FIELD(SUBCODETEXT)
  QX_COPY_FIELD(SEVERITY)
  QX_COPY_FIELD(CANDEFAULT)
  QX_COPY_FIELD(CANRETRY)
  QX_COPY_FIELD(CANSUBSTITUTE)
  QX_COPY_FIELD(SUBSTITUTETYPE)
  QX_COPY_FIELD(OPERATION)
  QX_COPY_FIELD(DESCRIPTION)
  QX_COPY_FIELD(FILENAME)
  QX_COPY_FIELD(FUNCSYM)
  QX_COPY_FIELD(ARG)
  QX_COPY_FIELD(ARGTYPE)
  QX_COPY_FIELD(ARGNUM)
  QX_COPY_FIELD(ARGTYPEREQ)
  QX_COPY_FIELD(TRIES)
#undef QX_COPY_FIELD
  return e;
}

// Raises the record through raiseError and returns the handler's decision;
// a non-empty userText is what the dialog says (ERROR::USERTEXT).
template <class Record>
ErrorAction raiseRecord(Record& r, const std::string& userText = {}) {
  ErrorRef e = errorFromRecord(r);
  e->USERTEXT = userText;
  struct WriteBack {
    Record& r;
    ErrorRef& e;
    ~WriteBack() {
      if constexpr (requires { r.SEVERITY; }) r.SEVERITY = e->SEVERITY;
      if constexpr (requires { r.CANRETRY; }) r.CANRETRY = e->CANRETRY;
    }
  } writeBack{r, e};
  return raiseError(e).action;
}

}  // namespace qx
