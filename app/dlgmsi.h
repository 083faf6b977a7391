// The notice shown when the Office indexing service runs.
#pragma once

#include "foundation/ui/basewindows.h"

namespace qx::app {

// True when the indexing service of older Office installations runs. That
// service exists only on Windows, so here it never does.
bool CHECKMSINDEX();

class DLGMSI : public ui::DLGWINDOW {
 public:
  explicit DLGMSI(gui::Window* owner);  // INIT
  void PSHOK();
  void PSHHILFE();
  static gui::DialogTemplate layout();
};

}  // namespace qx::app
