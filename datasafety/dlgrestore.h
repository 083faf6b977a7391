// The restore dialog "Sicherheitskopie einlesen": source drive, the last
// registered backup, the seven weekday slots found on the drive, or a
// folder of one's own. Result 1 = go on, 2 = cancel.
#pragma once

#include <string>

#include "foundation/ui/basewindows.h"

class QComboBox;

namespace qx::datasafety {

class DLGRESTORE_VO : public ui::DLGWINDOW {
 public:
  explicit DLGRESTORE_VO(gui::Window* owner);
  static gui::DialogTemplate layoutTable();
};

class DLGRESTORE : public DLGRESTORE_VO {
 public:
  explicit DLGRESTORE(gui::Window* owner);  // INIT

  void PSHOK();
  void PSHCANCEL();
  // A drive chosen in the combo box: the slot lines of that drive.
  void LISTBOXSELECT();
  void TAGEINFOS(const std::string& drive);
  std::string LAUFWERK() const;  // the combo box's text, e.g. "E:\"
  std::string TAG() const;       // "1".."8", "0" when no button is pressed

  QComboBox* drives() const;
  std::string dayText(int day) const;  // TXTTAG1..7
  bool dayEnabled(int day) const;
  void cancelCommand() override { PSHCANCEL(); }
};

}  // namespace qx::datasafety
