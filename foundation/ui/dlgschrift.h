// Large screen fonts: the check and the notice that tells the user they
// are missing. "Large fonts" is a logical screen resolution of at least
// 120 dots per inch, for which the dialogs' edit fields are sized.
#pragma once

#include <vector>

#include "foundation/ui/basewindows.h"

namespace qx::ui {

// Whether a logical resolution counts as large fonts.
bool largeFonts(double logicalDpiX, double logicalDpiY);
// `CHECKSCHRIFT`: the primary screen's logical resolution is large fonts
// (false without a screen).
bool CHECKSCHRIFT();
// `CHECKSCHRIFTALT2`: the same check.
bool CHECKSCHRIFTALT2();

// Dialog texts in bold white on red, on a red dialog: the notices'
// common look.
void paintRedNotice(gui::Dialog& dialog, const std::vector<const char*>& texts);

// `DLGSCHRIFT`: the notice "Wichtiger Hinweis !" with its seven lines,
// "Hilfe" (the help) and "OK" (ends with 1).
class DLGSCHRIFT : public DLGWINDOW {
 public:
  explicit DLGSCHRIFT(gui::Window* owner);
  static gui::DialogTemplate layout();
  void PSHOK();
  void PSHHILFE();
};

}  // namespace qx::ui
