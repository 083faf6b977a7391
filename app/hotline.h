// The support-contact dialog "Hotline-Info".
#pragma once

#include "foundation/ui/basewindows.h"

namespace qx::app {

// Layout "wDlgHotline".
class WDLGHOTLINE : public ui::DLGWINDOW {
 public:
  explicit WDLGHOTLINE(gui::Window* owner);  // INIT
  static gui::DialogTemplate layout();
  // Closes the dialog by a posted close, after this handler has returned.
  void PBOK();
};

class HOTLINE : public WDLGHOTLINE {
 public:
  explicit HOTLINE(gui::Window* owner);  // INIT: centred
};

}  // namespace qx::app
